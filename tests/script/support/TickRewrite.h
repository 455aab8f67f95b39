// The rewrite behind the fuzz runs' budget (FuzzBudget.h): before the first
// instruction of every function and before every jump that can go backwards,
// three instructions call the root table's slot `tickName` with the root table
// as `this`. Two stack slots are added to each function for that call.
#pragma once

#include "lang/FunctionDraft.h"

// False when a function has no room left for the two slots.
bool addTicks(FunctionDraft& draft, const char* tickName);
