// the regexp class: search, match, capture against a table of cases
function span(m) {
  return m == null ? "null" : "{" + m.begin + "," + m.end + "}"
}
function spans(a) {
  if (a == null) return "null"
  var s = ""
  foreach (m in a) s += span(m)
  return s
}

cases := [
  ["abc", "xxabcxx"], ["a*", "bbb"], ["a+", "baaac"], ["^ab", "ab"], ["^ab", "cab"],
  ["ab$", "abab"], ["a.c", "abc"], ["[a-c]+", "xxbcay"], ["[^a-c]+", "abcxyz"],
  ["\\d+", "ab123c"], ["\\w+", "  foo_1 "], ["\\s", "ab c"], ["\\S+", "  ab "],
  ["\\u\\l", "aBcD"], ["\\x+", "zz0fAg"], ["\\p", "ab,c"], ["\\a+", "12ab3"],
  ["\\c", "a\tb"], ["\\D\\W", "1a-"], ["a|b", "xb"], ["ab|cd", "xcd"], ["ab|cd|ef", "--ef"],
  ["a|^b", "cb"], ["a{2}", "aaa"], ["a{2,}", "aaaa"], ["a{1,2}", "aaa"], ["ba{0}", "baa"],
  ["a?b", "ab"], ["a?b", "b"], ["(?:ab)+", "ababx"], ["(a|b)*c", "abac"],
  ["a*a", "aaa"], [".*b", "aabab"], ["a+ab", "aaab"], ["a*b*", "aabb"],
  ["\\bfoo", "foo"], ["foo\\b", "foo bar"], ["o\\B", "foo"],
  ["*a", "x*a"], ["a*?", "aa?"], ["a^", "a^"], ["a\\.b", "a.b"], ["a\\.b", "axb"],
  ["\\n\\t", "x\n\t"], ["[\\d_]+", "ab_12c"], ["[\\]]", "a]"], ["[a-c-]+", "x-ab"],
  ["a*", ""], ["a.", "xa"], ["a[^b]", "xa"], ["[z-a]", "az"],
  ["(a)(b)", "ab"], ["(\\d+)-(\\d+)", "tel 12-345"], ["(a)|(b)", "b"], ["(a)*", "aaa"],
  ["(?:b|(a))(c)", "bc"], ["x(y?)z", "xz"], ["a*(b)", "aab"], ["(a)*(a)", "aaa"], ["(\\w+)@(\\w+)\\.com", "mail joe@example.com"],
]
foreach (c in cases) {
  var r = regexp(c[0])
  print(c[0] + " on \"" + c[1] + "\": " + span(r.search(c[1])) + " " + spans(r.capture(c[1]))
        + " " + r.match(c[1]) + " " + r.subexpcount() + "\n")
}

// start offsets: anchors see the offset as the beginning, offsets stay absolute
r := regexp("^b+")
foreach (start in [0, 1, 2, 3, 4, 5, 6, -1, 100])
  print("start " + start + ": " + span(r.search("abbc", start)) + " " + spans(r.capture("abbc", start)) + "\n")
print(span(regexp("b").search("abcb", 2)) + "\n")

print(typeof r + " " + (r instanceof regexp) + "\n")

errors := ["", "(", "a|", "a\\", "(a", "(?a)", "[", "[abc", "a{1,2", "[]", "[^]", "[a-]", "[a-", "[z-a]",
           "[\\d-z]", "a{1234567890}", "a{x}", "a{1x", "a**", "a)", "\t"]
foreach (p in errors) {
  try { regexp(p); print("compiled " + p + "\n") } catch (e) print("\"" + p + "\": " + e + "\n")
}

function attempt(label, f) {
  try { print(label + ": " + f() + "\n") } catch (e) print(label + ": error " + e + "\n")
}
attempt("pattern type", function() { return regexp(1) })
attempt("search type", function() { return regexp("a").search(1) })
attempt("match count", function() { return regexp("a").match() })
class Other {}
attempt("foreign self", function() { return regexp.search.call(Other(), "a") })
