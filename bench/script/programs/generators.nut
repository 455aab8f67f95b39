function count(n) { for (var i = 0; i < n; i++) yield i }
var s = 0
foreach (v in count(1000000)) s = (s + v) % 1000003
var g = count(1000000)
for (var i = 0; i < 1000000; i++) s = (s + resume g) % 1000003
print(s + "\n")
