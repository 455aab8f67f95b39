// foreach walks the node array, so the order shows placement, collisions,
// growth, shrinking after deletes, and clones.
function keys(t) {
  var s = ""
  foreach (k, v in t) s += k + " "
  print(s + "\n")
}

var t = {}
for (var i = 0; i < 20; i++) t[i * 7] := i
keys(t)
delete t[14]
delete t[0]
keys(t)
for (var i = 4; i < 20; i += 2) delete t[i * 7]
keys(t)
for (var i = 1; i < 20; i += 2) delete t[i * 7]
t[3] := 1
t[7] := 1
keys(t)

var n = {}
foreach (w in ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"]) n[w] := w.len()
keys(n)
n[1.5] := 0
n[true] := 0
n[1] := 0
keys(n)
delete n.gamma
keys(clone n)
keys({c = 1, a = 2, b = 3, e = 4, d = 5})

class Base { x = 1; arr = null; static S = 10; constructor() {} function get() {} }
class Derived extends Base { y = 2 }
keys(Derived)
