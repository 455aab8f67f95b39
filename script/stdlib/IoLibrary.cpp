// Files for scripts: the C file layer, the file class, loading and running
// scripts from source or compiled closure streams.
#include "sqstdio.h"

#include "LibraryTables.h"
#include "StreamClass.h"

#include <cstdio>

extern "C" {

// Returns null when fopen fails; every caller here checks for that before using or wrapping the
// handle.
SQFILE sqstd_fopen(const SQChar *filename, const SQChar *mode)
{
    return std::fopen(filename, mode);
}

SQInteger sqstd_fread(SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file)
{
    // A size or count of zero or less returns 0 before reaching fread, where a negative value
    // converted to size_t would request an enormous transfer.
    if (size <= 0 || count <= 0)
        return 0;
    return static_cast<SQInteger>(std::fread(buffer, size, count, static_cast<FILE *>(file)));
}

SQInteger sqstd_fwrite(const SQUserPointer buffer, SQInteger size, SQInteger count, SQFILE file)
{
    // Same guard as sqstd_fread.
    if (size <= 0 || count <= 0)
        return 0;
    return static_cast<SQInteger>(std::fwrite(buffer, size, count, static_cast<FILE *>(file)));
}

SQInteger sqstd_fseek(SQFILE file, SQInteger offset, SQInteger origin)
{
    // Maps the library's origin constants onto C's. An unknown origin returns -1 without moving
    // the file.
    int whence;
    switch (origin) {
    case SQ_SEEK_SET: whence = SEEK_SET; break;
    case SQ_SEEK_CUR: whence = SEEK_CUR; break;
    case SQ_SEEK_END: whence = SEEK_END; break;
    default: return -1;
    }
    return std::fseek(static_cast<FILE *>(file), offset, whence);
}

SQInteger sqstd_ftell(SQFILE file)
{
    return static_cast<SQInteger>(std::ftell(static_cast<FILE *>(file)));
}

SQInteger sqstd_fflush(SQFILE file)
{
    return std::fflush(static_cast<FILE *>(file));
}

SQInteger sqstd_fclose(SQFILE file)
{
    return std::fclose(static_cast<FILE *>(file));
}

SQInteger sqstd_feof(SQFILE file)
{
    return std::feof(static_cast<FILE *>(file));
}

} // extern "C"

namespace {

// A stream over one SQFILE. The owns flag decides whether destruction closes the handle, so
// wrapped standard files stay open.
class File final : public SQStream {
public:
    File(SQFILE handle, bool owns) : handle(handle), owns(owns) {}
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    ~File() override
    {
        if (handle && owns)
            sqstd_fclose(handle);
    }

    SQFILE file() const { return handle; }

    SQInteger Read(void *buffer, SQInteger size) override
    {
        // Reads size items of one byte each, so the result is a byte count rather than 0 or 1.
        return sqstd_fread(buffer, 1, size, handle);
    }
    SQInteger Write(void *buffer, SQInteger size) override
    {
        return sqstd_fwrite(buffer, 1, size, handle);
    }
    SQInteger Flush() override { return sqstd_fflush(handle); }
    SQInteger Tell() override { return sqstd_ftell(handle); }
    SQInteger Len() override
    {
        // Finds the length by seeking to the end and back, restoring the earlier position.
        // Example: at offset 10 of a 50-byte file it returns 50 and leaves the file at 10.
        const SQInteger here = Tell();
        sqstd_fseek(handle, 0, SQ_SEEK_END);
        const SQInteger end = Tell();
        sqstd_fseek(handle, here, SQ_SEEK_SET);
        return end;
    }
    SQInteger Seek(SQInteger offset, SQInteger origin) override
    {
        return sqstd_fseek(handle, offset, origin);
    }
    bool IsValid() override { return handle != nullptr; }
    // Compares the position with the length, which costs two seeks per call through Len.
    bool EOS() override { return Tell() == Len(); }

private:
    SQFILE handle;
    bool owns;
};

// Release hook of file instances: deleting the File closes the handle when it owns it.
SQInteger releaseFile(SQUserPointer p, SQInteger)
{
    delete static_cast<File *>(p);
    return 1;
}

// file(name, mode) opens a file; file(userpointer, owns) wraps a C FILE that
// is closed with the object unless owns is null.
SQInteger constructFile(HSQUIRRELVM v)
{
    SQFILE handle = nullptr;
    bool owns = true;
    // Two strings open the file by name, and the object owns the handle it opened.
    if (sq_gettype(v, 2) == OT_STRING && sq_gettype(v, 3) == OT_STRING) {
        const SQChar *name, *mode;
        sq_getstring(v, 2, &name);
        sq_getstring(v, 3, &mode);
        handle = sqstd_fopen(name, mode);
        if (!handle)
            return sq_throwerror(v, "cannot open file");
    } else if (sq_gettype(v, 2) == OT_USERPOINTER) {
        // Any non-null second argument means ownership; sqstd_createfile passes 1 or null here.
        owns = sq_gettype(v, 3) != OT_NULL;
        sq_getuserpointer(v, 2, &handle);
    } else {
        return sq_throwerror(v, "wrong parameter");
    }
    File *file = new File(handle, owns);
    // No release hook is attached yet, so the File is deleted here on failure; with owns set, that
    // also closes the handle.
    if (SQ_FAILED(sq_setinstanceup(v, 1, file))) {
        delete file;
        return sq_throwerror(v, "cannot create blob with negative size");
    }
    sq_setreleasehook(v, 1, releaseFile);
    return 0;
}

SQInteger fileTypeName(HSQUIRRELVM v)
{
    sq_pushstring(v, "file", -1);
    return 1;
}

// Source text decoders for the lexer; each answers 0 at the end.
SQInteger feedBytes(SQUserPointer file)
{
    unsigned char c;
    // A zero byte in the file and the end of the file both return 0, so a zero byte also ends the
    // text.
    return sqstd_fread(&c, 1, 1, file) == 1 ? c : 0;
}

SQInteger feedUtf8(SQUserPointer file)
{
    unsigned char c;
    if (sqstd_fread(&c, 1, 1, file) != 1)
        return 0;
    // The lead byte's pattern sets how many continuation bytes follow and which of its low bits
    // start the code point.
    if (c < 0x80)
        return c;
    int extra;
    SQInteger code;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        code = c & 0x0F;
    } else if ((c & 0xF0) == 0xF0) {
        extra = 3;
        code = c & 0x07;
    } else {
        return 0;  // a continuation byte cannot start a character
    }
    // Each continuation byte adds its low six bits. Example: C3 A9 gives 0x03, then (0x03 << 6) |
    // 0x29 = 0xE9. A file ending mid-sequence returns 0.
    while (extra-- > 0) {
        if (sqstd_fread(&c, 1, 1, file) != 1)
            return 0;
        code = (code << 6) | (c & 0x3F);
    }
    return code;
}

SQInteger feedUtf16(SQUserPointer file, bool bigEndian)
{
    unsigned char b[2] = {0, 0};
    if (sqstd_fread(b, 1, 2, file) < 1)
        return 0;
    // Joins two bytes in the order the byte order mark announced. Example: bytes 41 00 give 0x0041
    // little-endian and 0x4100 big-endian.
    return bigEndian ? (b[0] << 8) | b[1] : (b[1] << 8) | b[0];
}

SQInteger feedUtf16LE(SQUserPointer file) { return feedUtf16(file, false); }
SQInteger feedUtf16BE(SQUserPointer file) { return feedUtf16(file, true); }

SQInteger readFile(SQUserPointer file, SQUserPointer buffer, SQInteger size)
{
    const SQInteger n = sqstd_fread(buffer, 1, size, file);
    // A read of zero bytes is reported as -1 rather than 0.
    return n != 0 ? n : -1;
}

SQInteger writeFile(SQUserPointer file, SQUserPointer buffer, SQInteger size)
{
    return sqstd_fwrite(buffer, 1, size, file);
}

// The file at index 2 and the optional printerror flag at index 3.
void fileArguments(HSQUIRRELVM v, const SQChar **name, SQBool *printerror)
{
    sq_getstring(v, 2, name);
    *printerror = SQFalse;
    if (sq_gettop(v) >= 3)
        sq_getbool(v, 3, printerror);
}

SQInteger compileScriptFile(HSQUIRRELVM v)
{
    const SQChar *name;
    SQBool printerror;
    fileArguments(v, &name, &printerror);
    // On success the compiled closure is left on the stack as the return value.
    return SQ_SUCCEEDED(sqstd_loadfile(v, name, printerror)) ? 1 : SQ_ERROR;
}

SQInteger runScriptFile(HSQUIRRELVM v)
{
    const SQChar *name;
    SQBool printerror;
    fileArguments(v, &name, &printerror);
    sq_push(v, 1);  // the script runs with the caller's this
    // sqstd_dofile takes that copy as this and leaves the script's return value on top, and that
    // value is what this function returns.
    return SQ_SUCCEEDED(sqstd_dofile(v, name, SQTrue, printerror)) ? 1 : SQ_ERROR;
}

SQInteger saveClosureFile(HSQUIRRELVM v)
{
    const SQChar *name;
    sq_getstring(v, 2, &name);
    // With the '.sc' mask the closure is argument 3, the top of the stack, which is where
    // sq_writeclosure reads it.
    return SQ_SUCCEEDED(sqstd_writeclosuretofile(v, name)) ? 1 : SQ_ERROR;
}

// 'x' requires this to be an instance. The count includes this, so the constructor takes exactly
// two arguments.
const SQRegFunction kFileMethods[] = {
    {"constructor", constructFile, 3, "x"},
    {"_typeof", fileTypeName, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

// -2 means at least two parameters counting this, so printerror may be omitted; '.sb' accepts any
// this, then a string and a bool.
const SQRegFunction kIoFunctions[] = {
    {"loadfile", compileScriptFile, -2, ".sb"},
    {"dofile", runScriptFile, -2, ".sb"},
    {"writeclosuretofile", saveClosureFile, 3, ".sc"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

extern "C" {

SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool own)
{
    // The pointer and the ownership flag are pushed as the two constructor arguments, matching the
    // userpointer form of constructFile.
    sq_pushuserpointer(v, file);
    if (own)
        sq_pushinteger(v, 1);
    else
        sq_pushnull(v);
    return sqstd::constructRegistered(v, "std_file", 2);
}

SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE *file)
{
    SQUserPointer p = nullptr;
    // The tag check rejects instances of other classes, and a null pointer means no File was
    // attached. The handle is returned without passing ownership.
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, sqstd::tagPointer(sqstd::kFileTypeTag))) || !p)
        return sq_throwerror(v, "not a file");
    *file = static_cast<File *>(p)->file();
    return SQ_OK;
}

// The first bytes tell a closure stream (its tag) from source text, which may
// start with a UTF-16 or UTF-8 byte order mark.
SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar *filename, SQBool printerror)
{
    // Binary mode keeps the first bytes exactly as stored for the tag and mark checks.
    SQFILE file = sqstd_fopen(filename, "rb");
    if (!file)
        return sq_throwerror(v, "cannot open the file");
    unsigned char head[2] = {0, 0};
    if (sqstd_fread(head, 1, 2, file) != 2)
        head[0] = head[1] = 0;  // too short for a mark: plain text
    SQLEXREADFUNC feed = feedBytes;
    // The two bytes form a little-endian 16-bit value, which is compared with the closure stream
    // tag.
    const unsigned tag = head[0] | (head[1] << 8);
    SQRESULT result;
    if (tag == SQ_BYTECODE_STREAM_TAG) {
        // Rewinds so that the closure reader starts at the tag.
        sqstd_fseek(file, 0, SQ_SEEK_SET);
        result = sq_readclosure(v, readFile, file);
    } else {
        bool rewind = false;
        // The two-byte read has already consumed a UTF-16 mark, so the lexer starts after it.
        if (head[0] == 0xFF && head[1] == 0xFE) {
            feed = feedUtf16LE;
        } else if (head[0] == 0xFE && head[1] == 0xFF) {
            feed = feedUtf16BE;
        } else if (head[0] == 0xEF && head[1] == 0xBB) {
            // A UTF-8 mark needs the third byte BF. The file is closed before each error return.
            unsigned char third;
            if (sqstd_fread(&third, 1, 1, file) != 1) {
                sqstd_fclose(file);
                return sq_throwerror(v, "io error");
            }
            if (third != 0xBF) {
                sqstd_fclose(file);
                return sq_throwerror(v, "Unrecognozed ecoding");
            }
            feed = feedUtf8;
        } else {
            // With no mark, the two bytes belong to the text. Example: a file beginning with "pr"
            // is rewound and fed byte by byte.
            rewind = true;
        }
        if (rewind)
            sqstd_fseek(file, 0, SQ_SEEK_SET);
        result = sq_compile(v, feed, file, filename, printerror);
    }
    // Reached on every path that opened the file; a compiled closure, if any, stays on the stack.
    sqstd_fclose(file);
    return SQ_SUCCEEDED(result) ? SQ_OK : SQ_ERROR;
}

// Expects the value to use as this on top of the stack.
SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar *filename, SQBool retval, SQBool printerror)
{
    if (SQ_FAILED(sqstd_loadfile(v, filename, printerror)))
        return SQ_ERROR;
    // The stack is now this, then the closure. This copy of this is the single call argument.
    sq_push(v, -2);
    // With retval set, sq_call pushes the result above the closure. On failure only the closure is
    // popped, leaving this.
    if (SQ_FAILED(sq_call(v, 1, retval, SQTrue))) {
        sq_pop(v, 1);
        return SQ_ERROR;
    }
    sq_remove(v, retval ? -2 : -1);  // the closure
    return SQ_OK;
}

SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar *filename)
{
    // "wb+" creates the file or truncates an existing one.
    SQFILE file = sqstd_fopen(filename, "wb+");
    if (!file)
        return sq_throwerror(v, "cannot open the file");
    // Writes the closure on top of the stack; the file is closed whatever the result.
    const SQRESULT result = sq_writeclosure(v, writeFile, file);
    sqstd_fclose(file);
    return SQ_SUCCEEDED(result) ? SQ_OK : SQ_ERROR;
}

SQRESULT sqstd_register_iolib(HSQUIRRELVM v)
{
    // top is the index of the library table. The standard files become its slots, and the stack is
    // cut back to top at the end.
    const SQInteger top = sq_gettop(v);
    if (SQ_FAILED(sqstd::declareStreamClass(v, "file", sqstd::kFileTypeTag, "std_file", kFileMethods,
                                            kIoFunctions)))
        return SQ_ERROR;
    static const struct {
        const char *name;
        FILE *file;
    } kStandardFiles[] = {{"stdout", stdout}, {"stdin", stdin}, {"stderr", stderr}};
    for (const auto &f : kStandardFiles) {
        sq_pushstring(v, f.name, -1);
        // The standard streams are wrapped without ownership, so releasing these objects never
        // closes the process's stdout, stdin or stderr.
        if (SQ_SUCCEEDED(sqstd_createfile(v, f.file, SQFalse)))
            sq_newslot(v, top, SQFalse);
        else
            sq_pop(v, 1);
    }
    sq_settop(v, top);
    return SQ_OK;
}

} // extern "C"
