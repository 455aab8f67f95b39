// Lookups along delegate chains: own slots all the way down, then the default
// delegate, then each level's _get/_set from the deepest level up; and chains
// far longer than any call depth.
function p(x) { print(x + "\n") }
log := ""
var top = {
  function _get(k) { ::log += "top:" + k + " "; if (k == "t") return "T"; throw "no" }
  function _set(k, v) { ::log += "top=" + k + " "; if (k != "t") throw "no" }
}
var mid = delegate top : {
  m = 1
  function _get(k) { ::log += "mid:" + k + " "; if (k == "m2") return "M"; throw "no" }
  function _set(k, v) { ::log += "mid=" + k + " "; if (k == "zz") throw "no" }
}
var obj = delegate mid : { own = 0 }
function show(f) {
  ::log = ""
  var r
  try { r = f() } catch (e) { r = e }
  p(r + " | " + ::log)
}
show(function() : (obj) { return obj.own })
show(function() : (obj) { return obj.m })
show(function() : (obj) { return obj.len() })
show(function() : (obj) { return obj.t })
show(function() : (obj) { return obj.m2 })
show(function() : (obj) { return obj.zz })
show(function() : (obj) { return ("m" in obj) + " " + ("t" in obj) })
show(function() : (obj, mid) { obj.m = 5; return mid.m + " " + obj.rawin("m") })
show(function() : (obj) { obj.t = 1; return "set t" })
show(function() : (obj) { obj.q = 1; return "set q" })
show(function() : (obj) { obj.zz = 1; return "set zz" })

var head = { first = 1 }
var last = head
for (var i = 0; i < 200000; i++) {
  var next = {}
  delegate next : last
  last = next
}
last.bottom := "deep"
last = null
p(head.bottom + " " + ("bottom" in head) + " " + ("nothing" in head) + " " + head.len())
try { head.nothing } catch (e) { p(e) }
head.bottom = "changed"
p(head.bottom)
try { head.nothing = 1 } catch (e) { p(e) }
head = null
p("done")
