// The graphics bindings: cairo and pixman natives and cairo's enum constants
// in a script interpreter's root table.
//
// Every native pointer crosses the script boundary as an object handle: a
// userdata whose 8-byte payload holds the pointer. Handles made here also
// carry their kind (and, for raw memory, its length) in the userdata's type
// tag, and natives refuse a handle of another kind with a script error.
// Code outside the bindings that hands pointers to scripts for use with these
// natives makes its handles with pushObjectHandle.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cairo.h>

#include "squirrel.h"

enum class HandleKind : uint8_t {
    Untagged = 0,  // a userdata the bindings did not make
    Context,
    Surface,
    Pattern,
    FontOptions,
    FontFace,
    ScaledFont,
    Path,
    RectangleList,
    Byteptr,    // byte buffer with its size header
    Doubleptr,  // array of doubles with its size header
    Matrixptr,  // bare cairo_matrix_t
    Region,     // pixman_region32_t in its block
    Memory,     // bytes owned elsewhere, of a known length (userdata_ptr, image data)
    Opaque,     // a pointer cairo hands back unexamined (user data)
};

// Registers the 242 natives, then the 108 constants, in the root table.
void registerCairoBindings(HSQUIRRELVM v);

// Pushes a new handle holding pointer; extent is the byte length of Memory.
void pushObjectHandle(HSQUIRRELVM v, void* pointer, HandleKind kind, uint32_t extent = 0);

// The pointer held by the handle at idx when it is one of kind; otherwise
// null and *ok (when given) false. The script host reads paint's surface this way.
void* handlePointer(HSQUIRRELVM v, SQInteger idx, HandleKind kind, bool* ok = nullptr);

// The pixels of an image surface; null when it has none, or when a script
// finished it (cairo frees them then, yet goes on answering their address).
unsigned char* imageSurfacePixels(cairo_surface_t* surface);

// Byte buffers shared with the state natives and the preset store: a block
// from sq_malloc with an 8-byte header whose first word is the block size.
// cairo_byteptr_create answers null for a negative or too large n.
unsigned char* cairo_byteptr_create(int n);
int cairo_byteptr_size(const void* payload);
// Release hook for a handle holding a byte buffer (see autodelete).
SQInteger release_byteptr(SQUserPointer payload, SQInteger size);
// Pushes a handle to a new byte buffer holding a copy of size bytes (none
// when bytes is null); the buffer goes with the handle, without autodelete.
// Answers false, with nothing pushed, when there is no memory for it.
bool pushByteptrCopy(HSQUIRRELVM v, const void* bytes, int size);

// The binding tables, in registration order.
enum class NativeResult : uint8_t { None, Int, Float, Bool, String, Handle };
struct NativeBinding {
    const char* name;
    SQInteger count;  // parameters with `this`
    const char* mask;
    uint32_t integerParams;  // bit k: parameter k (1 = first after `this`) is an "n" read as an integer
    NativeResult result;
    SQFUNCTION function;
};
struct ConstantBinding {
    const char* name;
    SQInteger value;
};
const NativeBinding* cairoNatives(size_t* count);
const ConstantBinding* cairoConstants(size_t* count);
