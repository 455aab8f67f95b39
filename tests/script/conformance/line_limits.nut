// line numbers set by a directive wrap at the integer limits
#line 2147483647 "edge"
function f() {}
print(f.getinfos().src + " " + getstackinfos(1).line + "\n")
