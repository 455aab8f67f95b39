// Closure streams held in memory, for the tests and fuzz targets that write
// and read them through the host's read and write functions.
#pragma once

#include "squirrel.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace memstream {

// Write function: appends to the std::vector<uint8_t> behind `user`.
inline SQInteger toBytes(SQUserPointer user, SQUserPointer data, SQInteger n) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + n);
  return n;
}

// Where a read function stands in bytes held elsewhere.
struct Cursor {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
};

// Read function over a Cursor: all `n` bytes, or a failure.
inline SQInteger fromBytes(SQUserPointer user, SQUserPointer data, SQInteger n) {
  auto* in = static_cast<Cursor*>(user);
  if (n <= 0 || in->bytes.size() - in->at < size_t(n)) return -1;
  std::memcpy(data, in->bytes.data() + in->at, size_t(n));
  in->at += size_t(n);
  return n;
}

}  // namespace memstream
