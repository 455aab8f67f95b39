// the system library (file removal and renaming are tested through the API)
function attempt(label, f) {
  try { print(label + ": " + f() + "\n") } catch (e) print(label + ": error " + e + "\n")
}

print("getenv " + typeof getenv("PATH") + " " + getenv("SCRIPTLIB_SURELY_UNSET_VARIABLE") + "\n")
print("system " + system("exit 0") + " " + (system("exit 3") != 0) + "\n")
print("clock " + typeof clock() + " " + (clock() >= 0) + "\n")
print("time " + typeof time() + " " + (time() > 1500000000) + "\n")

function showDate(d) {
  return d.year + "-" + d.month + "-" + d.day + " " + d.hour + ":" + d.min + ":" + d.sec
         + " wday " + d.wday + " yday " + d.yday
}
print("epoch " + showDate(date(0, 'u')) + "\n")
print("utc " + showDate(date(1234567890, 'u')) + "\n")
print("leap " + showDate(date(951825600, 'u')) + "\n")
var now = date()
print("now " + typeof now + " " + (now.year >= 2024) + "\n")
var local = date(1234567890)
print("local " + (local.min == 31 || local.min == 1) + " " + (local.sec == 30) + "\n")

attempt("getenv type", function() { return getenv(1) })
attempt("system type", function() { return system(null) })
attempt("date type", function() { return date("x") })
attempt("remove missing", function() { return remove("/nonexistent/scriptlib/file") })
attempt("rename missing", function() { return rename("/nonexistent/scriptlib/a", "/nonexistent/scriptlib/b") })
attempt("rename count", function() { return rename("a") })
