// the blob class and the stream methods it inherits
function attempt(label, f) {
  try { print(label + ": " + f() + "\n") } catch (e) print(label + ": error " + e + "\n")
}

b := blob(4)
print(typeof b + " " + (b instanceof blob) + " " + (b instanceof stream) + "\n")
print("len " + b.len() + " tell " + b.tell() + " eos " + b.eos() + " flush " + b.flush() + "\n")
foreach (i, x in b) print(i + "=" + x + " ")
print("\n")
attempt("default size", function() { return blob().len() })
attempt("negative size", function() { return blob(-1) })
attempt("float size", function() { return blob(2.9).len() })

// indexing: the low 8 bits are stored, the assignment yields the value
print((b[1] = 0x1FF) + " " + b[1] + "\n")
attempt("get -1", function() { return b[-1] })
attempt("get len", function() { return b[4] })
attempt("set len", function() { b[4] = 1 })

// writing past the end lengthens the blob
b.seek(0, 'e')
b.writen(0x01020304, 'i')
print("len " + b.len() + " tell " + b.tell() + " eos " + b.eos() + "\n")
b.seek(4)
print(format("%08x", b.readn('i')) + " eos " + b.eos() + "\n")
b.seek(4)
print(b.readn('b') + " " + b.readn('c') + " " + b.readn('w') + "\n")

// every number format, written then read back
w := blob()
w.writen(-2, 'c'); w.writen(200, 'b'); w.writen(-3, 's'); w.writen(65535, 'w')
w.writen(-4, 'i'); w.writen(7, 'l'); w.writen(1.5, 'f'); w.writen(0.25, 'd')
print("written " + w.len() + "\n")
w.seek(0)
foreach (f in ['c', 'b', 's', 'w', 'i', 'l', 'f', 'd']) print(w.readn(f) + " ")
print("\n")
attempt("read at end", function() { return w.readn('i') })
attempt("read format", function() { return w.readn('q') })
attempt("write format", function() { return w.writen(1, 'q') })

// seek origins and refused positions
attempt("seek b", function() { return w.seek(2, 'b') + "/" + w.tell() })
attempt("seek c", function() { return w.seek(3, 'c') + "/" + w.tell() })
attempt("seek e", function() { return w.seek(-1, 'e') + "/" + w.tell() })
attempt("seek past end", function() { return w.seek(1, 'e') + "/" + w.tell() })
attempt("seek before start", function() { return w.seek(-1) + "/" + w.tell() })
attempt("seek origin", function() { return w.seek(0, 'x') })

// blobs read from and written into streams
w.seek(0)
part := w.readblob(3)
print(typeof part + " " + part.len() + " " + part[0] + " " + part[1] + " tell " + w.tell() + "\n")
attempt("readblob clipped", function() { return w.readblob(1000).len() })
attempt("readblob at end", function() { return w.readblob(4) })
dst := blob()
attempt("writeblob", function() { return dst.writeblob(part) + "/" + dst.len() })
class NotAStream {}
attempt("writeblob non-blob", function() { return dst.writeblob(NotAStream()) })

// resize changes the capacity; it only ever shortens the length
r := blob(8)
r.seek(6)
r.resize(3)
print("shrunk " + r.len() + " tell " + r.tell() + "\n")
r.resize(16)
print("grown " + r.len() + "\n")
attempt("resize negative", function() { return r.resize(-1) })

// byte swaps in place; a trailing odd part stays
s := blob()
foreach (x in [1, 2, 3, 4, 5]) s.writen(x, 'b')
s.swap2()
foreach (x in s) print(x + " ")
print("\n")
s.swap4()
foreach (x in s) print(x + " ")
print("\n")

// clones are independent copies
c := clone s
c[0] = 99
print(s[0] + " " + c[0] + " " + c.len() + "\n")

// iterating an empty blob
attempt("foreach empty", function() { foreach (x in blob()) print(x); return "done" })

// stream methods on other instances
attempt("foreign self", function() { return blob.len.call(NotAStream()) })

// the number helpers
print(format("%x %x %x", swap2(0x1234), swap2(0xFF80), swap4(0x11223344)) + "\n")
print(castf2i(1.0) + " " + casti2f(1065353216) + " " + castf2i(swapfloat(casti2f(0x0000803F))) + "\n")
attempt("swap2 string", function() { return swap2("x") })
