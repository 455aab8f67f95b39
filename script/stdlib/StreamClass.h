// The stream base class that blob and file scripts objects share, and the
// registration of the classes derived from it.
#pragma once

#include "sqstdio.h"

#include <cstdint>

namespace sqstd {

constexpr std::uintptr_t kStreamTypeTag = SQSTD_STREAM_TYPE_TAG;
constexpr std::uintptr_t kFileTypeTag = SQSTD_STREAM_TYPE_TAG | 0x00000001;
constexpr std::uintptr_t kBlobTypeTag = SQSTD_STREAM_TYPE_TAG | 0x00000002;

inline SQUserPointer tagPointer(std::uintptr_t tag) { return reinterpret_cast<SQUserPointer>(tag); }

// Creates the class `name`, derived from the stream class, with the given
// type tag and methods; stores it in the registry under registryKey and in
// the table on top of the stack, together with the library's globals. The
// stream class itself is made once and put into the root table.
SQRESULT declareStreamClass(HSQUIRRELVM v, const SQChar *name, std::uintptr_t tag,
                            const SQChar *registryKey, const SQRegFunction *methods,
                            const SQRegFunction *globals);

// Calls the class stored under registryKey with the root table as this and
// the nargs values on top of the stack as arguments; those are replaced by
// the new instance. On failure the stack is as before the arguments were
// pushed and the error is set.
SQRESULT constructRegistered(HSQUIRRELVM v, const SQChar *registryKey, SQInteger nargs);

} // namespace sqstd

