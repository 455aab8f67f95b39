// Arbitrary bytes through the closure-stream reader and its verifier: no
// input may crash, hang or allocate beyond what it delivers. Whatever loads
// must write back to as many bytes as were read, and read back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stream/ClosureStream.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size, at;
};

SQInteger readInput(SQUserPointer user, SQUserPointer into, SQInteger n) {
  Input* in = static_cast<Input*>(user);
  if (n <= 0) std::abort();  // the reader never asks for nothing
  if (in->size - in->at < size_t(n)) return -1;
  std::memcpy(into, in->data + in->at, size_t(n));
  in->at += size_t(n);
  return n;
}

SQInteger appendOutput(SQUserPointer user, SQUserPointer bytes, SQInteger n) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  out->insert(out->end(), p, p + n);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size, 0};
  std::string error;
  auto draft = readClosureStream(readInput, &in, error);
  if (!draft) {
    if (error.empty()) std::abort();
    return 0;
  }
  std::vector<uint8_t> again;
  if (!writeClosureStream(*draft, appendOutput, &again, error)) std::abort();
  // Only the flags words' unused bits may differ from the input.
  if (again.size() != in.at) std::abort();
  Input second{again.data(), again.size(), 0};
  auto reread = readClosureStream(readInput, &second, error);
  std::vector<uint8_t> third;
  if (!reread || !writeClosureStream(*reread, appendOutput, &third, error) || third != again)
    std::abort();
  return 0;
}
