var a = []
for (var i = 0; i < 300000; i++) a.append((i * 31) % 100003)
var b = a.slice(0, 30000)
var s = 0
for (var r = 0; r < 10; r++) for (var i = 0; i < a.len(); i++) { a[i] = (a[i] + r) % 100003; s = (s + a[i]) % 1000003 }
a.sort()
b.sort(function(x, y) { return y - x })
print(s + " " + a[0] + " " + a[a.len() - 1] + " " + b[0] + " " + b[b.len() - 1] + "\n")
