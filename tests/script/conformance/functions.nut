// functions, default parameters, varargs, outer values, environments
function p(x) { print(x + "\n") }
var a = 100
function dp(a, b = 2, c = a) { return a + "," + b + "," + c }
p(dp(1) + " " + dp(1, 5) + " " + dp(1, 5, 9))
function va(first, ...) { var s = first + ":" + vargc; for (var i = 0; i < vargc; i++) s += "," + vargv[i]; return s }
p(va(1) + " " + va(1, 2, 3))
var k = 10
var add = function(x) : (k) { return x + k }
k = 20
p(add(1))
function counter() { var c = 0; return function() : (c) { return c + 1 } }
p(counter()())
var fr = function() : (k) { k += 1; return k }
p(fr() + " " + fr())
function fact(n) { return n <= 1 ? 1 : n * fact(n - 1) }
p(fact(10))
function loop(n, acc) { if (n == 0) return acc; return loop(n - 1, acc + 1) }
p(loop(100000, 0))
var obj = { v = "obj", function get() { return v } }
var other = { v = "other" }
p(obj.get() + " " + obj.get.call(other) + " " + obj.get.pcall(other) + " " + obj.get.acall([other]) + " " + obj.get.pacall([obj]))
var bound = obj.get.bindenv(other)
p(bound() + " " + bound.call(obj))
var inf = va.getinfos()
p(inf.name + " " + inf.parameters.len() + " " + inf.parameters[2] + " " + inf.varargs + " " + inf.native)
var ninf = print.getinfos()
p(ninf.name + " " + ninf.paramscheck + " " + ninf.native)
function outer() { function inner() { return "inner" } return inner() }
p(outer())
var function lf(x) { return x * 2 }
p(lf(4))
p(typeof function() {} + " " + (function(x) { return x })(3))
A := {}
function A::B() { return "AB" }
p(A.B())
try { function nope::f() {} } catch (e) { p(e) }
try { dp() } catch (e) { p(e) }
try { va() } catch (e) { p(e) }
try { (function(a) {})(1, 2) } catch (e) { p(e) }
try { vargv[0] } catch (e) { p(e) }
try { va2() } catch (e) { p(e) }
function va2(...) { return vargv[5] }
try { va2(1) } catch (e) { p(e) }
try { va3("x") } catch (e) { p(e) }
function va3(...) { return vargv["a"] }
try { va3(1) } catch (e) { p(e) }
try { print(1, 2) } catch (e) { p(e) }
try { array("x") } catch (e) { p(e) }
try { "abc".slice({}) } catch (e) { p(e) }
try { [].extend(1) } catch (e) { p(e) }
