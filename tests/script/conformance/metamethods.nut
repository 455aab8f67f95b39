// metamethods on classes and on delegated tables
function p(x) { print(x + "\n") }
class Vec {
  x = 0; y = 0
  constructor(a, b) { x = a; y = b }
  function _add(o) { return Vec(x + o.x, y + o.y) }
  function _sub(o) { return Vec(x - o.x, y - o.y) }
  function _mul(k) { return Vec(x * k, y * k) }
  function _div(k) { return Vec(x / k, y / k) }
  function _modulo(k) { return Vec(x % k, y % k) }
  function _unm() { return Vec(-x, -y) }
  function _tostring() { return "(" + x + "," + y + ")" }
  function _typeof() { return "Vec" }
  function _cmp(o) { return (x * x + y * y) - (o.x * o.x + o.y * o.y) }
  function _cloned(orig) { x = orig.x + 100 }
}
var a = Vec(1, 2), b = Vec(3, 4)
p((a + b) + " " + (b - a) + " " + (a * 3) + " " + (b / 2) + " " + (b % 2) + " " + (-a))
p(typeof a + " " + type(a) + " " + (a < b) + " " + (b > a) + " " + (a <= a))
p(clone a)
try { a._tostring() } catch (e) { p(e) }
class Dyn {
  store = null
  constructor() { store = {} }
  function _get(k) { if (k in store) return store[k]; throw "no " + k }
  function _set(k, v) { store[k] := v }
  function _newslot(k, v) { store[k] := v * 10 }
  function _delslot(k) { var v = store[k]; delete store[k]; return "deleted " + v }
  function _call(self, a, b) { return "called " + a + b }
  function _nexti(prev) { if (prev == null) return "a"; if (prev == "a") return "b"; return null }
}
var d = Dyn()
d.a = 1
d.b := 2
p(d.a + " " + d.b + " " + d(3, 4))
// a _call that raises or gets the wrong count fails as the call itself
class Throwing { function _call(self) { throw "inner" } }
var throwing = delegate { function _call(self) { throw "inner" } } : {}
try { d(1) } catch (e) { p(e) }
try { Throwing()() } catch (e) { p(e) }
try { throwing() } catch (e) { p(e) }
var s = ""
foreach (k, v in d) s += k + v + " "
p(s)
p(delete d.a)
try { d.zz } catch (e) { p(e) }
try { d.tostring() } catch (e) { p(e) }
var meta = {
  function _get(k) { return "meta_" + k }
  function _set(k, v) { ::p("set " + k) }
  function _newslot(k, v) { ::p("newslot " + k) }
  function _add(o) { return "added" }
  function _call(self, x) { return "tcall " + x }
  function _tostring() { return "T!" }
}
var t = delegate meta : { own = 1 }
p(t.own + " " + t.other + " " + (t + 1) + " " + t(5) + " " + t)
t.x = 1
t.y := 2
p(("y" in t) + " " + t.len())
class Base { function _inherited(attrs) { ::p("inherited " + (attrs ? attrs.k : "none")) } }
class Child extends Base </ k = "v" /> {}
class Child2 extends Base {}
class Watch {
  function _newmember(key, value, attrs) { ::p("member " + key + (attrs ? " with attrs" : "")) }
  a = 1
  </ z = 1 /> b = 2
}
p(("a" in Watch) + " " + ("b" in Watch))
var w = {}.weakref()
p(typeof w + " " + w.ref())
var holder = [{}]
var w2 = holder[0].weakref()
p(typeof w2.ref())
holder.clear()
p(w2.ref())
var keep = {}
var wt = { v = keep.weakref() }
p(typeof wt.v + " " + (wt.v == keep))
p((1).weakref() + " " + typeof (1.5).weakref())
