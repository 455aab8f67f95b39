// "embed" file literals become userdata constants holding the file's bytes
function load() { return embed "data/bytes.bin" }
var a = load()
var b = load()
print(typeof a + " " + (a == b) + "\n")
var c = embed @"data/bytes.bin"
print((a == c) + "\n")
var e = embed "data/empty.bin"
print(typeof e + "\n")
var errors = ["var x = embed \"data/missing.bin\"", "var x = embed foo", "var x = embed 'a'", "var x = embed"]
foreach (src in errors) {
  try { compilestring(src); print("compiled\n") } catch (e) { print(e + "\n") }
}
var t = { img = embed "data/bytes.bin" }
print(typeof t.img + "\n")
