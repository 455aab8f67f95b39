// default delegates of the value types
function p(x) { print(x + "\n") }
p("12abc".tointeger() + " " + "3.9".tointeger() + " " + "1e5".tofloat() + " " + " 42".tointeger() + " " + "2.5".tofloat())
try { "abc".tointeger() } catch (e) { p(e) }
p("Hello".tolower() + "Hello".toupper() + "hello".find("l") + " " + "hello".find("l", 3) + " " + "hello".find("z") + " " + "hello".slice(-3) + "hello".slice(1, -1))
try { "abc".slice(2, 1) } catch (e) { p(e) }
try { "abc".slice(0, 5) } catch (e) { p(e) }
p((65).tochar() + (3.7).tointeger() + (3).tofloat() + true.tointeger() + false.tofloat() + (2).tostring())
var a = [5, 3, 9, 1]
a.sort()
p(a.len() + " " + a[0] + a[1] + a[2] + a[3])
a.sort(function(x, y) { return y - x })
p(a[0] + "" + a[3])
a.reverse(); p(a[0])
a.insert(0, "f"); a.push("l"); p(a[0] + a.top() + a.len())
p(a.pop() + a.remove(0) + a.len())
a.resize(6, "z"); p(a[5] + a.len())
a.resize(2); p(a.len())
var b = [1, 2, 3, 4, 5]
var sl = b.slice(1, 3)
p(sl.len() + " " + sl[0] + " " + b.slice(-2)[0] + " " + b.slice(2).len())
b.extend([6, 7]); p(b.len())
try { [].pop() } catch (e) { p(e) }
try { [].top() } catch (e) { p(e) }
try { [1].insert(5, 1) } catch (e) { p(e) }
try { [1].remove(3) } catch (e) { p(e) }
try { [1].resize("x") } catch (e) { p(e) }
try { b.slice(3, 1) } catch (e) { p(e) }
try { b.slice(0, 10) } catch (e) { p(e) }
try { [3, 1].sort(function(x, y) { throw "bad" }) } catch (e) { p(e) }
var t = {a = 1, b = 2}
p(t.len() + " " + t.rawget("a") + " " + t.rawin("b") + " " + t.rawin("c"))
t.rawset("c", 3); p(t.rawdelete("c") + " " + t.rawdelete("zz") + " " + t.len())
try { t.rawget("q") } catch (e) { p(e) }
t.clear(); p(t.len())
var arr = array(3, 0); arr[1] = 5; p(arr[0] + arr[1] + arr.len())
var arr2 = array(2); p(arr2[0])
p(type(1) + type("") + type(null) + type(print))
p(getroottable().rawin("print") + " " + _version_ + " " + _charsize_ + _intsize_ + _floatsize_)
var st = getstackinfos(1)
p(st.func + " " + st.src + " " + st.line)
function loc(x) { var y = 2; return getstackinfos(1).locals }
var ls = loc(1)
p(ls.x + " " + ls.y)
p(getstackinfos(0).src + " " + getstackinfos(0).line + " " + getstackinfos(50))
try { assert(1 == 2) } catch (e) { p(e) }
assert(true)
p(compilestring("return 6 * 7")())
try { compilestring("return )", "buf") } catch (e) { p(e) }
p(typeof collectgarbage() + " " + dummy())
var cyc = {}
cyc.self := cyc
cyc = null
p(collectgarbage() > 0)
