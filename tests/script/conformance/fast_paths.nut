// Values through the interpreter's fast paths and their general fallbacks.
function p(x) { print(x + "\n") }
function tryp(f) { try { p(f()) } catch (e) { p("error: " + e) } }

// arithmetic with a constant right operand, every operator and operand kind
var vals = [7, -7, 2.5, -0.0, "s", null, 2147483647, -2147483648]
foreach (a in vals) {
  tryp(function() : (a) { return a + 3 })
  tryp(function() : (a) { return a - 3 })
  tryp(function() : (a) { return a * 3 })
  tryp(function() : (a) { return a / 3 })
  tryp(function() : (a) { return a % 3 })
  tryp(function() : (a) { return a / 0 })
  tryp(function() : (a) { return a % 0 })
  tryp(function() : (a) { return a / -1 })
  tryp(function() : (a) { return a % -1 })
}
// arithmetic between two variables
var pairs = [[7, 2], [-7, 2], [7, -2], [7.5, 2], [7, 2.5], [1, 0], [1.0, 0], [-2147483648, -1], ["a", 1], [1, "a"], [null, 1]]
foreach (q in pairs) {
  var a = q[0], b = q[1]
  tryp(function() : (a, b) { return a + b })
  tryp(function() : (a, b) { return a - b })
  tryp(function() : (a, b) { return a * b })
  tryp(function() : (a, b) { return a / b })
  tryp(function() : (a, b) { return a % b })
}
// comparisons feeding a jump, against variables and constants
var cmps = [[1, 2], [2, 1], [2, 2], [-2147483648, 1], [2147483647, -2], [0.0, -0.0], [-0.0, 0.0],
            [1.5, 1.5], [1, 1.0], [1.0, 2], ["a", "b"], [null, 1], [1, null], [[], 1]]
foreach (q in cmps) {
  var a = q[0], b = q[1]
  tryp(function() : (a, b) { var r = ""; if (a < b) r += "<"; if (a <= b) r += "<="; if (a > b) r += ">"; if (a >= b) r += ">="; return r })
}
foreach (a in [-3, 0, 3, 3.5, "x", null]) {
  tryp(function() : (a) { var r = ""; if (a < 3) r += "<"; if (a <= 3) r += "<="; if (a > 3) r += ">"; if (a >= 3) r += ">="; return r })
}
// a jump that lands between a constant load and the arithmetic using it
foreach (c in [true, false]) p(10 + (c ? 1 : 2))
var sum = 0
for (var i = 0; i < 10; i++) { sum += i % 3; if (sum > 5) sum -= 5 }
p(sum)
var f = 0.0
for (var i = 0; i < 5; i++) f += 0.5
p(f)

// default-delegate natives called in place, and their errors
var a = [1, 2]
a.append(3); a.push("four"); p(a.len() + " " + a.top() + " " + a.pop() + " " + a.len())
tryp(function() { return [].pop() })
tryp(function() { return [].top() })
tryp(function() : (a) { return a.len(1) })
tryp(function() : (a) { return a.append() })
tryp(function() : (a) { return a.append(1, 2) })
tryp(function() { return "abc".len() + {x = 1, y = 2}.len() })
var len = a.len
tryp(function() : (len) { return len() })
tryp(function() : (len) { return len.call("str") })
tryp(function() : (len) { return len.call([5, 6, 7]) })
class Holder { v = null; constructor() { v = [] } }
var h = Holder()
var w = h.weakref()
a.append(w); p(typeof a.top()); p(typeof a.pop())
tryp(function() { return [10, 20][1] + "abc"[0] })
tryp(function() { var f = [function() { return "called" }]; return f[0]() })
foreach (x in [[], [1], [1, 2, 3]]) p(x.len() + (x.len() > 0 ? " " + x.top() : ""))

// strings joined with numbers and other values
foreach (x in [0, 7, -7, 2147483647, -2147483648, 1.5, -0.0, "1e20".tofloat() * 1.0e19, 123456789.0, true, "s"]) p("<" + x + ">" + x)
class Named { function _tostring() { return "named" } }
p("a" + Named() + 1)
p(format("%s|%5s|%-4s|%s|%d|%.2f", "x", "ab", "c", "emb\x0000ed", 42, 2.345))

// methods without arguments called on locals
var arr = [1, 2, 3], str = "four", tab = {a = 1}, own = {len = function() { return "own len" }}
var sub = delegate {len = function() { return "delegate len" }} : {}
var n = arr.len(); p(n + " " + str.len() + " " + tab.len() + " " + own.len() + " " + sub.len())
var last = arr.pop(); p(last + " " + arr.top() + " " + arr.len())
var empty = []
try { var x = empty.pop(); p(x) } catch (e) { p("error: " + e) }
try { var x = empty.top(); p(x) } catch (e) { p("error: " + e) }
var num = 5
try { var x = num.len(); p(x) } catch (e) { p("error: " + e) }
var cls = Holder()
try { var x = cls.len(); p(x) } catch (e) { p("error: " + e) }
for (var i = 0; i < arr.len(); i++) p(arr[i])

// objects die as soon as a returning frame or a call lets go of them
var seen = []
function keepLocally(list) { var t = {}; list.append(t.weakref()); return list.len() }
keepLocally(seen); p(seen[0] == null)
function passThrough(x) { return 1 }
passThrough({}.weakref()); var wr = {}.weakref(); p(wr.ref() == null)
var box = [{}]
var popped = box[0].weakref()
box.pop(); p(popped.ref() == null)
var holder = [[{}]]
var inner = holder[0][0].weakref()
p(holder.pop().len() + " " + (inner.ref() == null))

// array items set in place, and sorting with the default order
var items = [5, 3.5, -2147483648, 2147483647, 0, -1]
items[0] = 9; items[5] += 10; items[1] = "x"; items[1] = 1
try { items[6] = 1 } catch (e) { p("error: " + e) }
try { items[-1] = 1 } catch (e) { p("error: " + e) }
items.sort(); foreach (x in items) p(x)
var mixed = [3, 1.5, 2, -0.5, 2.0]
mixed.sort(); foreach (x in mixed) p(x)

// the step at the end of a for loop, on numbers and on other values
for (var i = 0.5; i < 3; i++) p(i)
for (var s = "a"; s.len() < 6; s++) p(s)
for (var i = 2147483646; i > 0; i++) p(i)

// calls deep enough to move the stack while a frame is being entered
function depth(n, acc) { if (n == 0) return acc.len(); acc.append(n); return 1 + depth(n - 1, acc) }
p(depth(20000, []))

// members found through the class their name last named a member of
class First { x = 1; y = 2; function get() { return x * 10 + y } }
class Second { y = 3; x = 4; z = 5; function get() { return x * 10 + y } }
foreach (o in [First(), Second(), First(), Second()]) { p(o.x + " " + o.y + " " + o.get()); o.x = o.x + 1; p(o.x) }
for (var i = 0; i < 4; i++) {
  // each class dies when the next one is made (and may take its place in memory)
  var c = i % 2 == 0 ? class { a = "a1"; b = "b1" } : class { b = "b2"; a = "a2"; function a2() { return a } }
  var o = c()
  p(o.a + " " + o.b + " " + ("a2" in o))
}

// constants into locals, every operand kind
foreach (a in vals) tryp(function() : (a) { var x = a; x = x + 3; x = x * 2; x = x - 1; return x })
foreach (a in vals) tryp(function() : (a) { var x = a; x = x / 2; x = x % 5; return x })

// loops bounded by a length, with every kind of counter and container
foreach (c in [[1, 2, 3], "abcd", {a = 1, b = 2}, own]) tryp(function() : (c) { var n = 0; for (var i = 0; i < c.len(); i++) n++; return n })
foreach (start in [0.5, -1, 2147483647, "x", null]) tryp(function() : (start) { var n = 0; for (var i = start; i < [1, 2].len(); i++) n++; return n })
var grow = [1]
for (var i = 0; i < grow.len(); i++) if (grow.len() < 5) grow.append(i)
p(grow.len())
for (var i = 3; i >= arr.len(); i--) p("down " + i)
for (var i = 0; i <= arr.len(); i++) p("up " + i)
var dropped = [], bound = [1, 2, 3]
for (var i = 0; i < bound.len(); i++) { if (i > 0) p(dropped[i - 1] == null); dropped.append({}.weakref()) }
