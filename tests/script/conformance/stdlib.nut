// the standard libraries: string, blob, math, system, io
function p(x) { print(x + "\n") }
p(format("%d|%5.2f|%s|%x|%%|%-4d|%c|%e|%05d|%+d|%X|%o|%g", 42, 3.14159, "str", 255, 7, 65, 12345.678, 42, 3, 255, 8, 0.0001))
foreach (args in [["%d", "x"], ["%s", 1], ["%f", "x"], ["%d"], ["%123d", 1], ["%.123f", 1.0], ["%q", 1]]) {
  var call = [this]
  call.extend(args)
  try { p(format.acall(call)) } catch (e) { p(e) }
}
p("[" + strip(" \t a b \n") + "][" + lstrip("  a ") + "][" + rstrip(" a  ") + "][" + strip("") + "]")
var parts = split("a,,b;c;", ",;")
p(parts.len() + " " + parts[0] + parts[1] + parts[2] + " " + split("", ",").len())
try { split("a", "") } catch (e) { p(e) }
var r = regexp("([a-z]+)@([a-z]+)\\.com")
var m = r.search("mail bob@ex.com now")
p(m.begin + " " + m.end + " " + r.subexpcount() + " " + typeof r)
foreach (c in r.capture("x joe@site.com")) p(c.begin + "-" + c.end)
p(r.match("bob@ex.com") + " " + r.match("bob@ex.com!") + " " + r.search("nothing here"))
p(r.search("a@b.com c@d.com", 3).begin + " " + regexp("^\\d+$").match("12345") + " " + regexp("x*").search(""))
foreach (pat in ["(abc", "[]", "a{x}", "a{1", "[z-a]", "(?x)"]) { try { regexp(pat) } catch (e) { p(e) } }
var b = blob(4)
b[0] = 0x41
b[3] = 0x5A
p(b.len() + " " + b[0] + " " + b[3] + " " + typeof b + " " + b.tell())
b.seek(0, 'e')
b.writen(0x44434241, 'i'); b.writen(-2, 's'); b.writen(1.5, 'f'); b.writen(2.5, 'd'); b.writen(200, 'b')
p(b.len() + " " + b.tell() + " " + b.eos())
b.seek(4)
p(b.readn('i') + " " + b.readn('s') + " " + b.readn('f') + " " + b.readn('d') + " " + b.readn('c'))
try { b.readn('i') } catch (e) { p(e) }
try { b.readn('q') } catch (e) { p(e) }
try { b.seek(0, 'z') } catch (e) { p(e) }
p(b.seek(100) + " " + b.seek(-2, 'e') + " " + b.tell())
b.resize(100); p(b.len())
b.resize(2); p(b.len() + " " + b.tell())
var b2 = blob(0)
b2.writen(0x0102, 'w'); b2.writen(0x03040506, 'i')
b2.swap2(); p(b2[0] + " " + b2[1])
b2.seek(0)
var part = b2.readblob(3)
p(typeof part + " " + part.len() + " " + part[2])
var sum = 0
foreach (i, v in b2) sum += v
p(sum)
try { b2[10] } catch (e) { p(e) }
try { blob(-1) } catch (e) { p(e) }
try { blob.readn.call({}, 'i') } catch (e) { p(e) }
p(swap2(0x1234) + " " + swap2(0xFF80) + " " + swap4(0x11223344) + " " + castf2i(1.0) + " " + casti2f(0x3f800000) + " " + castf2i(swapfloat(casti2f(0x0000803f))))
p(sqrt(16) + " " + floor(2.7) + " " + ceil(2.1) + " " + abs(-3) + " " + fabs(-2.5) + " " + PI + " " + pow(2, 10) + " " + (RAND_MAX > 0))
p(sin(0) + " " + cos(0) + " " + exp(0) + " " + log(1) + " " + log10(100) + " " + atan2(0, 1) + " " + tan(0) + " " + asin(0) + " " + acos(1) + " " + atan(0))
srand(5); var r1 = rand(); srand(5); p(r1 == rand())
try { sqrt("x") } catch (e) { p(e) }
p(typeof time() + " " + typeof clock() + " " + getenv("ZELVANE_UNSET_VAR"))
var d = date(86400 * 365, 'u')
p(d.year + " " + d.month + " " + d.day + " " + d.hour + " " + d.wday + " " + d.yday)
p(system("exit 3") != 0)
var f = file("stdlib_tmp.txt", "wb+")
f.writen(0x41424344, 'i')
p(f.len() + " " + typeof f)
f.seek(0)
p(f.readn('b'))
f = null
rename("stdlib_tmp.txt", "stdlib_tmp2.txt")
try { file("stdlib_tmp.txt", "rb") } catch (e) { p(e) }
remove("stdlib_tmp2.txt")
try { remove("stdlib_tmp2.txt") } catch (e) { p(e) }
try { rename("nope_a", "nope_b") } catch (e) { p(e) }
writeclosuretofile("stdlib_tmp.cnut", function(x) { return "loaded " + x })
p(loadfile("stdlib_tmp.cnut")(5))
remove("stdlib_tmp.cnut")
try { writeclosuretofile("stdlib_tmp.cnut", print) } catch (e) { p(e) }
remove("stdlib_tmp.cnut")
try { loadfile("does_not_exist.nut") } catch (e) { p(e) }
p(dofile("data/module.nut") + " " + moduleValue)
p(typeof stdout + " " + typeof stdin + " " + typeof stderr + " " + typeof stream)
stdout.writen('!', 'b')
stdout.flush()
p("")
