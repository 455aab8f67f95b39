// control flow
function p(x) { print(x + "\n") }
var s = ""
for (var i = 0; i < 10; i++) { if (i == 2) continue; if (i == 6) break; s += i }
p(s)
var n = 0
while (n < 5) n++
p(n)
do { n-- } while (n > 2)
p(n)
s = ""
foreach (i, v in [10, 20, 30]) s += i + ":" + v + " "
p(s)
s = ""
foreach (i, c in "ab") s += i + ":" + c + " "
p(s)
s = ""
foreach (k, v in {x = 1, y = 2, z = 3, w = 4}) s += k + v
p(s)
function sw(x) {
  var r = ""
  switch (x) {
    case 1: r += "one "
    case 2: r += "two "; break
    case "s": r += "str "; break
    default: r += "default "
  }
  return r
}
p(sw(1) + "|" + sw(2) + "|" + sw("s") + "|" + sw(9))
function nested() {
  var out = ""
  foreach (i in [1, 2, 3]) {
    try {
      if (i == 2) continue
      if (i == 3) throw "three"
      out += i
    } catch (e) { out += e; break }
  }
  return out
}
p(nested())
function tr() { try { return "in try" } catch (e) {} return "after" }
p(tr())
function deep() { try { try { throw "inner" } catch (e) { throw e + "+outer" } } catch (e2) { return e2 } }
p(deep())
try { throw {code = 42} } catch (e) { p(e.code) }
var x = 0
if (x) p("yes") else p("no")
if (x == 0) { p("block") }
else p("never")
s = ""
for (var a = 0, b = 10; a < b; a += 3, b -= 3) s += a + "," + b + " "
p(s)
var k = 0
for (;;) { if (++k > 3) break }
p(k)
p(function() { return }() + " " + function() { return
  5 }())
s = ""
foreach (v in [1, 2, 3]) { switch (v) { case 2: continue; default: s += v } }
p(s)
// a local used as a case value keeps its value
function caseLocal(x) {
  var two = 2, r = ""
  switch (x) {
    case two: r = "two"; break
    default: r = "other"
  }
  return r + " " + two
}
p(caseLocal(2) + " " + caseLocal(3))
// a step on the next line starts a new argument
function args(...) { var s = ""; for (var i = 0; i < vargc; i++) s += vargv[i] + " "; return s }
var st = {e = 5}
p(args(st.e
--st.e) + st.e)
