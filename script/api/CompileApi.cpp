// Compiling source into a closure from a host's reader or a memory buffer.
#include "api/ApiSupport.h"
#include "vm/ConstScope.h"

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename,
                    SQBool raiseerror)
{
    Value closure;
    CompileError error;
    if (!vm::compileToClosure(v, read, p, sourcename ? sourcename : "", closure, error)) {
        SQCOMPILERERROR handler = v->shared->compilerErrorHandler;
        if (raiseerror && handler)
            handler(v, error.message.c_str(), error.source.c_str(), error.line, error.column);
        v->setError(v->string(error.message.c_str()));
        return SQ_ERROR;
    }
    v->push(std::move(closure));
    return SQ_OK;
}

namespace {

struct BufferCursor {
    const unsigned char* at;
    const unsigned char* end;
};

// Bytes come out as 0..255; the end of the buffer reads as the end of input.
SQInteger readBuffer(SQUserPointer user)
{
    auto* cursor = static_cast<BufferCursor*>(user);
    return cursor->at < cursor->end ? *cursor->at++ : 0;
}

}  // namespace

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename,
                          SQBool raiseerror)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    BufferCursor cursor{bytes, bytes + (size > 0 ? size : 0)};
    return sq_compile(v, readBuffer, &cursor, sourcename, raiseerror);
}
