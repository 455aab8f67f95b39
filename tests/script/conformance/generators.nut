// generators and threads
function p(x) { print(x + "\n") }
function count(n) { for (var i = 0; i < n; i++) yield i * 10; return "end" }
var g = count(3)
p(g.getstatus() + " " + resume g + " " + resume g + " " + resume g + " " + resume g + " " + g.getstatus())
try { resume g } catch (e) { p(e) }
var s = ""
foreach (i, v in count(4)) s += i + ":" + v + " "
p(s)
function withtry() { try { yield 1; throw "inside" } catch (e) { yield "caught " + e } yield 3 }
s = ""
foreach (v in withtry()) s += v + ";"
p(s)
function selfresume() { yield resume gg }
gg := selfresume()
try { resume gg } catch (e) { p(e) }
try { resume 5 } catch (e) { p(e) }
function va(...) { yield vargc; yield vargv[1] }
var gv = va("a", "b")
p(resume gv + " " + resume gv)
var th = newthread(function(a, b) { var x = suspend(a + b); var y = suspend(x + "!"); return y * 2 })
p(th.getstatus() + " " + th.call(1, 2) + " " + th.getstatus())
p(th.wakeup("w") + " " + th.wakeup(21) + " " + th.getstatus())
try { th.wakeup() } catch (e) { p(e) }
var th2 = newthread(function() { suspend() ; return "second" })
p(typeof th2.call() + " " + th2.wakeup())
// an error escaping call is only raised in the caller; one escaping wakeup is
// reported through the error handler first
var th3 = newthread(function() { throw "thread error" })
try { th3.call() } catch (e) { p(e) }
var th4 = newthread(function() { var t = [1].map })
try { th4.call() } catch (e) { p(e) }
var th5 = newthread(function() { suspend(); throw "woken error" })
th5.call()
try { th5.wakeup() } catch (e) { p(e) }
