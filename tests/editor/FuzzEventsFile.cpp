// The events files of the snapshot tool and the viewer: any text through the
// parser. A file it takes holds only events it can replay; a file it refuses
// gets a message that names the line.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSeeds.h"
#include "tools/snapshot/EventScript.h"

namespace {

// Every operation, comments, blank and CRLF lines, numbers in every base,
// and lines the parser must refuse.
void writeSeeds() {
    writeFuzzSeed("every-operation",
                  "# a session\n"
                  "mouseMove 10 20\nmouseDown 10 20 1\nmouseUp 12 22 1   # released\n"
                  "mouseWheel 5 5 0 -1.5\nkeyDown 13\nkeyUp 0x0D\ntextInput h\xc3\xa9llo # not a comment\n"
                  "setModifiers 010\ntick\ntick 30\nupdateParams\npaint\nparamAt 200 100\n\n");
    writeFuzzSeed("crlf", "tick 2\r\nmouseDown 1 2 4\r\ntextInput x\r\n");
    writeFuzzSeed("refused", "tick -1\n");
    writeFuzzSeed("too-many", "mouseDown 1 2 3 4\n");
    writeFuzzSeed("not-a-number", "mouseWheel 1 2 nan 1e40\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (fuzzSeedFolder()) writeSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    std::vector<GuiEvent> events;
    std::string error;
    if (!parseEvents(content, events, error)) {
        if (error.rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    for (const GuiEvent& e : events) {
        if (e.line < 1) std::abort();
        if (e.kind == GuiEvent::Kind::Tick && e.value < 0) std::abort();
        if (e.kind == GuiEvent::Kind::MouseWheel && !(std::isfinite(e.dx) && std::isfinite(e.dy))) std::abort();
    }
    return 0;
}
