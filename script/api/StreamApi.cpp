// Closures to and from closure streams: the stream tag here, the prototypes
// through the stream code, which works on function drafts.
#include "api/ApiSupport.h"
#include "stream/ClosureStream.h"

#include <cstring>

namespace {

// The tag is laid out low byte first, so the stream bytes do not depend on the host's byte order.
constexpr unsigned char kTag[2] = {SQ_BYTECODE_STREAM_TAG & 0xFF, SQ_BYTECODE_STREAM_TAG >> 8};

}  // namespace

bool SQFunctionProto::Save(SQVM* v, SQUserPointer up, SQWRITEFUNC write)
{
    // The prototype is turned into a draft, and the stream code writes the draft. A write error
    // becomes the VM's error string.
    std::unique_ptr<FunctionDraft> draft = toDraft();
    std::string error;
    if (writeFunctionDraft(*draft, write, up, error))
        return true;
    v->setError(v->string(error.c_str()));
    return false;
}

bool SQFunctionProto::Load(SQVM* v, SQUserPointer up, SQREADFUNC read, Value& out)
{
    std::string error;
    std::unique_ptr<FunctionDraft> draft = readFunctionDraft(read, up, error);
    if (!draft) {
        v->setError(v->string(error.c_str()));
        return false;
    }
    // A draft read without error is rebuilt into a prototype in this VM.
    out = Value(OT_FUNCPROTO, SQFunctionProto::fromDraft(v, *draft));
    return true;
}

bool SQClosure::Save(SQVM* v, SQUserPointer up, SQWRITEFUNC write)
{
    // Only the prototype is written. Captured values are not stored, which is why Load fills them
    // with nulls.
    return function()->Save(v, up, write);
}

bool SQClosure::Load(SQVM* v, SQUserPointer up, SQREADFUNC read, Value& out)
{
    Value proto;
    if (!SQFunctionProto::Load(v, up, read, proto))
        return false;
    SQFunctionProto* function = proto.as<SQFunctionProto>();
    SQClosure* closure = SQClosure::create(v->shared, function);
    // The stream holds no captured values: outer values read as null, and
    // without default values every parameter must be passed.
    closure->outers.resize(function->outers.size());
    out = Value(OT_CLOSURE, closure);
    return true;
}

SQRESULT sq_writeclosure(HSQUIRRELVM vm, SQWRITEFUNC writef, SQUserPointer up)
{
    // The closure must be on top. It stays there after writing.
    if (!api::expectType(vm, -1, OT_CLOSURE))
        return SQ_ERROR;
    unsigned char tag[2];
    std::memcpy(tag, kTag, sizeof tag);
    // A short write of the two tag bytes fails with an io error before any prototype data is
    // written.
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
    // A wrong tag is rejected before any prototype data is read.
    if (std::memcmp(tag, kTag, sizeof tag) != 0)
        return api::fail(vm, "invalid stream");
    Value closure;
    if (!SQClosure::Load(vm, up, readf, closure))
        return SQ_ERROR;
    // The rebuilt closure is pushed only after the whole stream has loaded.
    vm->push(std::move(closure));
    return SQ_OK;
}
