#include "lang/Compile.h"

std::unique_ptr<FunctionDraft> compileScript(SQLEXREADFUNC, SQUserPointer, const char* sourceName,
                                             bool, ConstantScope&, CompileError& error) {
  error.message = "compiler not available";
  error.source = sourceName ? sourceName : "";
  return nullptr;
}
