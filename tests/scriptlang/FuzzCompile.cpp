// Compiles arbitrary bytes: any input must end in a draft or an error.
#include "CompileFixture.h"
#include "sqstdio.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The fuzzer never reads files through `embed`.
SQFILE sqstd_fopen(const SQChar*, const SQChar*) { return nullptr; }
SQInteger sqstd_fread(SQUserPointer, SQInteger, SQInteger, SQFILE) { return 0; }
SQInteger sqstd_fseek(SQFILE, SQInteger, SQInteger) { return -1; }
SQInteger sqstd_ftell(SQFILE) { return -1; }
SQInteger sqstd_fclose(SQFILE) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MapConstants constants;
  Compiled out = compileText(std::string(reinterpret_cast<const char*>(data), size), size % 2 == 1,
                             &constants);
  if (!out.draft && out.error.message.empty()) __builtin_trap();
  return 0;
}
