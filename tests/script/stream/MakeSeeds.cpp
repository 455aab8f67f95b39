// Writes closure streams of the sample drafts into a folder, as the first
// inputs of the stream reader's fuzz run.
#include <cstdio>
#include <filesystem>
#include <string>

#include "SampleDrafts.h"
#include "stream/ClosureStream.h"

// Write function for the stream writer: answers the count fwrite managed, which is below n when
// the disk or file refuses bytes.
static SQInteger toFile(SQUserPointer file, SQUserPointer bytes, SQInteger n) {
  return SQInteger(std::fwrite(bytes, 1, size_t(n), static_cast<FILE*>(file)));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  // Also makes missing parent folders, and does nothing if the folder already exists.
  std::filesystem::create_directories(argv[1]);
  const std::pair<const char*, std::unique_ptr<FunctionDraft>> seeds[] = {
      {"smallest.cnut", samples::smallest(samples::str("main"))},
      {"every_field.cnut", samples::everyField()},
  };
  for (const auto& [name, draft] : seeds) {
    std::string path = std::string(argv[1]) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::string error;
    // If fopen failed, writing is skipped and ok stays false, so both failures take the same
    // report below.
    bool ok = f && writeClosureStream(*draft, toFile, f, error);
    // Closed whether or not writing succeeded; a failed write leaves its partial file behind.
    if (f) std::fclose(f);
    // The first failing seed ends the run; seeds written before it stay in the folder.
    if (!ok) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
      return 1;
    }
  }
  return 0;
}
