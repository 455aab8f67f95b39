// documented surprises of the language
function p(x) { print(x + "\n") }
function f() { return 7 }
function g() { var x = 5; return (f(), x) }
p(g())
p("\xff"[0] + " " + "a"[0])
p(setroottable(getroottable()) + " " + setconsttable(getconsttable()))
p(typeof len + " " + typeof rawget)
var gen = compilestring("::p(\"never printed\")\nyield 1")
p(typeof gen())
var proxy = delegate { function _get(k) { return this[k + "x"] } } : {}
try { proxy.a } catch (e) { p(e) }
function nest(n) { var a = [2, 1]; a.sort(function(x, y) : (n) { if (n > 0) nest(n - 1); return x - y }); return a[0] }
try { nest(150) } catch (e) { p(e) }
p(nest(10))
class S { static s = 1; function m() { return 1 } }
S.s := 2
p(S.s + " " + typeof S.m)
enum E { A, B = 5, C }
p(E.A + " " + E.C)
p((null < 0) + " " + (true > false))
