var ok = 1
#line 10 "panel"
var a = 2
var b = )
