/*
 * Implements the Core Foundation subset declared in the header on top of C++ objects. Every object
 * derives from __CFType, which carries a type id, a reference count that starts at 1 for the
 * Create or Copy caller, and an immortal flag used by constant strings. CFRelease deletes an
 * object when its count reaches zero, and the virtual destructor lets a dictionary release each
 * key and value it holds. Dictionaries are vectors of pairs searched with CFEqual, so keys match
 * by content, not by pointer.
 */
#include "CoreFoundation.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Zero-filled and passed only for source compatibility; CFDictionaryCreateMutable ignores its
// callback arguments.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

namespace {

// Distinct ids answered by CFGetTypeID and the per-type GetTypeID functions; CFEqual switches on
// them to choose a comparison.
enum TypeId : CFTypeID { kString = 7, kData = 20, kNumber = 22, kURL = 29, kDictionary = 18 };

// Counts live objects that are not immortal; relaxed ordering is enough because only the total is
// read.
std::atomic<long> liveObjects{0};

}  // namespace

struct __CFType {
    // Immortal objects (constant strings) stay out of the live count, so CFLiveObjectCount
    // reflects only Create and Copy results.
    explicit __CFType(CFTypeID t, bool constant = false) : type(t), immortal(constant) {
        if (!immortal) liveObjects.fetch_add(1, std::memory_order_relaxed);
    }
    virtual ~__CFType() {
        if (!immortal) liveObjects.fetch_sub(1, std::memory_order_relaxed);
    }
    const CFTypeID type;
    const bool immortal;
    // Starts at 1: the reference owned by whoever called the Create or Copy function.
    std::atomic<long> refs{1};
};

struct __CFString : __CFType {
    __CFString(std::string t, bool constant) : __CFType(kString, constant), text(std::move(t)) {}
    std::string text;
};

struct __CFData : __CFType {
    __CFData(const uint8_t* b, CFIndex n) : __CFType(kData), bytes(b, b + n) {}
    std::vector<uint8_t> bytes;
};

struct __CFNumber : __CFType {
    __CFNumber(bool f, int64_t i, double d) : __CFType(kNumber), isFloat(f), integer(i), real(d) {}
    bool isFloat;
    int64_t integer;
    double real;
};

struct __CFURL : __CFType {
    explicit __CFURL(std::string p) : __CFType(kURL), path(std::move(p)) {}
    std::string path;
};

struct __CFDictionary : __CFType {
    __CFDictionary() : __CFType(kDictionary) {}
    ~__CFDictionary() override {
        // Each entry holds one retain on its key and one on its value, both taken by
        // CFDictionarySetValue.
        for (auto& [k, v] : entries) {
            CFRelease(k);
            CFRelease(v);
        }
    }
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
};

static const __CFType* obj(CFTypeRef cf) { return static_cast<const __CFType*>(cf); }

CFTypeRef CFRetain(CFTypeRef cf) {
    // Immortal objects keep a count of 1; null passes through unchanged, so CFRetain can wrap an
    // expression.
    if (cf && !obj(cf)->immortal) const_cast<__CFType*>(obj(cf))->refs.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

void CFRelease(CFTypeRef cf) {
    if (!cf || obj(cf)->immortal) return;
    // fetch_sub answers the count before the decrement, so 1 means this was the last reference;
    // acq_rel makes earlier writes by other releasers visible to the destructor.
    if (const_cast<__CFType*>(obj(cf))->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete obj(cf);
}

CFIndex CFGetRetainCount(CFTypeRef cf) { return cf ? obj(cf)->refs.load() : 0; }
CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? obj(cf)->type : 0; }

CFTypeID CFStringGetTypeID() { return kString; }
CFTypeID CFDataGetTypeID() { return kData; }
CFTypeID CFNumberGetTypeID() { return kNumber; }
CFTypeID CFURLGetTypeID() { return kURL; }
CFTypeID CFDictionaryGetTypeID() { return kDictionary; }

Boolean CFEqual(CFTypeRef ra, CFTypeRef rb) {
    if (ra == rb) return true;
    const __CFType* a = obj(ra);
    const __CFType* b = obj(rb);
    if (!a || !b || a->type != b->type) return false;
    // Numbers compare as doubles, so an SInt32 3 equals a Float64 3.0; dictionaries reach the
    // default and are equal only to the same pointer, which the first check catches.
    switch (a->type) {
        case kString:
            return static_cast<const __CFString*>(a)->text == static_cast<const __CFString*>(b)->text;
        case kData:
            return static_cast<const __CFData*>(a)->bytes == static_cast<const __CFData*>(b)->bytes;
        case kNumber: {
            auto x = static_cast<const __CFNumber*>(a);
            auto y = static_cast<const __CFNumber*>(b);
            double dx = x->isFloat ? x->real : double(x->integer);
            double dy = y->isFloat ? y->real : double(y->integer);
            return dx == dy;
        }
        case kURL:
            return static_cast<const __CFURL*>(a)->path == static_cast<const __CFURL*>(b)->path;
        default:
            return false;
    }
}

static bool encodable(const char* s, size_t n, CFStringEncoding encoding) {
    // Only ASCII restricts bytes; any other encoding, UTF-8 included, accepts every byte
    // unchanged.
    if (encoding != kCFStringEncodingASCII) return true;
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) > 127) return false;
    return true;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cString, CFStringEncoding encoding) {
    if (!cString) return nullptr;
    size_t n = std::strlen(cString);
    if (!encodable(cString, n, encoding)) return nullptr;
    return new __CFString(std::string(cString, n), false);
}

CFIndex CFStringGetLength(CFStringRef str) { return str ? CFIndex(str->text.size()) : 0; }

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    return encoding == kCFStringEncodingASCII ? length : length * 3;
}

Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    if (!str || !buffer || bufferSize < 1) return false;
    const std::string& t = str->text;
    // Room is needed for the terminator: "abc" needs a bufferSize of at least 4.
    if (CFIndex(t.size()) + 1 > bufferSize || !encodable(t.data(), t.size(), encoding)) return false;
    std::memcpy(buffer, t.c_str(), t.size() + 1);
    return true;
}

CFStringRef __CFStringMakeConstantString(const char* cString) {
    // Freed when the program or the library holding this code is unloaded,
    // so that unloading a plug-in leaves no unreachable blocks behind.
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<const __CFString>> table;
    std::lock_guard<std::mutex> guard(lock);
    // operator[] inserts an empty slot the first time a text is seen, so the same text always
    // answers the same pointer; the mutex guards that insertion against concurrent callers.
    auto& slot = table[cString];
    if (!slot) slot = std::make_unique<const __CFString>(cString, true);
    return slot.get();
}

CFDataRef CFDataCreate(CFAllocatorRef, const uint8_t* bytes, CFIndex length) {
    // A zero length with null bytes is allowed and yields empty data.
    if (length < 0 || (length > 0 && !bytes)) return nullptr;
    return new __CFData(bytes, length);
}

CFIndex CFDataGetLength(CFDataRef data) { return data ? CFIndex(data->bytes.size()) : 0; }
const uint8_t* CFDataGetBytePtr(CFDataRef data) { return data ? data->bytes.data() : nullptr; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr) {
    if (!valuePtr) return nullptr;
    switch (type) {
        case kCFNumberSInt32Type:
            // 32-bit values are widened and stored as 64-bit integers, so they compare and convert
            // like SInt64 numbers.
            return new __CFNumber(false, *static_cast<const int32_t*>(valuePtr), 0);
        case kCFNumberSInt64Type:
            return new __CFNumber(false, *static_cast<const int64_t*>(valuePtr), 0);
        case kCFNumberFloat64Type:
            return new __CFNumber(true, 0, *static_cast<const double*>(valuePtr));
    }
    // Any other number type answers null.
    return nullptr;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr) {
    if (!number || !valuePtr) return false;
    double d = number->isFloat ? number->real : double(number->integer);
    int64_t i = number->isFloat ? int64_t(number->real) : number->integer;
    switch (type) {
        case kCFNumberSInt32Type:
            *static_cast<int32_t*>(valuePtr) = int32_t(i);
            // Writes a truncated value but answers false for floats and for integers that do not
            // fit: 5000000000 stored as SInt64 and read as SInt32 answers false.
            return !number->isFloat && i == int32_t(i);
        case kCFNumberSInt64Type:
            *static_cast<int64_t*>(valuePtr) = i;
            // A Float64 2.5 read as SInt64 writes 2 and answers false.
            return !number->isFloat;
        case kCFNumberFloat64Type:
            *static_cast<double*>(valuePtr) = d;
            return true;
    }
    return false;
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle, Boolean isDirectory) {
    if (!filePath) return nullptr;
    std::string p = filePath->text;
    // Directory paths get a trailing slash, so "a/b" becomes "a/b/" and an empty path becomes "/".
    if (isDirectory && (p.empty() || p.back() != '/')) p += '/';
    return new __CFURL(p);
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle) {
    if (!url) return nullptr;
    std::string p = url->path;
    // Strips one trailing slash, except from "/" alone, undoing the slash added at creation; the
    // caller owns the new string.
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return new __CFString(p, false);
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*) {
    return new __CFDictionary();
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dict) { return dict ? CFIndex(dict->entries.size()) : 0; }

const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key) {
    if (!dict || !key) return nullptr;
    for (auto& [k, v] : dict->entries)
        if (CFEqual(k, static_cast<CFTypeRef>(key))) return v;
    return nullptr;
}

void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value) {
    if (!dict || !key || !value) return;
    auto k = static_cast<CFTypeRef>(key);
    auto v = static_cast<CFTypeRef>(value);
    // The value is retained before the old one is released, so setting the value already stored
    // under the key cannot free it in between.
    CFRetain(v);
    for (auto& entry : dict->entries) {
        if (CFEqual(entry.first, k)) {
            CFRelease(entry.second);
            // The stored key object is kept; the new key is neither retained nor stored.
            entry.second = v;
            return;
        }
    }
    // A new entry takes one retain on the key, in addition to the value retained above.
    dict->entries.emplace_back(CFRetain(k), v);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void* key) {
    if (!dict || !key) return;
    auto& e = dict->entries;
    for (auto it = e.begin(); it != e.end(); ++it) {
        // Keys are unique because SetValue replaces on a match, so removing the first match
        // removes the key.
        if (CFEqual(it->first, static_cast<CFTypeRef>(key))) {
            CFRelease(it->first);
            CFRelease(it->second);
            e.erase(it);
            return;
        }
    }
}

long CFLiveObjectCount() { return liveObjects.load(); }
