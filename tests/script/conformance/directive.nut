// "#" line directives set the line counter and the source name
function before() {}
#line 10 "panel"
function after() {}
# 20 "other"
function third() {}
#30 "directive.nut"
function fourth() {}
print(before.getinfos().src + " " + after.getinfos().src + " " + third.getinfos().src + " " + fourth.getinfos().src + "\n")
print(getstackinfos(1).line + "\n")
var cases = [
  "var a = 1\n#line 10 \"panel\"\nvar b = )",
  "#line 5 \"top\"\nvar b = )",
  "var a = 1\n# 7\nvar b = 2\nvar c = 3",
  "var a = 1\n# 7\nvar b = \"x\"",
  "# this is not a comment\nvar a = 1",
  "#line 3 \"open",
  "var a = 1 #line 4 \"x\"\nvar b = )",
]
foreach (src in cases) {
  try { compilestring(src, "main-source"); print("compiled\n") } catch (e) { print(e + "\n") }
}
var f = compilestring("#line 100 \"second\"\nfunction g() { return 1 }\n#line 1 \"main-source\"\nfunction h() {}\nreturn [g, h]", "main-source")
var fs = f()
print(f.getinfos().src + " " + fs[0].getinfos().src + " " + fs[1].getinfos().src + "\n")
