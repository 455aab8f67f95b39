var total = 0
for (var i = 0; i < 300000; i++) {
  var s = "item" + i + ":" + (i * 2)
  var f = format("%d-%s-%.2f", i, s, i * 0.5)
  total += s.len() + f.len()
}
print(total + "\n")
