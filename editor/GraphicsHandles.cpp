// Object handles, the native buffers behind them and their release hooks.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "editor/GraphicsNatives.h"

namespace graphics {

namespace {

// A handle's type tag: a marker, the byte length of Memory, the borrowed flag
// and the kind.
constexpr uint64_t tagMarker = 0x5A45ull << 48;
// Bits 48-63 hold the marker, bits 8-47 the extent (so at most 40 bits of length), bit 5 the
// borrowed flag and bits 0-4 the kind.
constexpr uint64_t tagMarkerMask = 0xFFFFull << 48;
constexpr uint64_t kindMask = 0x1F;
constexpr uint64_t borrowedFlag = 0x20;

// Packs the tag into the pointer-sized type-tag value. Example: a Memory handle (kind 13) of 4096
// bytes, not borrowed, gets 0x5A4500000010000D.
void* makeTag(HandleKind kind, uint64_t extent, bool borrowed = false) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(tagMarker | (extent & 0xFFFFFFFFFFull) << 8 |
                                                          (borrowed ? borrowedFlag : 0) |
                                                          static_cast<uint8_t>(kind)));
}

// Refuses a tag whose top 16 bits are not the marker, whose bits 6-7 are set, or whose kind lies
// past Opaque. Tags from elsewhere therefore read as foreign. On refusal no output is written.
bool decodeTag(void* tag, HandleKind& kind, uint64_t& extent, bool* borrowed = nullptr) {
    uint64_t bits = reinterpret_cast<uintptr_t>(tag);
    if ((bits & tagMarkerMask) != tagMarker || (bits & 0xFF & ~(kindMask | borrowedFlag)) ||
        (bits & kindMask) > static_cast<uint8_t>(HandleKind::Opaque))
        return false;
    kind = static_cast<HandleKind>(bits & kindMask);
    extent = (bits >> 8) & 0xFFFFFFFFFFull;
    if (borrowed) *borrowed = bits & borrowedFlag;
    return true;
}

// The payload is exactly one pointer wide. The tag and the optional release hook go on the new
// userdata, which stays pushed on top of the stack.
void pushHandle(HSQUIRRELVM v, void* pointer, HandleKind kind, uint64_t extent, bool borrowed,
                SQRELEASEHOOK hook) {
    void* payload = sq_newuserdata(v, sizeof(void*));
    memcpy(payload, &pointer, sizeof pointer);
    sq_settypetag(v, -1, makeTag(kind, extent, borrowed));
    if (hook) sq_setreleasehook(v, -1, hook);
}

// The key under which a view's delegate holds its owner; scripts cannot make
// a user pointer, so they can neither read nor replace it.
const char viewOwnerKey = 0;

// Pushes the owner the view at idx keeps alive, or answers false.
bool pushViewOwner(HSQUIRRELVM v, SQInteger idx) {
    // sq_getdelegate pushes the delegate. Each failing path pops what was pushed, so the stack is
    // unchanged when the answer is false.
    if (SQ_FAILED(sq_getdelegate(v, idx))) return false;
    if (sq_gettype(v, -1) != OT_TABLE) {
        sq_pop(v, 1);
        return false;
    }
    sq_pushuserpointer(v, const_cast<char*>(&viewOwnerKey));
    if (SQ_FAILED(sq_rawget(v, -2))) {
        sq_pop(v, 1);
        return false;
    }
    // Removes the delegate table, leaving just the owner on top.
    sq_remove(v, -2);
    return true;
}

// A view of a surface's pixels is good while the surface still has them.
bool viewOwnerLetGo(HSQUIRRELVM v, SQInteger idx, const void* pointer) {
    // A view without an owner, or whose owner is not a Surface handle, counts as still good.
    if (!pushViewOwner(v, idx)) return false;
    SQUserPointer payload = nullptr, tag = nullptr;
    HandleKind kind;
    uint64_t extent;
    bool gone = false;
    if (SQ_SUCCEEDED(sq_getuserdata(v, -1, &payload, &tag)) && decodeTag(tag, kind, extent) &&
        kind == HandleKind::Surface) {
        void* surface = nullptr;
        memcpy(&surface, payload, sizeof surface);
        // The owner's handle holds null once a destroy native has run, and imageSurfacePixels
        // answers null after finishSurface. Either event makes the view's address differ from the
        // surface's pixels.
        gone = !surface || imageSurfacePixels(static_cast<cairo_surface_t*>(surface)) != pointer;
    }
    // Pops the owner that pushViewOwner pushed.
    sq_pop(v, 1);
    return gone;
}

// The first 4 bytes of the 8-byte header just before the payload: the size of the whole block.
int32_t headerWord(const void* payload) {
    int32_t word;
    memcpy(&word, static_cast<const unsigned char*>(payload) - 8, sizeof word);
    return word;
}

// A null payload reads as a null pointer.
void* heldPointer(SQUserPointer payload) {
    void* p = nullptr;
    if (payload) memcpy(&p, payload, sizeof p);
    return p;
}

}  // namespace

// True only for tags that makeTag's layout accepts.
bool isObjectHandle(SQUserPointer tag) {
    HandleKind kind;
    uint64_t extent;
    return decodeTag(tag, kind, extent);
}

const char* kindName(HandleKind kind) {
    switch (kind) {
    case HandleKind::Untagged: return "foreign userdata";
    case HandleKind::Context: return "cairo_t";
    case HandleKind::Surface: return "cairo_surface_t";
    case HandleKind::Pattern: return "cairo_pattern_t";
    case HandleKind::FontOptions: return "cairo_font_options_t";
    case HandleKind::FontFace: return "cairo_font_face_t";
    case HandleKind::ScaledFont: return "cairo_scaled_font_t";
    case HandleKind::Path: return "cairo_path_t";
    case HandleKind::RectangleList: return "cairo_rectangle_list_t";
    case HandleKind::Byteptr: return "byteptr";
    case HandleKind::Doubleptr: return "doubleptr";
    case HandleKind::Matrixptr: return "cairo_matrixptr";
    case HandleKind::Region: return "pixman_region32_t";
    case HandleKind::Memory: return "memory";
    case HandleKind::Opaque: return "user data";
    }
    return "?";
}

// idx counts `this` as 1, so idx - 1 numbers parameters from the first after `this`. The answer is
// always false, so a native can return it right after the error is thrown.
bool argError(HSQUIRRELVM v, SQInteger idx, const char* text) {
    char message[256];
    snprintf(message, sizeof message, "parameter %d: %s", static_cast<int>(idx - 1), text);
    sq_throwerror(v, message);
    return false;
}

namespace {

bool argErrorf(HSQUIRRELVM v, SQInteger idx, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The text is cut at 200 bytes before argError adds its prefix.
bool argErrorf(HSQUIRRELVM v, SQInteger idx, const char* format, ...) {
    char text[200];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return argError(v, idx, text);
}

}  // namespace

bool enumError(HSQUIRRELVM v, SQInteger idx, SQInteger value) {
    return argErrorf(v, idx, "%d is not a value of its enum", static_cast<int>(value));
}

// The payload must be at least one pointer wide. A tag that decodeTag refuses leaves kind
// Untagged, extent 0 and borrowed false. A foreign userdata thus passes here and is refused later
// by the callers' kind checks.
bool readHandle(HSQUIRRELVM v, SQInteger idx, HandleArg& out) {
    SQUserPointer payload = nullptr, tag = nullptr;
    if (SQ_FAILED(sq_getuserdata(v, idx, &payload, &tag)) || !payload) return argError(v, idx, "expected a handle");
    if (sq_getsize(v, idx) < static_cast<SQInteger>(sizeof(void*)))
        return argError(v, idx, "userdata too small to be a handle");
    out.payload = static_cast<void**>(payload);
    out.pointer = heldPointer(payload);
    out.kind = HandleKind::Untagged;
    out.extent = 0;
    out.borrowed = false;
    decodeTag(tag, out.kind, out.extent, &out.borrowed);
    return true;
}

bool objectArg(HSQUIRRELVM v, SQInteger idx, HandleKind kind, bool allowNull, HandleArg& out) {
    if (!readHandle(v, idx, out)) return false;
    // Untagged never equals a requested kind, so a foreign userdata is refused here, with "foreign
    // userdata" in the message.
    if (out.kind != kind) return argErrorf(v, idx, "expected a %s handle, got %s", kindName(kind), kindName(out.kind));
    if (!out.pointer && !allowNull) return argErrorf(v, idx, "the %s handle holds null", kindName(kind));
    return true;
}

bool memoryArg(HSQUIRRELVM v, SQInteger idx, uint64_t bytes, HandleArg& out) {
    if (!readHandle(v, idx, out)) return false;
    switch (out.kind) {
    case HandleKind::Byteptr:
        // Byte buffers read their length from the block header: cairo_byteptr_create(100) writes
        // 108, which gives 100 bytes.
        if (out.pointer) out.extent = static_cast<uint64_t>(headerWord(out.pointer)) - 8;
        break;
    case HandleKind::Doubleptr:
        // Double buffers use the same header: 40 gives 40 / 8 - 1 = 4 doubles, which is 32 bytes.
        if (out.pointer) out.extent = static_cast<uint64_t>((headerWord(out.pointer) >> 3) - 1) * sizeof(double);
        break;
    case HandleKind::Matrixptr:
        out.extent = sizeof(cairo_matrix_t);
        break;
    // Memory keeps the extent from its tag. A view whose surface has lost its pixels is refused
    // before any byte is touched.
    case HandleKind::Memory:
        if (out.pointer && viewOwnerLetGo(v, idx, out.pointer))
            return argError(v, idx, "the surface behind the memory has been finished");
        break;
    default:
        return argErrorf(v, idx, "expected a buffer handle, got %s", kindName(out.kind));
    }
    if (!out.pointer) return argErrorf(v, idx, "the %s handle holds null", kindName(out.kind));
    // bytes is the least the native will touch; for example, a 32-byte double buffer asked for 48
    // bytes fails.
    if (out.extent < bytes)
        return argErrorf(v, idx, "the buffer holds %llu bytes, %llu needed",
                         static_cast<unsigned long long>(out.extent), static_cast<unsigned long long>(bytes));
    return true;
}

// Any kind the bindings made, but no foreign userdata.
bool anyArg(HSQUIRRELVM v, SQInteger idx, bool allowNull, HandleArg& out) {
    if (!readHandle(v, idx, out)) return false;
    if (out.kind == HandleKind::Untagged) return argError(v, idx, "expected a handle");
    if (!out.pointer && !allowNull) return argError(v, idx, "the handle holds null");
    return true;
}

bool borrowedError(HSQUIRRELVM v, SQInteger idx, const HandleArg& handle, const char* what) {
    return argErrorf(v, idx, "the %s handle is borrowed and cannot be %s", kindName(handle.kind), what);
}

bool nullFunctionArg(HSQUIRRELVM v, SQInteger idx, HandleArg& out) {
    if (!readHandle(v, idx, out)) return false;
    // Where cairo takes a function pointer, a script can pass only a handle holding null.
    if (out.pointer) return argError(v, idx, "function pointers are refused; pass a handle holding null");
    return true;
}

// Stream callbacks that fail on every call, so a cairo function given them reports a write or read
// error.
cairo_status_t refuseWrite(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_WRITE_ERROR; }
cairo_status_t refuseRead(void*, unsigned char*, unsigned int) { return CAIRO_STATUS_READ_ERROR; }

// Release hooks: the interpreter passes the handle's payload when it lets the
// handle go. A destroy native that ran first left null behind.
template <typename T, void (*destroy)(T*)>
SQInteger releaseWith(SQUserPointer payload, SQInteger) {
    // Does nothing for a null payload or a null held pointer; the hook always answers 1.
    if (void* p = heldPointer(payload)) destroy(static_cast<T*>(p));
    return 1;
}

SQInteger release_cairo_t(SQUserPointer payload, SQInteger size) {
    return releaseWith<cairo_t, cairo_destroy>(payload, size);
}

SQInteger release_cairo_surface_t(SQUserPointer payload, SQInteger size) {
    return releaseWith<cairo_surface_t, cairo_surface_destroy>(payload, size);
}

SQInteger release_cairo_pattern_t(SQUserPointer payload, SQInteger size) {
    return releaseWith<cairo_pattern_t, cairo_pattern_destroy>(payload, size);
}

SQInteger release_matrixptr(SQUserPointer payload, SQInteger) {
    // Matrix handles hold a bare cairo_matrix_t block with no header, freed by its own size.
    if (void* p = heldPointer(payload)) sq_free(p, sizeof(cairo_matrix_t));
    return 1;
}

SQInteger release_region(SQUserPointer payload, SQInteger) {
    if (void* p = heldPointer(payload)) {
        pixman_region32_fini(static_cast<pixman_region32_t*>(p));
        // The region sits 8 bytes into its block. fini releases pixman's own storage before the
        // block is freed.
        sq_free(static_cast<unsigned char*>(p) - 8, regionBlockSize);
    }
    return 1;
}

namespace {

// Byte and double buffers: header word 0 is the block size, word 1 counts the
// surfaces that draw into the payload, with ownerGone set once the buffer's
// owner (its handle, or whoever made it) has let it go. The block is freed
// when both are done with it.
constexpr uint32_t ownerGone = 0x80000000u;

// Header word 1, in bytes 4-7 before the payload.
uint32_t claims(const void* payload) {
    uint32_t word;
    memcpy(&word, static_cast<const unsigned char*>(payload) - 4, sizeof word);
    return word;
}

void setClaims(void* payload, uint32_t word) { memcpy(static_cast<unsigned char*>(payload) - 4, &word, sizeof word); }

void freeBuffer(void* payload) { sq_free(static_cast<unsigned char*>(payload) - 8, headerWord(payload)); }

// Runs when the owner lets go. With no surface claims the block is freed now; otherwise ownerGone
// is set and the last surface frees it.
void releaseBufferOwner(void* payload) {
    if (claims(payload) == 0)
        freeBuffer(payload);
    else
        setClaims(payload, claims(payload) | ownerGone);
}

// cairo runs this when a claiming surface is destroyed. Example: owner gone with two claims is
// 0x80000002. The first release leaves 0x80000001; the second reaches 0x80000000 and frees the
// block. With the owner still there, claims fall 2, 1, 0, and the owner's release frees the block.
void releaseSurfaceClaim(void* payload) {
    uint32_t left = claims(payload) - 1;
    if (left == ownerGone)
        freeBuffer(payload);
    else
        setClaims(payload, left);
}

// cairo tells keys apart only by their addresses; their contents are never read.
const cairo_user_data_key_t bufferClaimKey{};

const cairo_user_data_key_t finishedKey{};

}  // namespace

void finishSurface(cairo_surface_t* surface) {
    // The marker is set before finishing, so imageSurfacePixels answers null from then on. The
    // surface is its own user data, and no destroy function runs for it.
    cairo_surface_set_user_data(surface, &finishedKey, surface, nullptr);
    cairo_surface_finish(surface);
}

// A claim is counted only when cairo took the user data, so each count has exactly one
// releaseSurfaceClaim to undo it.
void claimBufferForSurface(cairo_surface_t* surface, void* payload) {
    if (cairo_surface_set_user_data(surface, &bufferClaimKey, payload, releaseSurfaceClaim) == CAIRO_STATUS_SUCCESS)
        setClaims(payload, claims(payload) + 1);
}

SQInteger release_doubleptr(SQUserPointer payload, SQInteger) {
    // Frees at once unless surfaces still draw into the buffer.
    if (void* p = heldPointer(payload)) releaseBufferOwner(p);
    return 1;
}

// A region block must hold the 8-byte header and the region.
static_assert(sizeof(pixman_region32_t) + 8 <= regionBlockSize);

double* cairo_doubleptr_create(int n) {
    // n is limited so that (n + 1) * 8 still fits the int32 header word; cairo_doubleptr_create(4)
    // allocates 40 bytes.
    if (n < 0 || n > INT32_MAX / 8 - 1) return nullptr;
    uint32_t size = (static_cast<uint32_t>(n) + 1) * 8;
    unsigned char* block = static_cast<unsigned char*>(sq_malloc(size));
    if (!block) return nullptr;
    // Zeroing also starts the claims word at 0; the doubles begin after the 8-byte header.
    memset(block, 0, size);
    memcpy(block, &size, sizeof size);
    return reinterpret_cast<double*>(block + 8);
}

// The header size divided by 8, minus one slot for the header itself: 40 gives 4.
int cairo_doubleptr_length(const void* payload) { return (headerWord(payload) >> 3) - 1; }

// Regions use the buffers' header layout, with the fixed regionBlockSize as their size. The answer
// is null when memory runs out.
pixman_region32_t* createRegion() {
    unsigned char* block = static_cast<unsigned char*>(sq_malloc(regionBlockSize));
    if (!block) return nullptr;
    memset(block, 0, regionBlockSize);
    uint32_t size = regionBlockSize;
    memcpy(block, &size, sizeof size);
    pixman_region32_t* region = reinterpret_cast<pixman_region32_t*>(block + 8);
    pixman_region32_init(region);
    return region;
}

}  // namespace graphics

using namespace graphics;

// No release hook: the handle never frees what it holds.
void pushObjectHandle(HSQUIRRELVM v, void* pointer, HandleKind kind, uint32_t extent) {
    pushHandle(v, pointer, kind, extent, false, nullptr);
}

// Reference-counted kinds take a reference now and drop it when the handle goes, so the object
// lives as long as the script holds it. Other kinds get no hook. The borrowed flag lets natives
// refuse to destroy the object (see borrowedError).
void graphics::pushBorrowedHandle(HSQUIRRELVM v, void* pointer, HandleKind kind) {
    SQRELEASEHOOK hook = nullptr;
    if (pointer) switch (kind) {
        case HandleKind::Surface:
            cairo_surface_reference(static_cast<cairo_surface_t*>(pointer));
            hook = release_cairo_surface_t;
            break;
        case HandleKind::Pattern:
            cairo_pattern_reference(static_cast<cairo_pattern_t*>(pointer));
            hook = release_cairo_pattern_t;
            break;
        case HandleKind::FontFace:
            cairo_font_face_reference(static_cast<cairo_font_face_t*>(pointer));
            hook = releaseWith<cairo_font_face_t, cairo_font_face_destroy>;
            break;
        case HandleKind::ScaledFont:
            cairo_scaled_font_reference(static_cast<cairo_scaled_font_t*>(pointer));
            hook = releaseWith<cairo_scaled_font_t, cairo_scaled_font_destroy>;
            break;
        default:
            break;
        }
    pushHandle(v, pointer, kind, 0, true, hook);
}

void graphics::pushMemoryView(HSQUIRRELVM v, void* pointer, uint32_t extent, SQInteger ownerIdx) {
    // A negative index is made absolute first, because the pushes below shift the stack; with 3
    // values on it, -1 becomes 3.
    if (ownerIdx < 0) ownerIdx = sq_gettop(v) + 1 + ownerIdx;
    pushHandle(v, pointer, HandleKind::Memory, extent, false, nullptr);
    // The delegate table holds the owner under viewOwnerKey, keeping the owner alive as long as
    // the view. sq_setdelegate pops the table, leaving the view on top.
    sq_newtable(v);
    sq_pushuserpointer(v, const_cast<char*>(&viewOwnerKey));
    sq_push(v, ownerIdx);
    sq_newslot(v, -3, SQFalse);
    sq_setdelegate(v, -2);
}

void* handlePointer(HSQUIRRELVM v, SQInteger idx, HandleKind kind, bool* ok) {
    SQUserPointer payload = nullptr, tag = nullptr;
    HandleKind found;
    uint64_t extent;
    // The same checks as readHandle, but silent: a wrong kind, a foreign userdata or one too small
    // answers null with *ok false, and no error is thrown.
    bool matches = SQ_SUCCEEDED(sq_getuserdata(v, idx, &payload, &tag)) && payload &&
                   sq_getsize(v, idx) >= static_cast<SQInteger>(sizeof(void*)) && decodeTag(tag, found, extent) &&
                   found == kind;
    if (ok) *ok = matches;
    return matches ? heldPointer(payload) : nullptr;
}

unsigned char* cairo_byteptr_create(int n) {
    // The limit keeps n + 8 within the int32 header. cairo_byteptr_create(100) allocates 108
    // zeroed bytes and answers the address 8 past the block's start.
    if (n < 0 || n > INT32_MAX - 8) return nullptr;
    uint32_t size = static_cast<uint32_t>(n) + 8;
    unsigned char* block = static_cast<unsigned char*>(sq_malloc(size));
    if (!block) return nullptr;
    memset(block, 0, size);
    memcpy(block, &size, sizeof size);
    return block + 8;
}

unsigned char* imageSurfacePixels(cairo_surface_t* surface) {
    // The finished marker is checked first, because the pixel address is still answered after
    // cairo has freed the pixels.
    if (cairo_surface_get_user_data(surface, &finishedKey)) return nullptr;
    return cairo_image_surface_get_data(surface);
}

// Block size minus the header: 108 gives 100.
int cairo_byteptr_size(const void* payload) { return headerWord(payload) - 8; }

SQInteger release_byteptr(SQUserPointer payload, SQInteger) {
    if (void* p = heldPointer(payload)) releaseBufferOwner(p);
    return 1;
}

bool pushByteptrCopy(HSQUIRRELVM v, const void* bytes, int size) {
    // A bad size or failed allocation answers false before anything is pushed; size 0 gives an
    // empty buffer.
    unsigned char* payload = cairo_byteptr_create(size);
    if (!payload) return false;
    if (bytes && size > 0) memcpy(payload, bytes, static_cast<size_t>(size));
    pushObjectHandle(v, payload, HandleKind::Byteptr);
    // The hook makes the handle the buffer's owner, so letting the handle go releases it.
    sq_setreleasehook(v, -1, release_byteptr);
    return true;
}
