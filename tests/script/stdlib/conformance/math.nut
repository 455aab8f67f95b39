// the math library
function attempt(label, f) {
  try { print(label + ": " + f() + "\n") } catch (e) print(label + ": error " + e + "\n")
}
function show(name, x) { print(name + " " + typeof x + " " + format("%.6f", x) + "\n") }

show("sqrt", sqrt(2))
show("sin", sin(PI / 2))
show("cos", cos(0))
show("asin", asin(1))
show("acos", acos(0.5))
show("log", log(10))
show("log10", log10(1000))
show("tan", tan(1))
show("atan", atan(1))
show("atan2", atan2(1, -1))
show("pow", pow(2, 0.5))
show("floor", floor(-2.5))
show("ceil", ceil(2.1))
show("exp", exp(1))
show("fabs", fabs(-3))
print("abs " + abs(-7) + " " + abs(7.9) + " " + abs(-2147483647 - 1) + " " + typeof abs(-1.5) + "\n")
print("PI " + PI + " " + typeof PI + "\n")
print("RAND_MAX " + typeof RAND_MAX + " " + (RAND_MAX >= 32767) + "\n")

srand(7)
first := [rand(), rand(), rand()]
srand(7)
second := [rand(), rand(), rand()]
var same = true, inRange = true
for (var i = 0; i < 3; i++) {
  same = same && first[i] == second[i]
  inRange = inRange && first[i] >= 0 && first[i] <= RAND_MAX
}
print("rand repeatable " + same + " in range " + inRange + " " + typeof rand() + "\n")

attempt("sqrt string", function() { return sqrt("4") })
attempt("sqrt count", function() { return sqrt(1, 2) })
attempt("pow count", function() { return pow(2) })
attempt("srand string", function() { return srand("x") })
attempt("rand count", function() { return rand(1) })
