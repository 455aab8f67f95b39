// Checks a function draft that came from outside (a closure stream) before
// the VM gets it: the stream format carries no checks of its own, and the VM
// trusts every operand of the code it runs.
#pragma once

#include "lang/FunctionDraft.h"

#include <string>

// Deepest nesting of prototypes a draft may have (the main function is 0).
constexpr int kMaxDraftNesting = 200;

// Largest stack size of a function: slot operands are bytes.
constexpr int32_t kMaxDraftStackSize = 256;

// True when `main` and every nested draft are safe to run as a script's main
// function: operands inside their function's stack, literal, outer and
// function arrays; jumps inside the function; consistent exception-trap
// depths; names of the right kinds. On failure `why` (if given) says what was
// wrong, for diagnostics.
bool verifyDraft(const FunctionDraft& main, std::string* why = nullptr);
