// numbers, strings, comments and the dialect's tokens
print(0x7FFFFFFF + " " + 0xFFFFFFFF + " " + 0x80000000 + " " + 0x10 + "\n")
print(017 + " " + 'a' + " " + '\xff' + " " + '\n' + "\n")
print(1.5 + " " + 1.e2 + " " + 1.0e5 + " " + 1.2.3 + " " + 4294967296 + " " + 4294967297 + "\n")
print(1234567.0 + " " + 0.1 + " " + 100.0 + " " + -0.0 + " " + 3.0e-2 + "\n")
print("tab\tq\"\\\x41\x4142|" + @"verb\n""q""" + "\n")
print(@"two
lines" + "\n")
/* block
   comment */ print("after block\n") // line comment
var x = 1; var y = x
print(x + y + "\n")
var local = 5  // 'local' is an ordinary identifier in this dialect
print(local + "\n")
var t = {}
t.a := 5
t.b := t.a * 2
print(t.a + " " + t.b + "\n")
t.a <- 5  // compares t.a with -5, creates nothing
print(("c" in t) + " " + t.len() + "\n")
print(::print == print)
print("\n")
var errors = [
  "var a = 1e5", "var a = 08", "var a = 0x123456789", "var a = 1.0e", "var a = ''", "var a = 'ab'",
  "var a = \"abc", "var a = \"a\nb\"", "var a = \"\\q\"", "var a = \"\\x\"", "var a = @'x'",
  "var a = 1 .. 2", "/* open", "var a = \x01", "local a = 1", "var a = 1; a := 2",
  "function f() : (x) { x = 1 }", "function f() : (x) { x := 1 }", "var a = \""]
foreach (src in errors) {
  try { compilestring(src); print("compiled: " + src + "\n") } catch (e) { print(e + "\n") }
}
