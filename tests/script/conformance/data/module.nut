moduleValue := 7
return "module " + (this == getroottable())
