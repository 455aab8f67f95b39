// A closure stream held in memory that records every call of the host's read
// and write functions, for the tests of how streams are read and written.
#pragma once

#include "squirrel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct Tape {
  std::vector<uint8_t> bytes;
  size_t readAt = 0;
  size_t writeLimit = SIZE_MAX;  // writes that would pass it fail
  std::vector<SQInteger> writeCalls;
  std::vector<SQInteger> readCalls;

  static SQInteger write(SQUserPointer user, SQUserPointer src, SQInteger n) {
    Tape* t = static_cast<Tape*>(user);
    t->writeCalls.push_back(n);
    if (n < 0 || t->bytes.size() + size_t(n) > t->writeLimit) return -1;
    const uint8_t* p = static_cast<const uint8_t*>(src);
    t->bytes.insert(t->bytes.end(), p, p + n);
    return n;
  }

  static SQInteger read(SQUserPointer user, SQUserPointer dst, SQInteger n) {
    Tape* t = static_cast<Tape*>(user);
    t->readCalls.push_back(n);
    if (n <= 0 || t->bytes.size() - t->readAt < size_t(n)) return -1;
    std::memcpy(dst, t->bytes.data() + t->readAt, size_t(n));
    t->readAt += size_t(n);
    return n;
  }

  // Back to the start for another read.
  void rewind() {
    readAt = 0;
    readCalls.clear();
  }

  // Reads that asked for nothing; a reader never needs one.
  long zeroReads() const { return long(std::count(readCalls.begin(), readCalls.end(), 0)); }
};
