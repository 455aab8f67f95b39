class Point {
  x = 0; y = 0
  constructor(a, b) { x = a; y = b }
  function add(o) { x = (x + o.x) % 1000; y = (y + o.y) % 1000; return this }
  function len2() { return x * x + y * y }
}
var p = Point(0, 0), d = Point(1, 2)
var acc = 0
for (var i = 0; i < 3000000; i++) { p.add(d); acc = (acc + p.len2()) % 1000 }
print(acc + "\n")
