// the debug hook sees calls, returns and (with debug info) lines
enabledebuginfo(true)
var f = compilestring("var a = 1\nvar b = 2\nfunction g() { return 3 }\nreturn a + b + g()", "dbg")
var events = []
setdebughook(function(type, src, line, name) : (events) { events.append(type.tochar() + ":" + src + ":" + line + ":" + name) })
var r = f()
setdebughook(null)
foreach (e in events) print(e + "\n")
print(r + "\n")
enabledebuginfo(null)
