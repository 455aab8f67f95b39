var a = []
for (var i = 0; i < 100000; i++) a.append(i)
var t = {}
for (var i = 0; i < 1000; i++) t["k" + i] := i
var s = 0
for (var r = 0; r < 30; r++) foreach (i, v in a) s = (s + v + i) % 1000003
for (var r = 0; r < 3000; r++) foreach (k, v in t) s = (s + v) % 1000003
print(s + "\n")
