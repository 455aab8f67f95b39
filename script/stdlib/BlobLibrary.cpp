// The blob class: a byte buffer with a read/write position, seen by scripts
// as a stream, plus the byte-order helpers that come with it.
#include "sqstdblob.h"

#include "sqstdio.h"
#include "LibraryTables.h"
#include "StreamClass.h"

#include <cstring>
#include <algorithm>
#include <limits>

namespace {

// Length and capacity are distinct: resize() sets the capacity and only ever
// shortens the length; writing past the end lengthens it.
class Blob final : public SQStream {
public:
    Blob() = default;
    Blob(const Blob &) = delete;
    Blob &operator=(const Blob &) = delete;
    // The buffer comes from sq_realloc with the old size passed along, so it is freed with the
    // capacity it currently has.
    ~Blob() override { sq_free(data, capacity); }

    // A zero-filled buffer of size bytes.
    bool init(SQInteger size)
    {
        // Sizes the buffer and then counts all of it as content, so a new blob of size 4 holds
        // four zero bytes with the position at 0.
        if (!reserve(size))
            return false;
        length = size;
        return true;
    }

    bool reserve(SQInteger n)
    {
        void *p = sq_realloc(data, capacity, n);
        // If the allocation fails with n > 0, the old buffer and every field stay as they were.
        // With n of 0 a null result is accepted and the blob becomes empty.
        if (!p && n > 0)
            return false;
        data = static_cast<unsigned char *>(p);
        // Newly gained bytes are zeroed, so a later length increase never exposes stale memory.
        if (n > capacity)
            std::memset(data + capacity, 0, n - capacity);
        capacity = n;
        // Shrinking keeps position <= length <= capacity: with length 10 and position 8,
        // reserve(5) leaves both at 5.
        if (length > n)
            length = n;
        if (position > length)
            position = length;
        return true;
    }

    void copyFrom(const Blob &other)
    {
        // Copies only the used bytes; the rest of the new capacity is already zero from reserve,
        // and the position carries over.
        if (reserve(other.capacity)) {
            if (other.length > 0)
                std::memcpy(data, other.data, other.length);
            length = other.length;
            position = other.position;
        }
    }

    unsigned char *bytes() { return data; }

    SQInteger Read(void *buffer, SQInteger size) override
    {
        // Reads stop at the length, not the capacity. A size of zero or less, or a position at the
        // end, returns 0.
        SQInteger n = std::min(size, length - position);
        if (n <= 0)
            return 0;
        std::memcpy(buffer, data + position, n);
        position += n;
        return n;
    }

    SQInteger Write(void *buffer, SQInteger size) override
    {
        if (size <= 0)
            return 0;
        // Lengths are script integers: a blob never grows past their range.
        constexpr long long kLargest = std::numeric_limits<SQInteger>::max();
        // The end is computed in long long, so position + size cannot overflow before the range
        // check.
        const long long end = static_cast<long long>(position) + size;
        if (end > kLargest)
            return 0;
        if (end > capacity) {
            // Capacity at least doubles so that repeated small writes stay cheap: with capacity 16
            // and position 10, writing 10 bytes gives end 20 and capacity 32.
            const long long grown = std::min(kLargest, std::max(end, 2LL * capacity));
            if (!reserve(static_cast<SQInteger>(grown)))
                return 0;
        }
        // Writes overwrite from the position. Seek and Read keep position <= length, so a write
        // never leaves an unwritten gap.
        std::memcpy(data + position, buffer, size);
        position = static_cast<SQInteger>(end);
        if (position > length)
            length = position;
        return size;
    }

    SQInteger Flush() override { return 0; }
    SQInteger Tell() override { return position; }
    SQInteger Len() override { return length; }

    // Only positions inside 0..len() can be reached.
    SQInteger Seek(SQInteger offset, SQInteger origin) override
    {
        SQInteger base;
        switch (origin) {
        case SQ_SEEK_SET: base = 0; break;
        case SQ_SEEK_CUR: base = position; break;
        case SQ_SEEK_END: base = length; break;
        default: return -1;
        }
        // A rejected seek returns -1 and leaves the position alone. With length 10, SEEK_END with
        // -3 gives 7, and with +1 it fails.
        const long long target = static_cast<long long>(base) + offset;
        if (target < 0 || target > length)
            return -1;
        position = static_cast<SQInteger>(target);
        return 0;
    }

    bool IsValid() override { return true; }
    bool EOS() override { return position >= length; }

private:
    unsigned char *data = nullptr;
    SQInteger capacity = 0;
    SQInteger length = 0;
    SQInteger position = 0;
};

// Release hook the VM calls with the instance's user pointer; the delete runs ~Blob, which frees
// the buffer.
SQInteger releaseBlob(SQUserPointer p, SQInteger)
{
    delete static_cast<Blob *>(p);
    return 1;
}

// The blob behind 'this', or null after throwing the script error.
Blob *self(HSQUIRRELVM v, SQInteger *result)
{
    SQUserPointer p = nullptr;
    // Checks the type tag first. An instance of the right class with no blob attached has a null
    // pointer and gets the second error.
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, sqstd::tagPointer(sqstd::kBlobTypeTag)))) {
        *result = sq_throwerror(v, "invalid type tag");
        return nullptr;
    }
    if (!p) {
        *result = sq_throwerror(v, "the stream is invalid");
        return nullptr;
    }
    return static_cast<Blob *>(p);
}

// Declares blob in the calling function and returns the error result from it when 'this' is not a
// usable blob.
#define BLOB_SELF(v)                 \
    SQInteger failed_ = 0;           \
    Blob *blob = self(v, &failed_);  \
    if (!blob)                       \
        return failed_

// A blob the instance already held (its constructor called again) is
// replaced and freed.
SQInteger attach(HSQUIRRELVM v, Blob *blob, SQUserPointer held)
{
    // The new blob is attached before the old one is deleted, so the instance never points at
    // freed memory; deleting a null held pointer does nothing.
    if (SQ_FAILED(sq_setinstanceup(v, 1, blob))) {
        delete blob;
        return sq_throwerror(v, "cannot create blob");
    }
    sq_setreleasehook(v, 1, releaseBlob);
    delete static_cast<Blob *>(held);
    return 0;
}

SQInteger constructBlob(HSQUIRRELVM v)
{
    SQUserPointer held;
    if (!sqstd::constructing(v, sqstd::tagPointer(sqstd::kBlobTypeTag), &held))
        return sq_throwerror(v, "invalid type tag");
    // The size argument is optional and defaults to 0; a negative one is refused before anything
    // is allocated.
    SQInteger size = 0;
    if (sq_gettop(v) >= 2)
        sq_getinteger(v, 2, &size);
    if (size < 0)
        return sq_throwerror(v, "cannot create blob with negative size");
    Blob *blob = new Blob;
    if (!blob->init(size)) {
        delete blob;
        return sq_throwerror(v, "cannot create blob");
    }
    return attach(v, blob, held);
}

SQInteger resizeBlob(HSQUIRRELVM v)
{
    BLOB_SELF(v);
    SQInteger size;
    sq_getinteger(v, 2, &size);
    // Only the capacity is set: growing keeps the length and zero-fills the new space, while
    // shrinking cuts length and position.
    if (size < 0 || !blob->reserve(size))
        return sq_throwerror(v, "resize failed");
    return 0;
}

template <int Width>
SQInteger swapBlobUnits(HSQUIRRELVM v)
{
    BLOB_SELF(v);
    unsigned char *p = blob->bytes();
    // Works on whole units only. Under swap4 a 7-byte blob has bytes 0..3 reversed and the last
    // three left alone; swap2 exchanges each pair.
    const SQInteger units = blob->Len() / Width;
    for (SQInteger i = 0; i < units; ++i, p += Width) {
        for (int a = 0, b = Width - 1; a < b; ++a, --b)
            std::swap(p[a], p[b]);
    }
    return 0;
}

SQInteger writeBlobByte(HSQUIRRELVM v)
{
    BLOB_SELF(v);
    SQInteger index, value;
    sq_getinteger(v, 2, &index);
    sq_getinteger(v, 3, &value);
    // Indexing is bounded by the length, not the capacity, so bytes reserved by resize but never
    // written cannot be reached this way.
    if (index < 0 || index >= blob->Len())
        return sq_throwerror(v, "index out of range");
    // Only the low 8 bits are stored, but the original argument is returned: setting 300 stores 44
    // and yields 300.
    blob->bytes()[index] = static_cast<unsigned char>(value);
    sq_push(v, 3);
    return 1;
}

SQInteger readBlobByte(HSQUIRRELVM v)
{
    BLOB_SELF(v);
    SQInteger index;
    sq_getinteger(v, 2, &index);
    if (index < 0 || index >= blob->Len())
        return sq_throwerror(v, "index out of range");
    // Bytes are read unsigned, 0..255.
    sq_pushinteger(v, blob->bytes()[index]);
    return 1;
}

SQInteger nextBlobIndex(HSQUIRRELVM v)
{
    BLOB_SELF(v);
    // A null key starts iteration at index 0. Each later call answers the next index, and null
    // once the last index has been passed.
    if (sq_gettype(v, 2) == OT_NULL) {
        sq_pushinteger(v, 0);
        return 1;
    }
    SQInteger index;
    if (SQ_FAILED(sq_getinteger(v, 2, &index)))
        return sq_throwerror(v, "internal error (_nexti) wrong argument type");
    if (index + 1 < blob->Len())
        sq_pushinteger(v, index + 1);
    else
        sq_pushnull(v);
    return 1;
}

SQInteger blobTypeName(HSQUIRRELVM v)
{
    sq_pushstring(v, "blob", -1);
    return 1;
}

SQInteger copyBlobOnClone(HSQUIRRELVM v)
{
    // Argument 2 is the source instance and 'this' is the fresh clone, which gets its own buffer
    // with the same length and position.
    SQUserPointer original = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 2, &original, sqstd::tagPointer(sqstd::kBlobTypeTag))) ||
        !original)
        return SQ_ERROR;
    Blob *copy = new Blob;
    copy->copyFrom(*static_cast<Blob *>(original));
    return attach(v, copy, nullptr);
}

SQInteger integerBitsAsFloat(HSQUIRRELVM v)
{
    SQInteger i;
    sq_getinteger(v, 2, &i);
    SQFloat f;
    // Moves the bit pattern without numeric conversion; with 32-bit IEEE floats, 1065353216
    // becomes 1.0.
    std::memcpy(&f, &i, sizeof f);
    sq_pushfloat(v, f);
    return 1;
}

SQInteger floatBitsAsInteger(HSQUIRRELVM v)
{
    SQFloat f;
    sq_getfloat(v, 2, &f);
    SQInteger i;
    std::memcpy(&i, &f, sizeof i);
    sq_pushinteger(v, i);
    return 1;
}

unsigned swapBytes32(unsigned x)
{
    // Reverses four bytes: 0x11223344 becomes 0x44332211.
    return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

// Not a clean 16-bit swap: the sign of the low half spreads into the result,
// which scripts written for this library expect.
SQInteger swapLow16(HSQUIRRELVM v)
{
    SQInteger i;
    sq_getinteger(v, 2, &i);
    const short s = static_cast<short>(i);
    const unsigned high = static_cast<unsigned>(static_cast<int>(s)) << 8;
    const unsigned low = static_cast<unsigned>(s >> 8) & 0xFFu;
    sq_pushinteger(v, static_cast<SQInteger>(high | low));
    return 1;
}

SQInteger swap32(HSQUIRRELVM v)
{
    SQInteger i;
    sq_getinteger(v, 2, &i);
    sq_pushinteger(v, static_cast<SQInteger>(swapBytes32(static_cast<unsigned>(i))));
    return 1;
}

SQInteger swapFloatBytes(HSQUIRRELVM v)
{
    SQFloat f;
    sq_getfloat(v, 2, &f);
    unsigned bits;
    std::memcpy(&bits, &f, sizeof bits);
    // Reverses the bytes of the float's bit pattern the same way the global swap4 does for an
    // integer.
    bits = swapBytes32(bits);
    std::memcpy(&f, &bits, sizeof f);
    sq_pushfloat(v, f);
    return 1;
}

// The underscore names are Squirrel metamethods: _set and _get back indexing, _nexti backs
// foreach, _typeof answers typeof, and _cloned runs on clone.
const SQRegFunction kBlobMethods[] = {
    {"constructor", constructBlob, -1, "xn"},
    {"resize", resizeBlob, 2, "xn"},
    {"swap2", swapBlobUnits<2>, 1, "x"},
    {"swap4", swapBlobUnits<4>, 1, "x"},
    {"_set", writeBlobByte, 3, "xnn"},
    {"_get", readBlobByte, 2, "xn"},
    {"_typeof", blobTypeName, 1, "x"},
    {"_nexti", nextBlobIndex, 2, "x"},
    {"_cloned", copyBlobOnClone, 2, "xx"},
    {nullptr, nullptr, 0, nullptr},
};

// Free functions on numbers, separate from the blob methods that share the names swap2 and swap4.
const SQRegFunction kBlobGlobals[] = {
    {"casti2f", integerBitsAsFloat, 2, ".n"},
    {"castf2i", floatBitsAsInteger, 2, ".n"},
    {"swap2", swapLow16, 2, ".n"},
    {"swap4", swap32, 2, ".n"},
    {"swapfloat", swapFloatBytes, 2, ".n"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

extern "C" {

SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size)
{
    // The size becomes the constructor's single argument. On success the new instance stays on the
    // stack, and the caller receives a pointer into its buffer.
    sq_pushinteger(v, size);
    if (SQ_FAILED(sqstd::constructRegistered(v, "std_blob", 1)))
        return nullptr;
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, -1, &p, sqstd::tagPointer(sqstd::kBlobTypeTag))) || !p) {
        // A constructed value that is not a usable blob is popped again.
        sq_pop(v, 1);
        return nullptr;
    }
    return static_cast<Blob *>(p)->bytes();
}

// The pointer refers to the blob's current buffer, which a later write or resize may reallocate. A
// blob with zero capacity can yield null together with SQ_OK.
SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer *ptr)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, sqstd::tagPointer(sqstd::kBlobTypeTag))) || !p)
        return SQ_ERROR;
    *ptr = static_cast<Blob *>(p)->bytes();
    return SQ_OK;
}

SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, sqstd::tagPointer(sqstd::kBlobTypeTag))) || !p)
        return -1;
    // Answers the length, not the capacity; -1 marks a value that is not a blob.
    return static_cast<Blob *>(p)->Len();
}

SQRESULT sqstd_register_bloblib(HSQUIRRELVM v)
{
    // "std_blob" is the registered name that sqstd_createblob constructs from.
    return sqstd::declareStreamClass(v, "blob", sqstd::kBlobTypeTag, "std_blob", kBlobMethods,
                                     kBlobGlobals);
}

} // extern "C"
