// an uncaught error prints the report of the standard error handler
function inner(a, b) {
  var local1 = "text"
  var f = 1.5
  return a.missing
}
function outer(x) { var t = [1]; return inner(x, null) }
print("before\n")
outer({})
print("not reached\n")
