function make(k) { return function(x) : (k) { return x + k } }
var acc = 0
for (var i = 0; i < 2000000; i++) { var f = make(i % 10); acc = (acc + f(i)) % 100000 }
print(acc + "\n")
