var a = []
for (var i = 0; i < 200000; i++) a.append(i)
var s = 0
for (var r = 0; r < 20; r++) for (var i = 0; i < a.len(); i++) s = (s + a[i]) % 1000003
var t = {}
for (var i = 0; i < 100000; i++) t["k" + (i % 1000)] := i
foreach (k, v in t) s = (s + v) % 1000003
print(s + "\n")
