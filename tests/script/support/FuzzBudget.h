// Running untrusted scripts in a fuzz run without hanging.
//
// The interpreter has no instruction budget of its own, so the closures a
// fuzz input makes are rewritten before they run: every function entry and
// every backward jump first calls a counting native through the root table.
// Once the budget is spent that native throws at each of those points, so
// code only moves forward and every run ends. The rewrite goes through the
// closure stream (the public sq_writeclosure / sq_readclosure and the stream's
// own draft reader), so it asks nothing of the VM beyond its API.
#pragma once

#include <string>

#include "squirrel.h"

namespace fuzzbudget {

// Sets up a fresh VM for a fuzz run: output muted, the counting native and
// the guards on natives that would build huge objects or compile code that
// runs outside the budget.
void prepare(HSQUIRRELVM v, int ticks);

// Replaces the closure on top of the stack by its budgeted copy. False (the
// stack unchanged) when the closure cannot be rewritten.
bool budgetTop(HSQUIRRELVM v);

// Calls the closure on top with the root table as `this`, then pops it.
void runTop(HSQUIRRELVM v);

// True once the budget of the last prepare is spent.
bool spent();

// Registers the standard libraries in the root table, as the editor does:
// blob, io, system, math and string (with regular expressions).
void registerLibraries(HSQUIRRELVM v);

// Confines the standard libraries in the root table to a fuzz run. Every
// file name a script hands to file, loadfile, dofile, writeclosuretofile,
// remove or rename becomes a name inside folder; what loadfile and dofile
// compile is budgeted; system() and exit() are gone, and so are the
// standard streams; blobs and stream reads are bounded in size.
void confineLibraries(HSQUIRRELVM v, const std::string& folder);

// A new empty folder for a fuzz run's files, removed when the process ends.
std::string scratchFolder(const char* name);

}  // namespace fuzzbudget
