// The compiler's entry point: source text in, a FunctionDraft out.
#pragma once

#include "FunctionDraft.h"
#include "squirrel.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The VM-wide constant table as the compiler sees it. Constants and enums
// declared by a script go in while it compiles and stay for later
// compilations; the VM backs this with its constant table.
class ConstantScope {
 public:
  enum class Found { None, Value, Table };

  virtual ~ConstantScope() = default;

  // A scalar constant fills `value`; an enum (any table) answers Table.
  // Values of other types come back as DraftValue::Kind::Object handles,
  // which stay valid until the compilation ends.
  virtual Found find(const std::string& name, DraftValue& value) = 0;
  // A member of a table constant; false when the member is missing.
  virtual bool findMember(const std::string& table, const std::string& member,
                          DraftValue& value) = 0;
  virtual void defineValue(const std::string& name, const DraftValue& value) = 0;
  // Creates (or replaces) a table constant holding `members` in this order.
  virtual void defineTable(const std::string& name,
                           const std::vector<std::pair<std::string, DraftValue>>& members) = 0;
};

struct CompileError {
  std::string message;
  std::string source;  // the source name current when the error was found
  int32_t line = 0;
  int32_t column = 0;
};

// Compiles a whole script read through `read`. Returns the main function's
// draft (named "main"), or null with `error` filled. `debugInfo` emits the
// LINE instructions that drive the debug hook.
std::unique_ptr<FunctionDraft> compileScript(SQLEXREADFUNC read, SQUserPointer user,
                                             const char* sourceName, bool debugInfo,
                                             ConstantScope& constants, CompileError& error);
