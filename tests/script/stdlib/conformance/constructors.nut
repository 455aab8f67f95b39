// constructors of the native classes called on instances they did not make
function attempt(label, f) {
  try { print(label + ": " + f() + "\n") } catch (e) print(label + ": error " + e + "\n")
}

b := blob(4)
r := regexp("a")
f := file("data/bytes.bin", "rb")

// another class's instance is refused and keeps what it holds
attempt("file on blob", function() { return file.constructor.call(::b, "data/bytes.bin", "rb") })
attempt("regexp on blob", function() { return regexp.constructor.call(::b, "a") })
attempt("blob on regexp", function() { return blob.constructor.call(::r, 3) })
attempt("blob on file", function() { return blob.constructor.call(::f, 3) })
print(b.len() + " " + r.subexpcount() + " " + f.len() + "\n")
b[0] = 7
print(b[0] + "\n")

// the class's own instance is built again
blob.constructor.call(b, 8)
regexp.constructor.call(r, "(x)(y)")
file.constructor.call(f, "data/bytes.bin", "rb")
print(b.len() + " " + b[0] + " " + r.subexpcount() + " " + f.len() + "\n")

// derived classes construct through their base
class Bytes extends blob { constructor(n) { blob.constructor(n) } }
class Digits extends regexp { constructor() { regexp.constructor("\\d+") } }
print(Bytes(3).len() + " " + Digits().search("ab12").begin + "\n")
