// arithmetic, comparison, logic and conversion rules
function p(x) { print(x + "\n") }
p(7 / 2 + " " + -7 / 2 + " " + 7 % 3 + " " + -7 % 3 + " " + 7.0 / 2 + " " + 7 % 2.5)
p((2147483647 + 1) + " " + (-2147483647 - 2) + " " + (65536 * 65536) + " " + (-2147483648 / -1) + " " + (-2147483648 % -1))
p((1 << 4) + " " + (-16 >> 2) + " " + (-16 >>> 28) + " " + (5 & 3) + " " + (5 | 3) + " " + (5 ^ 3) + " " + ~5)
p((1 == 1.0) + " " + (16777217 == 16777216.0) + " " + (0.0 == -0.0) + " " + (1 == true) + " " + (null == false) + " " + ("1" == 1))
p((-2147483648 < 1) + " " + (2147483647 > -2) + " " + (1 < 2) + " " + (2.5 >= 2) + " " + ("abc" < "abd") + " " + (null < 1) + " " + (true > false))
p((0.0 > -0.0) + " " + (-0.0 < 0.0))
p((1 && 2) + " " + (0 && 2) + " " + (null || "x") + " " + (1 || 2) + " " + !0 + " " + !"")
p((1 ? "a" : "b") + (0 ? "a" : "b") + (0.0 ? "a" : "b"))
p(typeof 1 + typeof 1.0 + typeof "" + typeof null + typeof {} + typeof [] + typeof print + typeof true)
p(1.0 / 3 + " " + 2.0 / 3 * 3 + " " + 1.0e-5 + " " + 123456789.0)
p("a" + 1 + 2.5 + true + null)
var i = 5
p(i++ + " " + i + " " + ++i + " " + i-- + " " + --i)
var t = {n = 1}
t.n += 4; t.n *= 3; t.n -= 1; t.n /= 2; t.n %= 4
p(t.n + " " + t.n++ + " " + ++t.n + " " + t.n)
var s = "x"; s += 1; s++
p(s)
p(("a" in {a = 1}) + " " + (0 in [5]) + " " + (3 in [5]) + " " + ("len" in {}))
var errs = [
  function() { return 1 / 0 }, function() { return 1 % 0 }, function() { return {} + 1 },
  function() { return 1 & 1.0 }, function() { return -{} }, function() { return ~1.5 },
  function() { return {} < [] }, function() { return "a" < 1 }, function() { return 1 instanceof 2 },
  function() { return clone 1 }, function() { return null() }, function() { return [] - 1 }]
foreach (f in errs) { try { f() } catch (e) { p(e) } }
p(1.0 / 0 + " " + -1.0 / 0)
