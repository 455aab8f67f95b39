/*
 * Reads the tool's input files whole and checks that an editor script would load, each refusal
 * leaving a one-line reason in error and answering false. checkEditorScript opens a throwaway
 * Squirrel VM, feeds a compiled script to it through Reader and readBytes or compiles source text
 * with noteCompileError collecting the message, and closes the VM without running anything.
 */
#include "ToolFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "squirrel.h"

bool readToolFile(const std::string& path, const std::string& what, std::string& content, std::string& error) {
    auto fail = [&](const std::string& why) {
        error = why;
        return false;
    };
    const std::string named = what + " " + path;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("cannot read " + named + ": " + std::strerror(errno));
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return fail(named + " is a folder, not a file");
    }
    content.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried, not reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is saved first because close may change it.
            const int reason = errno;
            close(fd);
            return fail("cannot read " + named + ": " + std::strerror(reason));
        }
        if (n == 0) break;
        content.append(buffer, size_t(n));
    }
    close(fd);
    // A file that reads successfully but holds no bytes is still refused, so true always comes
    // with content.
    if (content.empty()) return fail(named + " is empty");
    return true;
}

bool holdsText(const std::string& content) { return content.find('\0') == std::string::npos; }

namespace {

// bytes is a reference: the script string must outlive the sq_readclosure call that reads through
// it.
struct Reader {
    const std::string& bytes;
    size_t at = 0;
};

// Answers -1 at the end of the data or for a negative size; otherwise copies up to size bytes and
// advances at. With 10 bytes left and size 4 it copies 4, leaving 6.
SQInteger readBytes(SQUserPointer state, SQUserPointer destination, SQInteger size) {
    auto* reader = static_cast<Reader*>(state);
    const size_t left = reader->bytes.size() - reader->at;
    if (left == 0 || size < 0) return -1;
    const size_t count = std::min(size_t(size), left);
    std::memcpy(destination, reader->bytes.data() + reader->at, count);
    reader->at += count;
    return SQInteger(count);
}

// The foreign pointer of the checking interpreter is the message to fill.
void noteCompileError(HSQUIRRELVM v, const SQChar* description, const SQChar*, SQInteger line, SQInteger column) {
    // Each call overwrites the message, so the last error the compiler reports is the one kept.
    auto* message = static_cast<std::string*>(sq_getforeignptr(v));
    *message = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + description;
}

std::string lastError(HSQUIRRELVM v) {
    sq_getlasterror(v);
    const SQChar* text = nullptr;
    std::string error = SQ_SUCCEEDED(sq_getstring(v, -1, &text)) && text ? text : "unknown error";
    sq_pop(v, 1);
    return error;
}

}  // namespace

bool checkEditorScript(const std::string& path, const std::string& script, std::string& error) {
    const std::string named = "the script " + path;
    // A compiled script is known only by its first two bytes; anything else must be NUL-free text.
    const bool compiled = script.size() >= 2 && script[0] == '\xFA' && script[1] == '\xFA';
    if (!compiled && !holdsText(script)) {
        error = named + " is binary data, neither source text nor a compiled script";
        return false;
    }
    if (script.size() >= 2 && script[0] == '\xEF' && script[1] == '\xBB') {
        error = named + " starts with a byte-order mark, which the editor does not read";
        return false;
    }
    HSQUIRRELVM v = sq_open(1024);
    if (!v) {
        error = "no memory to check " + named;
        return false;
    }
    std::string why;
    bool loaded;
    if (compiled) {
        Reader reader{script};
        loaded = SQ_SUCCEEDED(sq_readclosure(v, readBytes, &reader));
        if (!loaded) why = named + " is a compiled script this program cannot read: " + lastError(v);
    } else {
        sq_setforeignptr(v, &why);
        sq_setcompilererrorhandler(v, noteCompileError);
        // Raising errors sends them to noteCompileError; when it wrote nothing, the VM's last
        // error is used instead.
        loaded = SQ_SUCCEEDED(sq_compilebuffer(v, script.data(), SQInteger(script.size()), path.c_str(), SQTrue));
        if (!loaded) why = named + " does not compile: " + (why.empty() ? lastError(v) : why);
    }
    // The VM is closed on both paths; the loaded closure is never called.
    sq_close(v);
    if (!loaded) error = why;
    return loaded;
}
