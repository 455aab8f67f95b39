// Function drafts for the closure-stream tests and fuzz seeds: a smallest
// function, and one that fills every field of the format.
#pragma once

#include "lang/FunctionDraft.h"

#include <memory>
#include <string>

namespace samples {

inline Instruction op(uint8_t code, uint8_t a0 = 0, int32_t a1 = 0, uint8_t a2 = 0, uint8_t a3 = 0) {
  Instruction i;
  i.op = code;
  i.arg0 = a0;
  i.arg1 = a1;
  i.arg2 = a2;
  i.arg3 = a3;
  return i;
}

inline DraftValue str(const std::string& s) { return DraftValue::ofString(s); }

// `function() {}`: one parameter, one line record, RETURN null.
inline std::unique_ptr<FunctionDraft> smallest(DraftValue name = DraftValue::null()) {
  auto f = std::make_unique<FunctionDraft>();
  f->sourceName = str("t");
  f->name = std::move(name);
  f->parameters = {str("this")};
  f->lines = {{1, 0}};
  f->instructions = {op(_OP_RETURN, 0xFF)};
  f->stackSize = 1;
  return f;
}

// A main function with every kind of literal (empty string and userdata,
// bytes with zeros), locals, several line records, traps, and nested
// functions carrying outer values of each kind, default parameters and the
// four flag combinations (main 0, varargs 1, generator 2, both 3).
inline std::unique_ptr<FunctionDraft> everyField() {
  auto main = std::make_unique<FunctionDraft>();
  main->sourceName = str("rich.nut");
  main->name = str("main");
  main->literals = {DraftValue::null(),
                    DraftValue::ofInteger(-7),
                    DraftValue::ofFloat(1.5f),
                    str(""),
                    str(std::string("a\0b", 3)),
                    DraftValue::ofUserdata(""),
                    DraftValue::ofUserdata(std::string("\0\xFFPNG\x80", 6))};
  main->parameters = {str("this")};
  main->locals = {{str("x"), 1, 2, 9}, {str("this"), 0, 0, 9}};
  main->lines = {{1, 0}, {3, 2}, {7, 6}};
  main->instructions = {
      op(_OP_LOAD, 1, 2),          op(_OP_CLOSURE, 2, 0),     op(_OP_CLOSURE, 3, 1),
      op(_OP_PUSHTRAP, 4, 2),      op(_OP_POPTRAP, 1),        op(_OP_JMP, 0, 0),
      op(_OP_LOADNULLS, 4, 2),     op(_OP_CLOSURE, 5, 2),     op(_OP_RETURN, 1, 1),
  };
  main->stackSize = 6;

  auto varargs = smallest(str("va"));
  varargs->varParams = true;
  varargs->parameters = {str("this"), str("a")};
  varargs->stackSize = 4;
  varargs->outers = {{OuterKind::Local, DraftValue::ofInteger(1), str("x")},
                     {OuterKind::Symbol, str("print"), str("print")}};
  varargs->instructions = {op(_OP_LOADFREEVAR, 3, 1), op(_OP_VARGC, 2), op(_OP_RETURN, 1, 3)};

  auto generator = smallest();
  generator->generator = true;
  generator->parameters = {str("this"), str("a"), str("b")};
  generator->defaultParameters = {4, 5};
  generator->stackSize = 3;
  generator->instructions = {op(_OP_YIELD, 1, 1), op(_OP_RETURN, 0xFF)};

  auto both = smallest(str("both"));
  both->varParams = true;
  both->generator = true;
  both->outers = {{OuterKind::Local, DraftValue::ofInteger(0), str("k")}};
  both->stackSize = 2;
  both->instructions = {op(_OP_CLOSURE, 1, 0), op(_OP_YIELD, 1, 1), op(_OP_RETURN, 0xFF)};
  auto inner = smallest(str("inner"));
  inner->outers = {{OuterKind::Outer, DraftValue::ofInteger(0), str("k")}};
  both->functions.push_back(std::move(inner));

  main->functions.push_back(std::move(varargs));
  main->functions.push_back(std::move(generator));
  main->functions.push_back(std::move(both));
  return main;
}

}  // namespace samples
