// a unary operator reads its operand, also under a prefix step
function pair(a, b) { return a + "," + b }
e := 3
t := { v = 2 }
print(pair(5 ---e) + " " + pair(1, --(-t.v)) + " " + pair(++-e, --~e) + "\n")
