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

// a hook set while functions run sees them return
::returned := []
function sethook() { setdebughook(function(type, src, line, name) { if (type == 'r') returned.append(name) }) }
function outer() { sethook(); return 1 }
outer()
setdebughook(null)
foreach (name in returned) print("returned " + name + "\n")

// a frame in the place of one that made tail calls reports one return
function tail(n) { if (n > 0) return tail(n - 1); return 0 }
returned.resize(0)
function hookAndReturn() { setdebughook(function(type, src, line, name) { if (type == 'r') returned.append(name) }); return 1 }
tail(3)
hookAndReturn()
setdebughook(null)
foreach (name in returned) print("returned " + name + "\n")
