// The five file functions the lexer's `embed` needs, over stdio: the real
// ones live in the standard library, which needs the whole interpreter.
#include "sqstdio.h"

#include <cstdio>

SQFILE sqstd_fopen(const SQChar* name, const SQChar* mode) { return std::fopen(name, mode); }

SQInteger sqstd_fread(SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file) {
  return static_cast<SQInteger>(std::fread(buffer, size, count, static_cast<FILE*>(file)));
}

SQInteger sqstd_fseek(SQFILE file, SQInteger offset, SQInteger origin) {
  int whence = origin == SQ_SEEK_END ? SEEK_END : origin == SQ_SEEK_CUR ? SEEK_CUR : SEEK_SET;
  return std::fseek(static_cast<FILE*>(file), offset, whence);
}

SQInteger sqstd_ftell(SQFILE file) { return static_cast<SQInteger>(std::ftell(static_cast<FILE*>(file))); }

SQInteger sqstd_fclose(SQFILE file) { return std::fclose(static_cast<FILE*>(file)); }
