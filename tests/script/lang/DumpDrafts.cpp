// Prints the drafts the compiler makes of a source file; any second argument
// compiles with debug information.
#include "CompileFixture.h"
#include <cstdio>
#include <fstream>
#include <sstream>
// Prints one draft and recurses into its nested functions, indenting two spaces per depth level.
// Instructions are numbered from 0 so jump offsets can be followed by hand.
static void show(const FunctionDraft& f, int depth) {
  std::string pad(depth * 2, ' ');
  printf("%s-- %s src=%s stack=%d var=%d gen=%d\n", pad.c_str(), describe(f.name).c_str(), describe(f.sourceName).c_str(), f.stackSize, f.varParams, f.generator);
  printf("%sliterals:", pad.c_str()); for (auto& l : f.literals) printf(" %s", describe(l).c_str()); printf("\n");
  printf("%slocals:", pad.c_str()); for (auto& l : f.locals) printf(" %s@%u[%u,%u]", describe(l.name).c_str(), l.position, l.firstInstruction, l.lastInstruction); printf("\n");
  printf("%slines:", pad.c_str()); for (auto& l : f.lines) printf(" %d@%d", l.line, l.instruction); printf("\n");
  printf("%souters:", pad.c_str()); for (auto& o : f.outers) printf(" %d:%s:%s", (int)o.kind, describe(o.source).c_str(), describe(o.name).c_str()); printf("\n");
  printf("%sdefaults:", pad.c_str()); for (auto d : f.defaultParameters) printf(" %d", d); printf("\n");
  // listing() output is split back into lines only so each one can get its index and indent.
  std::istringstream in(listing(f)); std::string line; int n = 0;
  while (std::getline(in, line)) printf("%s%3d %s\n", pad.c_str(), n++, line.c_str());
  for (auto& c : f.functions) show(*c, depth + 1);
}
// Returns 2 when no file is given and 1 when it cannot be read or does not compile. A compile
// failure prints the error's source, line and column; otherwise main ends with 0.
int main(int argc, char** argv) {
  if (argc < 2) { fprintf(stderr, "usage: %s source.nut [debug]\n", argv[0]); return 2; }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) { fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]); return 1; }
  std::stringstream ss; ss << file.rdbuf();
  // Any third argument, whatever its text, turns on debug info.
  Compiled c = compileText(ss.str(), argc > 2);
  if (!c.draft) { printf("%s line = (%d) column = (%d) : error %s\n", c.error.source.c_str(), c.error.line, c.error.column, c.error.message.c_str()); return 1; }
  show(*c.draft, 0);
}
