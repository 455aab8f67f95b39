// format, strip, split
function attempt(label, f) {
  try { print(label + ": [" + f() + "]\n") } catch (e) print(label + ": error " + e + "\n")
}

attempt("ints", function() { return format("%d|%5d|%-5d|%05d|%+d|% d", 42, 42, 42, -42, 5, 5) })
attempt("bases", function() { return format("%x %X %o %#x %u", 255, 255, 8, 255, -1) })
attempt("char", function() { return format("%c%c%c", 83, 113, 33) })
attempt("float as int", function() { return format("%d %i", 3.9, -3.9) })
attempt("int as float", function() { return format("%f %.2f", 2, 7) })
attempt("floats", function() { return format("%.3f %e %g %G %10.4f", 3.14159, 1234.5, 0.1, 1.0e20, -2.5) })
attempt("strings", function() { return format("%s and %s, %.3s|%5s|%-5s|", "a", "b", "abcdef", "ab", "ab") })
attempt("percent", function() { return format("100%% of %d%%", 7) })
attempt("surplus", function() { return format("%d", 1, 2, 3) })
attempt("long", function() { return format("%99d", 1).len() })
attempt("missing", function() { return format("%d %d", 1) })
attempt("missing before checks", function() { return format("%z") })
attempt("string type", function() { return format("%s", 1) })
attempt("integer type", function() { return format("%d", "1") })
attempt("integer from null", function() { return format("%d", null) })
attempt("float type", function() { return format("%f", [1]) })
attempt("width", function() { return format("%123d", 1) })
attempt("precision", function() { return format("%1.123f", 1.0) })
attempt("flags", function() { return format("%---------------------d", 1) })
attempt("conversion", function() { return format("%z", 1) })
attempt("length modifier", function() { return format("%ld", 1) })
attempt("star", function() { return format("%*d", 1, 2) })
attempt("trailing percent", function() { return format("abc%", 1) })
attempt("format type", function() { return format(1) })

attempt("strip", function() { return strip(" \t\n a b \r\v\f") })
attempt("lstrip", function() { return lstrip("  a b  ") })
attempt("rstrip", function() { return rstrip("  a b  ") })
attempt("strip blank", function() { return strip("   ") })
attempt("lstrip blank", function() { return lstrip("   ") })
attempt("rstrip blank", function() { return rstrip("   ") })
attempt("strip empty", function() { return strip("") })
attempt("strip type", function() { return strip(1) })

function show(parts) {
  var s = parts.len() + ":"
  foreach (p in parts) s += " <" + p + ">"
  return s
}
attempt("split", function() { return show(split("a,b;c", ",;")) })
attempt("split runs", function() { return show(split(",,a,,b,,", ",")) })
attempt("split none", function() { return show(split("abc", ",")) })
attempt("split all", function() { return show(split(",,,", ",")) })
attempt("split empty", function() { return show(split("", ",")) })
attempt("split words", function() { return show(split("  the quick\tfox ", " \t")) })
attempt("split no separators", function() { return show(split("abc", "")) })
attempt("split count", function() { return split("abc") })
