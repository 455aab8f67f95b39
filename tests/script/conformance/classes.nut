// classes, inheritance, attributes, static members, instances
function p(x) { print(x + "\n") }
class Base </ tag = "base" /> {
  name = "base"
  shared = []
  static COUNT = 3
  constructor(n = "anon") { name = n }
  function hello() { return "hello " + name }
  function kind() { return "Base" }
}
class Derived extends Base {
  extra = 1
  function kind() { return "Derived/" + Base.kind() }
  function hello() { return Base.hello() + "!" }
}
var b = Base()
var d = Derived("dd")
p(b.hello() + " " + d.hello() + " " + d.kind())
p((d instanceof Base) + " " + (b instanceof Derived) + " " + (d.getclass() == Derived) + " " + (Derived.parent == Base))
// instanceof takes an instance on the left and a class on the right; the error names the right first
foreach (pair in [[Base, Base], [d, b], [1, Base], [d, "Base"]]) {
  try { p(pair[0] instanceof pair[1]) } catch (e) { p(e) }
}
p(Base.COUNT + " " + d.COUNT + " " + Base.getattributes(null).tag)
b.shared.append(1)
p(d.shared.len() + " " + (b.shared == d.shared))
var c = clone d
c.name = "copy"
p(c.name + " " + d.name + " " + typeof c)
p(d.rawin("extra") + " " + d.rawin("nothing") + " " + Base.rawin("hello"))
class WithAttrs {
  </ min = 0, max = 10 /> level = 5
  </ doc = "m" /> function m() {}
}
p(WithAttrs.getattributes("level").max + " " + WithAttrs.getattributes("m").doc)
var old = WithAttrs.setattributes("level", {min = 1})
p(old.max + " " + WithAttrs.getattributes("level").min)
var inst = WithAttrs.instance()
p(inst.level)
var errs = [
  function() { Base.newmember := 1 },
  function() { Base.COUNT = 4 },
  function() : (b) { b.unknown = 1 },
  function() : (b) { b.unknown := 1 },
  function() { class X extends 5 {} },
  function() : (b) { return b.nothing },
  function() { return WithAttrs.getattributes("zz") },
  function() { return WithAttrs.instance },
]
foreach (f in errs) { try { f(); p("ok") } catch (e) { p(e) } }
class Fresh { a = 1 }
Fresh.b := 2
Fresh.m := function() { return a + b }
p(Fresh().m())
foreach (k, v in Fresh) if (typeof v != "function") p(k + "=" + v)
class Ctor { v = null; constructor(...) { v = vargc } }
p(Ctor(1, 2, 3).v)
class Holder { static list = []; function add(x) { list.append(x); return list.len() } }
p(Holder().add(1) + Holder().add(2))
// A class held in a variable or a parameter makes its instance when called.
var ctorClass = Ctor
p(ctorClass(1, 2).v)
function build(kind, x) { return kind(x).v }
p(build(Ctor, 7))
var plainClass = Fresh
p(typeof plainClass())
