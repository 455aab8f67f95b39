// Closures to and from closure streams. The stream code works on function
// drafts and owns the stream tag; a prototype on its own is that stream
// without its first two bytes, so the prototype-level entry points below
// hide the tag from (or supply it to) the host's functions.
#include "api/ApiSupport.h"
#include "stream/ClosureStream.h"

#include <cstring>

namespace {

constexpr unsigned char kTag[2] = {SQ_BYTECODE_STREAM_TAG & 0xFF, SQ_BYTECODE_STREAM_TAG >> 8};

// Passes everything after the stream tag to the host's write function.
struct UntaggedWriter {
    SQWRITEFUNC write;
    SQUserPointer user;
    SQInteger tagLeft = sizeof kTag;
};

SQInteger writeUntagged(SQUserPointer self, SQUserPointer data, SQInteger size)
{
    auto* writer = static_cast<UntaggedWriter*>(self);
    const SQInteger skipped = std::min(size, writer->tagLeft);
    writer->tagLeft -= skipped;
    if (skipped == size && skipped > 0)
        return size;
    const SQInteger rest = size - skipped;
    const SQInteger written = writer->write(writer->user, static_cast<char*>(data) + skipped, rest);
    return written == rest ? size : -1;
}

// Supplies the stream tag, then reads from the host's read function.
struct TaggedReader {
    SQREADFUNC read;
    SQUserPointer user;
    SQInteger tagSent = 0;
};

SQInteger readTagged(SQUserPointer self, SQUserPointer data, SQInteger size)
{
    auto* reader = static_cast<TaggedReader*>(self);
    auto* out = static_cast<unsigned char*>(data);
    SQInteger served = 0;
    while (reader->tagSent < SQInteger(sizeof kTag) && served < size)
        out[served++] = kTag[reader->tagSent++];
    if (served == size)
        return size;
    const SQInteger rest = size - served;
    const SQInteger got = reader->read(reader->user, out + served, rest);
    return got == rest ? size : -1;
}

}  // namespace

bool SQFunctionProto::Save(SQVM* v, SQUserPointer up, SQWRITEFUNC write)
{
    std::unique_ptr<FunctionDraft> draft = toDraft();
    UntaggedWriter writer{write, up};
    std::string error;
    if (writeClosureStream(*draft, writeUntagged, &writer, error))
        return true;
    v->setError(v->string(error.c_str()));
    return false;
}

bool SQFunctionProto::Load(SQVM* v, SQUserPointer up, SQREADFUNC read, Value& out)
{
    TaggedReader reader{read, up};
    std::string error;
    std::unique_ptr<FunctionDraft> draft = readClosureStream(readTagged, &reader, error);
    if (!draft) {
        v->setError(v->string(error.c_str()));
        return false;
    }
    out = Value(OT_FUNCPROTO, SQFunctionProto::fromDraft(v, *draft));
    return true;
}

bool SQClosure::Save(SQVM* v, SQUserPointer up, SQWRITEFUNC write)
{
    return function()->Save(v, up, write);
}

bool SQClosure::Load(SQVM* v, SQUserPointer up, SQREADFUNC read, Value& out)
{
    Value proto;
    if (!SQFunctionProto::Load(v, up, read, proto))
        return false;
    out = Value(OT_CLOSURE, SQClosure::create(v->shared, proto.as<SQFunctionProto>()));
    return true;
}

SQRESULT sq_writeclosure(HSQUIRRELVM vm, SQWRITEFUNC writef, SQUserPointer up)
{
    if (!api::expectType(vm, -1, OT_CLOSURE))
        return SQ_ERROR;
    unsigned char tag[2];
    std::memcpy(tag, kTag, sizeof tag);
    if (writef(up, tag, sizeof tag) != SQInteger(sizeof tag))
        return api::fail(vm, "io error");
    const Value closure = api::valueAt(vm, -1);
    return closure.as<SQClosure>()->Save(vm, up, writef) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_readclosure(HSQUIRRELVM vm, SQREADFUNC readf, SQUserPointer up)
{
    unsigned char tag[2];
    if (readf(up, tag, sizeof tag) != SQInteger(sizeof tag))
        return api::fail(vm, "io error");
    if (std::memcmp(tag, kTag, sizeof tag) != 0)
        return api::fail(vm, "invalid stream");
    Value closure;
    if (!SQClosure::Load(vm, up, readf, closure))
        return SQ_ERROR;
    vm->push(std::move(closure));
    return SQ_OK;
}
