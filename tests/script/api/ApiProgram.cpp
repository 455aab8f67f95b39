/*
 * Drives a fresh interpreter with a program of C API calls encoded as bytes. runApiProgram opens a
 * VM with silent printing and pushes a spread of seed values built by a script. It then has step
 * turn one byte into one of 64 calls, while later bytes from the same Reader supply stack indexes,
 * counts and flags. The Reader is shared across steps, so each call uses only the bytes it reads,
 * and reading past the end gives zeros instead of cutting a call short. The loop stops after 4096
 * steps and cuts the stack back when it passes 200 values. It then collects garbage and closes the
 * VM, so anything the calls left half-built is freed at shutdown.
 */
#include "ApiProgram.h"

#include <cstring>

#include "sqstdlib.h"

namespace {

// Throws away all print output, so neither the seed script nor the random calls print anything; it
// is installed before any code runs.
void quiet(HSQUIRRELVM, const SQChar *, ...) {}

SQInteger nativeEcho(HSQUIRRELVM v)
{
    // The top counts this in slot 1, so a top above 1 means at least one real argument; a copy of
    // slot 2 is then returned as the result, otherwise nothing is returned.
    return sq_gettop(v) > 1 ? (sq_push(v, 2), 1) : 0;
}

SQInteger nativeThrow(HSQUIRRELVM v)
{
    // Always fails; case 63 calls it to run the error path of sq_call from a native.
    return sq_throwerror(v, "thrown");
}

SQInteger countRelease(SQUserPointer, SQInteger)
{
    // Accepts any pointer and size and does nothing with them, so any userdata or instance can
    // carry it as a hook.
    return 1;
}

// Values of every kind for the calls to work on; none can run for long.
const char kSeed[] =
    "class Base { x = 1; function get() { return x } }\n"
    "class Derived extends Base { y = [1, 2]; </ tag = 1 /> function twice() { return y.len() * 2 } }\n"
    "function gen(n) { for (var i = 0; i < n; i++) yield i }\n"
    "function add(a, b = 1) { return a + b }\n"
    "var t = {a = 1, b = \"s\", c = [3, 4]}\n"
    "t.self := t\n"
    "return [t, [1, 2.5, \"x\", null], Base, Derived(), add, gen(3), \"text\", 7, -1.5, true,\n"
    "        t.weakref(), function(...) { return vargc }, Base.get]";

// Reads the program's bytes; past the end everything reads as zero.
struct Reader {
    const uint8_t *at;
    const uint8_t *end;
    // Once at reaches end it stays there and every read returns 0, so a call started on the last
    // byte still gets all of its operands.
    uint8_t byte() { return at < end ? *at++ : 0; }
    // Maps a byte onto a negative index (from the top), 0, or a positive index (from the bottom);
    // for example byte 20 gives 20 % 17 - 8 = 3 and byte 5 gives -3.
    SQInteger index() { return static_cast<SQInteger>(byte() % 17) - 8; }  // -8..8
    // A count from 0 to 7, used for pops, sizes, parameter numbers and levels.
    SQInteger small() { return static_cast<SQInteger>(byte() % 8); }
};

// Runs kSeed with the root table as this and spreads the returned array out so that each element
// is its own stack value. If compiling fails nothing is pushed; if the call fails the stack is
// emptied.
void pushSeedValues(HSQUIRRELVM v)
{
    if (SQ_FAILED(sq_compilebuffer(v, kSeed, sizeof kSeed - 1, "seed", SQFalse)))
        return;
    sq_pushroottable(v);
    // With retval true the result is pushed above the closure; on failure everything is cleared so
    // the program starts from an empty stack.
    if (SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse))) {
        sq_settop(v, 0);
        return;
    }
    // Drops the closure at -2, leaving the returned array on top.
    sq_remove(v, -2);
    // For kSeed this is 13 elements, from the table t through Base.get.
    const SQInteger n = sq_getsize(v, -1);
    for (SQInteger i = 0; i < n; i++) {
        sq_pushinteger(v, i);
        // The array sits one slot lower for each element pushed so far, plus one for the key: with
        // i = 2 the key is at -1, two elements are under it, and the array is at -1 - 2 - 1 = -4.
        // sq_get replaces the key with the element.
        sq_get(v, -1 - i - 1);
    }
    // Removes the array itself from slot 1, leaving only the unpacked values in array order.
    sq_remove(v, 1);
}

// Reads one byte, takes it modulo 64 to choose a call, and reads any operands from in while the
// call's arguments are evaluated. Return codes are ignored, because any call, valid or not, must
// leave the VM usable for the next one.
void step(HSQUIRRELVM v, Reader &in)
{
    const SQChar *text = nullptr;
    SQInteger integer = 0;
    SQFloat real = 0;
    SQBool flag = 0;
    SQUserPointer pointer = nullptr;
    SQUnsignedInteger a = 0, b = 0;
    // The out-parameters exist only so the getters have somewhere to write; their values are never
    // read afterwards.
    HSQOBJECT handle;
    SQStackInfos info;
    switch (in.byte() % 64) {
    case 0: sq_push(v, in.index()); break;
    case 1: sq_pop(v, in.small()); break;
    case 2: sq_remove(v, in.index()); break;
    // Sets the height to between 2 and 9 slots, growing with nulls or cutting values off.
    case 3: sq_settop(v, in.small() + 2); break;
    case 4: sq_cmp(v); break;
    case 5: sq_newtable(v); break;
    case 6: sq_newarray(v, in.small()); break;
    case 7: sq_newuserdata(v, static_cast<SQUnsignedInteger>(in.small())); break;
    case 8: sq_newclosure(v, nativeEcho, static_cast<SQUnsignedInteger>(in.small() % 3)); break;
    case 9: sq_setparamscheck(v, in.small() - 2, in.byte() & 1 ? ".n|s" : "x"); break;
    case 10: sq_bindenv(v, in.index()); break;
    // Length from -1 to 3: -1 takes all of "key", and 0 to 3 take that many of its leading
    // characters.
    case 11: sq_pushstring(v, "key", in.small() % 5 - 1); break;
    case 12: sq_pushinteger(v, in.small()); break;
    case 13: sq_pushfloat(v, 0.5f); break;
    case 14: sq_pushnull(v); break;
    case 15: sq_getsize(v, in.index()); break;
    case 16: sq_getbase(v, in.index()); break;
    case 17: sq_instanceof(v); break;
    case 18: sq_tostring(v, in.index()); break;
    case 19: sq_getstring(v, in.index(), &text); break;
    case 20: sq_getinteger(v, in.index(), &integer); sq_getfloat(v, in.index(), &real); break;
    case 21: sq_getuserdata(v, in.index(), &pointer, &pointer); break;
    // The Reader's address serves only as a distinctive non-null pointer value for tags and user
    // pointers.
    case 22: sq_settypetag(v, in.index(), &in); break;
    case 23: sq_gettypetag(v, in.index(), &pointer); break;
    case 24: sq_setreleasehook(v, in.index(), countRelease); break;
    case 25: sq_getclosureinfo(v, in.index(), &a, &b); break;
    case 26: sq_setnativeclosurename(v, in.index(), "named"); break;
    case 27: sq_setinstanceup(v, in.index(), &in); break;
    case 28: sq_getinstanceup(v, in.index(), &pointer, in.byte() & 1 ? &in : nullptr); break;
    case 29: sq_setclassudsize(v, in.index(), in.small()); break;
    case 30: sq_newclass(v, in.byte() & 1); break;
    case 31: sq_createinstance(v, in.index()); break;
    case 32: sq_setattributes(v, in.index()); break;
    case 33: sq_getattributes(v, in.index()); break;
    case 34: sq_getclass(v, in.index()); break;
    case 35: sq_weakref(v, in.index()); break;
    case 36: sq_getdefaultdelegate(v, sq_gettype(v, in.index())); break;
    case 37: sq_pushroottable(v); break;
    case 38: sq_pushregistrytable(v); break;
    case 39: sq_newslot(v, in.index(), in.byte() & 1); break;
    case 40: sq_deleteslot(v, in.index(), in.byte() & 1); break;
    case 41: sq_set(v, in.index()); break;
    case 42: sq_get(v, in.index()); break;
    case 43: sq_rawget(v, in.index()); break;
    case 44: sq_rawset(v, in.index()); break;
    case 45: sq_rawdeleteslot(v, in.index(), in.byte() & 1); break;
    case 46: sq_arrayappend(v, in.index()); break;
    case 47: sq_arraypop(v, in.index(), in.byte() & 1); break;
    case 48: sq_arrayresize(v, in.index(), in.small() - 1); break;
    case 49: sq_arrayreverse(v, in.index()); break;
    case 50: sq_arrayremove(v, in.index(), in.small() - 1); break;
    case 51: sq_arrayinsert(v, in.index(), in.small() - 1); break;
    case 52: sq_setdelegate(v, in.index()); break;
    case 53: sq_getdelegate(v, in.index()); break;
    case 54: sq_clone(v, in.index()); break;
    case 55: sq_setfreevariable(v, in.index(), static_cast<SQUnsignedInteger>(in.small())); break;
    case 56: {
        // an iterator on top, then one step
        const SQInteger container = in.index();
        sq_pushnull(v);
        // After the null is pushed, a negative container index must move one further down (-1
        // becomes -2); positive indexes count from the bottom and stay as they are.
        if (SQ_SUCCEEDED(sq_next(v, container < 0 ? container - 1 : container)))
            sq_pop(v, 2);
        sq_pop(v, 1);
        break;
    }
    case 57: sq_getweakrefval(v, in.index()); break;
    case 58: sq_clear(v, in.index()); break;
    case 59: {
        const SQInteger params = in.small() % 4;
        // A call needs the closure plus params arguments below the top, that is, top > params; for
        // example params 2 needs at least 3 values.
        if (sq_gettop(v) > params)
            sq_call(v, params, in.byte() & 1, in.byte() & 1);
        break;
    }
    case 60: sq_resume(v, SQTrue, SQFalse); break;
    case 61: sq_getfreevariable(v, in.index(), static_cast<SQUnsignedInteger>(in.small())); break;
    case 62:
        // Takes a handle to some slot and holds it with addref across sq_tobool; the matching
        // release brings the reference count back to where it began.
        sq_getstackobj(v, in.index(), &handle);
        sq_addref(v, &handle);
        sq_tobool(v, in.index(), &flag);
        sq_release(v, &handle);
        break;
    case 63:
        sq_stackinfos(v, in.small(), &info);
        sq_getlocal(v, static_cast<SQUnsignedInteger>(in.small()), static_cast<SQUnsignedInteger>(in.small()));
        // Calls the throwing native with root as this and raiseerror off; the closure stays on the
        // stack after the call whether or not it fails, so it is popped.
        sq_newclosure(v, nativeThrow, 0);
        sq_pushroottable(v);
        sq_call(v, 1, SQFalse, SQFalse);
        sq_pop(v, 1);
        break;
    }
}

}  // namespace

void runApiProgram(const uint8_t *bytes, size_t size)
{
    HSQUIRRELVM v = sq_open(64);
    sq_setprintfunc(v, quiet);
    pushSeedValues(v);
    Reader in{bytes, bytes + size};
    // Stops at whichever comes first: the end of the bytes or 4096 steps.
    for (int steps = 0; in.at < in.end && steps < 4096; ++steps) {
        step(v, in);
        // Above 200 values the stack is cut back to its lowest 20 slots, so long programs stay
        // bounded.
        if (sq_gettop(v) > 200)
            sq_settop(v, 20);
    }
    // A full collection before closing runs the cycle collector over whatever the calls built,
    // including self-referencing tables.
    sq_collectgarbage(v);
    sq_close(v);
}
