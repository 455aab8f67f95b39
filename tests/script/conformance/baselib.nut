// base functions and default delegates: the cases the other scripts leave out
function p(x) { print(x + "\n") }

// print honours _tostring; type() ignores _typeof
class Named { function _tostring() { return "named" } function _typeof() { return "Named" } }
var n = Named()
print(n); print("\n")
p(type(n) + " " + typeof n)

// call and acall report to the error handler, pcall and pacall do not
seterrorhandler(function(e) { print("handler saw " + e + "\n") })
seterrorhandler(5)
var thrower = function() { throw "boom" }
try { thrower.call(this) } catch (e) { p("call: " + e) }
try { thrower.pcall(this) } catch (e) { p("pcall: " + e) }
try { thrower.acall([this]) } catch (e) { p("acall: " + e) }
try { thrower.pacall([this]) } catch (e) { p("pacall: " + e) }
seterrorhandler(null)
try { thrower.bindenv(5) } catch (e) { p(e) }

// function details
function described(a, b) {}
var di = described.getinfos()
p(di.native + " " + di.name + " " + di.src + " " + di.parameters.len() + " " + di.parameters[0] + di.parameters[2] + " " + di.varargs)
var ni = [].insert.getinfos()
p(ni.native + " " + ni.name + " " + ni.paramscheck + " " + ni.typecheck.len() + " " + ni.typecheck[0] + " " + ni.typecheck[1])
p(dummy.getinfos().paramscheck + " " + dummy.getinfos().typecheck)
levels := ""
var pair = [2, 1]
pair.sort(function(a, b) { var s = getstackinfos(2); levels = s.func + " " + s.src + " " + s.line + " " + getstackinfos(1).func; return a - b })
p(levels)
p(compilestring("return 1", "chunk").getinfos().src + " " + compilestring("return 1").getinfos().src)

// threads and generators asking for their own state
try { newthread(5) } catch (e) { p(e) }
selfish := newthread(function() { return selfish.getstatus() })
p(selfish.call() + " " + selfish.getstatus())
waker := newthread(function() { return waker.wakeup() })
try { waker.call() } catch (e) { p(e) }
var twice = newthread(function(x) { return x * 2 })
p(twice.call(2) + " " + twice.call(5) + " " + twice.getstatus())
var tabled = newthread(function() { throw { code = 7 } })
try { tabled.call() } catch (e) { p("thrown table " + e.code) }
function asks() { yield inside.getstatus() }
inside := asks()
p(resume inside + " " + inside.getstatus())

// sorting
var words = ["pear", "apple", "fig"]
words.sort()
p(words[0] + " " + words[1] + " " + words[2])
var mixed = [3, 1.5, 2]
mixed.sort()
p(mixed[0] + " " + mixed[1] + " " + mixed[2])
class Box {
  v = 0
  constructor(x) { v = x }
  function _cmp(o) { return v - o.v }
}
var boxes = [Box(3), Box(1), Box(2)]
boxes.sort()
p(boxes[0].v + "" + boxes[1].v + boxes[2].v)
var floats = [3, 1, 2]
floats.sort(function(a, b) { return (a - b) * 0.75 })
p(floats[0] + "" + floats[1] + floats[2])
try { [1, "a"].sort() } catch (e) { p(e) }
try { [1, 2].sort(function(a, b) { return 1 }) } catch (e) { p(e) }
try { [2, 1].sort(function(a, b) { throw 5 }) } catch (e) { p(e) }
var big = []
for (var i = 0; i < 200; i++) big.push((i * 37) % 101)
big.sort(function(a, b) { return b - a })
var ordered = true
for (var i = 1; i < big.len(); i++) if (big[i - 1] < big[i]) ordered = false
p(ordered + " " + big[0] + " " + big[199])

// arrays
var grown = []
grown.append(1)
grown.push(2)
p(grown.len() + " " + array(2, "x")[1] + " " + array(2.7).len() + " " + [1].insert(0, 2))
try { array(-1) } catch (e) { p(e) }
try { [1, 2].resize(-1) } catch (e) { p(e) }
try { [1, 2].slice(-5) } catch (e) { p(e) }
try { "ab".slice(-5) } catch (e) { p(e) }
var c = [1, 2]
c.clear()
p(c.len())
try { clear.call(5) } catch (e) { p(e) }
var empty = {}
try { empty.rawset(null, 1) } catch (e) { p(e) }
p({}.tostring())

// numbers and strings
p(true.tofloat() + " " + false.tointeger() + " " + (65.9).tochar())
p("abc".len() + " " + "".len() + " " + "0x10".tointeger() + " " + "-7.9".tointeger() + " " + " 3.25xyz".tofloat())
p("abcabc".find("bc", 2) + " " + "abc".find("c", 5))
p("aBc1".toupper() + "XyZ".tolower() + " " + "hello".slice(1) + " " + "hello".slice(-2, -1))
p("x".tostring() + " " + typeof "s".weakref())

// classes, instances, weak references
class Shape </ kind = "base" /> {
  </ doc = "side" /> side = 1
  function area() { return side * side }
}
p(Shape.rawin("side") + " " + Shape.rawin("area") + " " + Shape.rawin("nope"))
var old = Shape.setattributes("side", { doc = "length" })
p(old.doc + " " + Shape.getattributes("side").doc + " " + Shape.getattributes(null).kind)
try { Shape.setattributes("nope", null) } catch (e) { p(e) }
var sh = Shape.instance()
p(sh.rawin("side") + " " + sh.rawin("area") + " " + sh.rawin("zz") + " " + (sh.getclass() == Shape))
var target = [1]
var w = target.weakref()
p(typeof w.weakref() + " " + w.ref().len())
target = null
p(w.ref())
