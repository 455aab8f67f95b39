// The compiler's view of the VM's constant table, and the bridge from a
// compiled draft to a closure.
#pragma once

#include "lang/Compile.h"
#include "vm/SQVM.h"

#include <vector>

namespace vm {

// Backs ConstantScope with the constant table of `v`'s shared state. Object
// handles it issues stay valid as long as the scope lives; pass `resolve` and
// the scope to SQFunctionProto::fromDraft.
class ConstTableScope : public ConstantScope {
 public:
  explicit ConstTableScope(SQVM* v) : vm_(v) {}
  Found find(const std::string& name, DraftValue& value) override;
  bool findMember(const std::string& table, const std::string& member, DraftValue& value) override;
  void defineValue(const std::string& name, const DraftValue& value) override;
  void defineTable(const std::string& name,
                   const std::vector<std::pair<std::string, DraftValue>>& members) override;

  static Value resolve(void* scope, uint64_t handle);

 private:
  bool toDraft(const Value& v, DraftValue& out);
  SQVM* vm_;
  std::vector<Value> objects_;
};

// Compiles source into a new closure in `out` (no environment). On failure
// answers false with `error` filled; nothing is reported or raised.
bool compileToClosure(SQVM* v, SQLEXREADFUNC read, SQUserPointer user, const char* sourceName,
                      Value& out, CompileError& error);

}  // namespace vm
