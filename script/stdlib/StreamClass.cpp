// Stream methods shared by blob and file: binary numbers, blobs, position.
#include "StreamClass.h"

#include "sqstdblob.h"
#include "LibraryTables.h"

#include <cstring>

namespace {

constexpr const SQChar *kStreamRegistryKey = "std_stream";

// The stream behind 'this', or null after throwing the script error.
SQStream *streamSelf(HSQUIRRELVM v, SQInteger *result)
{
    // sq_getinstanceup with a type tag searches the instance's class and its base classes, so blob
    // and file instances, whose classes carry their own tags, pass this check through the stream
    // base class.
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, sqstd::tagPointer(sqstd::kStreamTypeTag)))) {
        *result = sq_throwerror(v, "invalid type tag");
        return nullptr;
    }
    SQStream *s = static_cast<SQStream *>(p);
    // A null user pointer or one whose IsValid reports false is rejected before any method touches
    // it.
    if (!s || !s->IsValid()) {
        *result = sq_throwerror(v, "the stream is invalid");
        return nullptr;
    }
    return s;
}

// Declares `stream` in the calling function and returns the thrown error from it when the check
// fails; it runs first, so nothing has been pushed or read on the error path.
#define STREAM_SELF(v)                       \
    SQInteger failed_ = 0;                   \
    SQStream *stream = streamSelf(v, &failed_); \
    if (!stream)                             \
        return failed_

template <typename T>
bool readValue(SQStream *stream, T *value)
{
    // Only a full read of sizeof(T) bytes counts; a short read at the end of the stream is a
    // failure, so readn never pushes a partly filled number.
    return stream->Read(value, sizeof(T)) == static_cast<SQInteger>(sizeof(T));
}

SQInteger readBytesToBlob(HSQUIRRELVM v)
{
    STREAM_SELF(v);
    SQInteger size;
    sq_getinteger(v, 2, &size);
    // The size is clamped to the whole stream length, not to what remains; e.g. size 100 on a
    // 40-byte stream asks Read for 40 bytes, and a negative size becomes 0, which skips Read and
    // throws.
    const SQInteger total = stream->Len();
    if (size > total)
        size = total;
    if (size < 0)
        size = 0;
    // The bytes land in the VM's scratch buffer first and are copied into the blob only after the
    // read reports how many arrived.
    SQUserPointer buffer = sq_getscratchpad(v, size);
    const SQInteger got = size > 0 ? stream->Read(buffer, size) : 0;
    if (got <= 0)
        return sq_throwerror(v, "no data left to read");
    // Only `got` bytes go into the blob, so with size 40 and 25 bytes left the blob pushed as the
    // result holds 25.
    SQUserPointer bytes = sqstd_createblob(v, got);
    if (!bytes)
        return SQ_ERROR;
    std::memcpy(bytes, buffer, got);
    return 1;
}

// One number in the format named by a character code: 'l' and 'i' 32-bit,
// 's' and 'w' signed and unsigned 16-bit, 'c' and 'b' signed and unsigned
// 8-bit, 'f' and 'd' 32- and 64-bit floating point.
SQInteger readNumber(HSQUIRRELVM v)
{
    STREAM_SELF(v);
    SQInteger format;
    sq_getinteger(v, 2, &format);
    bool ok = false;
    // The format arrives as an integer character code; e.g. 'w' reads two bytes in host byte order
    // and pushes a value in 0..65535.
    switch (format) {
    case 'l':
    case 'i': {
        std::int32_t x;
        if ((ok = readValue(stream, &x)))
            sq_pushinteger(v, x);
        break;
    }
    case 's': {
        std::int16_t x;
        if ((ok = readValue(stream, &x)))
            sq_pushinteger(v, x);
        break;
    }
    case 'w': {
        std::uint16_t x;
        if ((ok = readValue(stream, &x)))
            sq_pushinteger(v, x);
        break;
    }
    case 'c': {
        std::int8_t x;
        if ((ok = readValue(stream, &x)))
            sq_pushinteger(v, x);
        break;
    }
    case 'b': {
        std::uint8_t x;
        if ((ok = readValue(stream, &x)))
            sq_pushinteger(v, x);
        break;
    }
    case 'f': {
        float x;
        if ((ok = readValue(stream, &x)))
            sq_pushfloat(v, x);
        break;
    }
    case 'd': {
        double x;
        if ((ok = readValue(stream, &x)))
            sq_pushfloat(v, static_cast<SQFloat>(x));
        break;
    }
    default:
        return sq_throwerror(v, "invalid format");
    }
    // The default case has already returned, so ok is false only after a short read.
    if (!ok)
        return sq_throwerror(v, "io error");
    return 1;
}

SQInteger writeBlobBytes(HSQUIRRELVM v)
{
    STREAM_SELF(v);
    SQUserPointer bytes;
    // Argument 2 must be a blob; the whole blob is written and its size is the result.
    if (SQ_FAILED(sqstd_getblob(v, 2, &bytes)))
        return sq_throwerror(v, "invalid parameter");
    const SQInteger size = sqstd_getblobsize(v, 2);
    if (stream->Write(bytes, size) != size)
        return sq_throwerror(v, "io error");
    sq_pushinteger(v, size);
    return 1;
}

template <typename T>
void writeValue(SQStream *stream, T value)
{
    stream->Write(&value, sizeof(T));
}

SQInteger writeNumber(HSQUIRRELVM v)
{
    STREAM_SELF(v);
    SQInteger format;
    // The value is argument 2 and the format argument 3, the reverse of readn's order.
    sq_getinteger(v, 3, &format);
    SQInteger i = 0;
    SQFloat f = 0;
    // This first switch checks the format and fetches the value as integer or float before
    // anything is written, so an invalid format throws with the stream untouched.
    switch (format) {
    case 'l':
    case 'i':
    case 's':
    case 'w':
    case 'c':
    case 'b':
        sq_getinteger(v, 2, &i);
        break;
    case 'f':
    case 'd':
        sq_getfloat(v, 2, &f);
        break;
    default:
        return sq_throwerror(v, "invalid format");
    }
    // Integer formats are narrowed by cast; e.g. 300 written with 'b' stores the single byte 44
    // (300 mod 256).
    switch (format) {
    case 'l':
    case 'i': writeValue(stream, static_cast<std::int32_t>(i)); break;
    case 's': writeValue(stream, static_cast<std::int16_t>(i)); break;
    case 'w': writeValue(stream, static_cast<std::uint16_t>(i)); break;
    case 'c': writeValue(stream, static_cast<std::int8_t>(i)); break;
    case 'b': writeValue(stream, static_cast<std::uint8_t>(i)); break;
    case 'f': writeValue(stream, static_cast<float>(f)); break;
    case 'd': writeValue(stream, static_cast<double>(f)); break;
    }
    // No value is returned to the script, so writen yields null.
    return 0;
}

SQInteger seekStream(HSQUIRRELVM v)
{
    STREAM_SELF(v);
    // With only an offset, seek counts from the beginning; the optional third argument picks 'b'
    // beginning, 'c' current or 'e' end, and Seek's result is returned unchanged.
    SQInteger offset, origin = SQ_SEEK_SET;
    sq_getinteger(v, 2, &offset);
    if (sq_gettop(v) > 2) {
        SQInteger code;
        sq_getinteger(v, 3, &code);
        switch (code) {
        case 'b': origin = SQ_SEEK_SET; break;
        case 'c': origin = SQ_SEEK_CUR; break;
        case 'e': origin = SQ_SEEK_END; break;
        default: return sq_throwerror(v, "invalid origin");
        }
    }
    sq_pushinteger(v, stream->Seek(offset, origin));
    return 1;
}

SQInteger streamPosition(HSQUIRRELVM v)
{
    STREAM_SELF(v);
    sq_pushinteger(v, stream->Tell());
    return 1;
}

SQInteger streamLength(HSQUIRRELVM v)
{
    STREAM_SELF(v);
    sq_pushinteger(v, stream->Len());
    return 1;
}

// eos() and flush() answer 1 or null.
SQInteger atStreamEnd(HSQUIRRELVM v)
{
    STREAM_SELF(v);
    if (stream->EOS())
        sq_pushinteger(v, 1);
    else
        sq_pushnull(v);
    return 1;
}

SQInteger flushStream(HSQUIRRELVM v)
{
    STREAM_SELF(v);
    // Flush returning 0 is read as success.
    if (stream->Flush() == 0)
        sq_pushinteger(v, 1);
    else
        sq_pushnull(v);
    return 1;
}

// Each entry gives name, function, parameter count and type mask; a negative count means at least
// that many parameters, 'x' is an instance and 'n' a number.
const SQRegFunction kStreamMethods[] = {
    {"readblob", readBytesToBlob, 2, "xn"},
    {"readn", readNumber, 2, "xn"},
    {"writeblob", writeBlobBytes, -2, "xx"},
    {"writen", writeNumber, 3, "xnn"},
    {"seek", seekStream, -2, "xnn"},
    {"tell", streamPosition, 1, "x"},
    {"len", streamLength, 1, "x"},
    {"eos", atStreamEnd, 1, "x"},
    {"flush", flushStream, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

// Pushes the registry's value under key; false (nothing pushed) if absent.
bool pushRegistered(HSQUIRRELVM v, const SQChar *key)
{
    sq_pushregistrytable(v);
    sq_pushstring(v, key, -1);
    // On failure sq_rawget has taken the key, so popping the registry restores the stack as it was
    // on entry.
    if (SQ_FAILED(sq_rawget(v, -2))) {
        sq_pop(v, 1);
        return false;
    }
    // Drops the registry table from under the value, leaving only the value above the caller's
    // stack.
    sq_remove(v, -2);
    return true;
}

void storeRegistered(HSQUIRRELVM v, const SQChar *key)
{
    sq_pushregistrytable(v);
    sq_pushstring(v, key, -1);
    // Stack is value, registry, key; this copies the value to the top so sq_newslot stores it, and
    // after popping the registry the original value is still on top for the caller.
    sq_push(v, -3);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

// Pushes the stream class, making it on first use.
void pushStreamClass(HSQUIRRELVM v)
{
    if (pushRegistered(v, kStreamRegistryKey))
        return;
    // First use in this VM: the class gets the stream tag and shared methods, is cached in the
    // registry and also set as `stream` in the root table, and stays on top of the stack.
    sq_newclass(v, SQFalse);
    sq_settypetag(v, -1, sqstd::tagPointer(sqstd::kStreamTypeTag));
    sqstd::registerFunctions(v, kStreamMethods);
    storeRegistered(v, kStreamRegistryKey);
    sq_pushroottable(v);
    sq_pushstring(v, "stream", -1);
    sq_push(v, -3);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

} // namespace

namespace sqstd {

SQRESULT declareStreamClass(HSQUIRRELVM v, const SQChar *name, std::uintptr_t tag,
                            const SQChar *registryKey, const SQRegFunction *methods,
                            const SQRegFunction *globals)
{
    if (sq_gettype(v, -1) != OT_TABLE)
        return sq_throwerror(v, "table expected");
    const SQInteger top = sq_gettop(v);
    pushStreamClass(v);
    // Passing SQTrue makes sq_newclass pop the stream class just pushed and use it as base; on
    // failure the stack is cut back to the target table.
    if (SQ_FAILED(sq_newclass(v, SQTrue))) {
        sq_settop(v, top);
        return SQ_ERROR;
    }
    sq_settypetag(v, -1, tagPointer(tag));
    registerFunctions(v, methods);
    storeRegistered(v, registryKey);
    sq_pushstring(v, name, -1);
    sq_push(v, -2);
    // The stack holds table, class, name, class; the slot goes into the table at index top, and
    // settop then drops the class so the globals are registered into that same table.
    sq_newslot(v, top, SQFalse);
    sq_settop(v, top);
    registerFunctions(v, globals);
    return SQ_OK;
}

SQRESULT constructRegistered(HSQUIRRELVM v, const SQChar *registryKey, SQInteger nargs)
{
    // E.g. top 5 and nargs 2 give firstArg 4: the arguments sit at 4 and 5.
    const SQInteger firstArg = sq_gettop(v) - nargs + 1;
    // If nothing is registered, the arguments are popped so the stack matches its state before
    // they were pushed.
    if (!pushRegistered(v, registryKey)) {
        sq_pop(v, nargs);
        return SQ_ERROR;
    }
    // The root table is the call's `this`, followed by copies of the arguments; sq_call pops these
    // nargs+1 values and pushes the instance above the class.
    sq_pushroottable(v);
    for (SQInteger i = 0; i < nargs; ++i)
        sq_push(v, firstArg + i);
    if (SQ_FAILED(sq_call(v, nargs + 1, SQTrue, SQFalse))) {
        // Cuts away the arguments and the class in one step.
        sq_settop(v, firstArg - 1);
        return SQ_ERROR;
    }
    // arguments, class, instance: keep the instance only
    sq_remove(v, -2);
    // Each removal at firstArg shifts the next argument down into that index, so nargs removals
    // clear them all and leave the instance where the first argument was.
    for (SQInteger i = 0; i < nargs; ++i)
        sq_remove(v, firstArg);
    return SQ_OK;
}

} // namespace sqstd
