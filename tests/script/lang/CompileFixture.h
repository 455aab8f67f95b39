// Compiling from strings and printing drafts, for the compiler's tests.
#pragma once

#include "lang/Compile.h"

#include <map>
#include <string>

// Constants held in plain maps.
class MapConstants : public ConstantScope {
 public:
  Found find(const std::string& name, DraftValue& value) override {
    if (auto t = tables.find(name); t != tables.end()) return Found::Table;
    auto v = values.find(name);
    if (v == values.end()) return Found::None;
    value = v->second;
    return Found::Value;
  }
  bool findMember(const std::string& table, const std::string& member, DraftValue& value) override {
    for (const auto& [key, v] : tables[table])
      if (key == member) {
        value = v;
        return true;
      }
    return false;
  }
  void defineValue(const std::string& name, const DraftValue& value) override {
    tables.erase(name);
    values[name] = value;
  }
  void defineTable(const std::string& name,
                   const std::vector<std::pair<std::string, DraftValue>>& members) override {
    values.erase(name);
    tables[name] = members;
  }

  std::map<std::string, DraftValue> values;
  std::map<std::string, std::vector<std::pair<std::string, DraftValue>>> tables;
};

struct Compiled {
  std::unique_ptr<FunctionDraft> draft;
  CompileError error;
};

Compiled compileText(const std::string& source, bool debugInfo = false,
                     ConstantScope* constants = nullptr, const char* name = "test");

// One instruction per line: "OPNAME a0 a1 a2 a3", with the op's _OP_ prefix
// left off.
std::string listing(const FunctionDraft& f);
std::string describe(const DraftValue& v);
