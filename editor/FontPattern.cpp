// Font patterns and the two substitution steps. Every value is stored as text,
// so getters parse what setters printed, the way the backend expects.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "editor/FontLayer.h"

namespace fontlayer {

namespace {

// Every setter ends up here. A repeated key replaces its earlier text, so a pattern holds one
// value per key. A null pattern or key answers 0 and stores nothing.
FcBool store(FcPattern* pattern, const char* key, const std::string& text) {
    if (!pattern || !key) return 0;
    pattern->values[key] = text;
    return 1;
}

// The answer points into the map and stays good until that key is stored again or erased.
const std::string* lookup(const FcPattern* pattern, const char* key, int id) {
    // One value per key: only id 0 exists.
    if (!pattern || !key || id != 0) return nullptr;
    auto it = pattern->values.find(key);
    return it == pattern->values.end() ? nullptr : &it->second;
}

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats like printf into a std::string. vsnprintf answers the length the whole text needs, so
// text shorter than 512 bytes is returned at once. Longer text is written by a second pass into a
// string of that length plus the terminator. The second pass needs a fresh va_start because the
// first pass used up args. A negative answer from vsnprintf gives an empty string.
std::string printed(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, n);
    // Only huge doubles print this long.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(n);
    return text;
}

}  // namespace

// A new pattern starts with a refcount of 1 and no values.
FcPattern* FcPatternCreate() { return new FcPattern(); }

void FcPatternReference(FcPattern* pattern) {
    if (pattern) pattern->refcount += 1;
}

// Each reference is dropped here, and the pattern is deleted once the count reaches zero. So the
// create and every FcPatternReference each need one destroy.
void FcPatternDestroy(FcPattern* pattern) {
    if (!pattern) return;
    pattern->refcount -= 1;
    if (pattern->refcount <= 0) delete pattern;
}

// The copy gets every value but a fresh refcount of 1, apart from any references the source holds.
FcPattern* FcPatternDuplicate(const FcPattern* pattern) {
    if (!pattern) return nullptr;
    FcPattern* copy = new FcPattern();
    copy->values = pattern->values;
    return copy;
}

FcBool FcPatternAddString(FcPattern* pattern, const char* key, const char* value) {
    return store(pattern, key, value ? value : "");
}

FcBool FcPatternAddInteger(FcPattern* pattern, const char* key, int value) {
    return store(pattern, key, printed("%d", value));
}

FcBool FcPatternAddBool(FcPattern* pattern, const char* key, FcBool value) {
    return store(pattern, key, printed("%d", value ? 1 : 0));
}

// Printed with twenty decimals, e.g. 12.5 becomes "12.50000000000000000000", which
// FcPatternGetDouble reads back with %lf.
FcBool FcPatternAddDouble(FcPattern* pattern, const char* key, double value) {
    return store(pattern, key, printed("%.20lf", value));
}

// The face pointer is kept as text: its upper and lower 32 bits are printed as two signed ints.
// For example, 0x00007F0080000000 prints as "32512 -2147483648".
FcBool FcPatternAddFTFace(FcPattern* pattern, const char* key, FT_Face face) {
    uint64_t bits = reinterpret_cast<uintptr_t>(face);
    return store(pattern, key,
                 printed("%d %d", static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)),
                         static_cast<int32_t>(static_cast<uint32_t>(bits))));
}

FcBool FcPatternDel(FcPattern* pattern, const char* key) {
    if (!pattern) return 0;
    if (key) pattern->values.erase(key);
    return 1;
}

FcResult FcPatternGetString(const FcPattern* pattern, const char* key, int id, const char** out) {
    const std::string* text = lookup(pattern, key, id);
    if (!text) return FcResultNoMatch;
    if (out) *out = text->c_str();
    return FcResultMatch;
}

FcResult FcPatternGetInteger(const FcPattern* pattern, const char* key, int id, int* out) {
    const std::string* text = lookup(pattern, key, id);
    int value;
    // A missing key, or text that does not start with an integer, answers no match and leaves *out
    // untouched. FcFontMatch relies on this to keep its defaults.
    if (!text || sscanf(text->c_str(), "%d", &value) != 1) return FcResultNoMatch;
    if (out) *out = value;
    return FcResultMatch;
}

FcResult FcPatternGetBool(const FcPattern* pattern, const char* key, int id, FcBool* out) {
    // FcPatternAddBool stores "0" or "1", and FcBool is int, so the integer reader serves.
    return FcPatternGetInteger(pattern, key, id, out);
}

FcResult FcPatternGetDouble(const FcPattern* pattern, const char* key, int id, double* out) {
    const std::string* text = lookup(pattern, key, id);
    double value;
    if (!text || sscanf(text->c_str(), "%lf", &value) != 1) return FcResultNoMatch;
    if (out) *out = value;
    return FcResultMatch;
}

FcResult FcPatternGetFTFace(const FcPattern* pattern, const char* key, int id, FT_Face* out) {
    const std::string* text = lookup(pattern, key, id);
    int upper, lower;
    if (!text || sscanf(text->c_str(), "%d %d", &upper, &lower) != 2) return FcResultNoMatch;
    // Casting each half through uint32_t undoes the sign, so the -2147483648 half becomes
    // 0x80000000 again and the pointer comes back bit for bit.
    uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(upper)) << 32) | static_cast<uint32_t>(lower);
    if (out) *out = reinterpret_cast<FT_Face>(static_cast<uintptr_t>(bits));
    return FcResultMatch;
}

FcBool FcConfigSubstitute(void* config, FcPattern* pattern, FcMatchKind kind) {
    // config and kind are not consulted. The four rendering keys are set to 1 on every call,
    // replacing any value already there.
    for (const char* key : {"hinting", "hintstyle", "rgba", "antialias"}) FcPatternAddInteger(pattern, key, 1);
    return 1;
}

// Only keys that are absent get filled; values already in the pattern stand.
void FcDefaultSubstitute(FcPattern* pattern) {
    if (!pattern) return;
    auto missing = [&](const char* key) { return pattern->values.find(key) == pattern->values.end(); };
    const std::pair<const char*, int> defaults[] = {
        {"weight", 80}, {"slant", 0}, {"hinting", 1}, {"verticallayout", 0}, {"autohint", 0},
    };
    for (const auto& [key, value] : defaults)
        if (missing(key)) FcPatternAddInteger(pattern, key, value);
    if (missing("pixelsize")) {
        // Each factor is stored when it had to be assumed.
        auto factor = [&](const char* key, double assumed) {
            double value;
            if (FcPatternGetDouble(pattern, key, 0, &value) == FcResultMatch) return value;
            FcPatternAddDouble(pattern, key, assumed);
            return assumed;
        };
        double size = factor("size", 12);
        double scale = factor("scale", 1);
        double dpi = factor("dpi", 75);
        // With no factors given, pixelsize is 12 * 1 * 75 / 72 = 12.5, and size, scale and dpi are
        // stored as well.
        FcPatternAddDouble(pattern, "pixelsize", size * scale * dpi / 72);
    }
    if (missing("hintstyle")) FcPatternAddInteger(pattern, "hintstyle", 3);
}

FcPattern* FcFontMatch(FontRegistry* registry, FcPattern* pattern, FcResult* result) {
    if (!pattern) return nullptr;
    if (!registry) registry = processFontRegistry();
    // result stays no match unless a face is found below.
    if (result) *result = FcResultNoMatch;
    // The match answers with the pattern itself.
    FcPatternReference(pattern);
    // FreeType is started on first need. If it cannot start, the caller gets the pattern back,
    // holding the reference just taken, with no "ftface" in it.
    if (!registry->library && FT_Init_FreeType(&registry->library) != 0) {
        registry->library = nullptr;
        return pattern;
    }
    int weight = 80, slant = 0;
    const char* family = "Arial";
    // A weight, slant or family missing from the pattern leaves these defaults in place.
    FcPatternGetInteger(pattern, "weight", 0, &weight);
    FcPatternGetInteger(pattern, "slant", 0, &slant);
    FcPatternGetString(pattern, "family", 0, &family);
    // The family is trimmed of spaces and lower-cased to fit the registry keys, e.g. " DejaVu Sans
    // " becomes "dejavu sans". An all-space family becomes the empty key, which findFace then
    // settles through its fallbacks.
    std::string key(family);
    size_t first = key.find_first_not_of(' ');
    size_t last = key.find_last_not_of(' ');
    key = first == std::string::npos ? std::string() : key.substr(first, last - first + 1);
    for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    FT_Face face = findFace(registry, key, weight, slant);
    if (!face) {
        // Drops the reference taken above, so a failed match leaves the caller's count as it was.
        FcPatternDestroy(pattern);
        return nullptr;
    }
    // The chosen face travels back in the pattern itself. The registry owns it, and
    // FcPatternGetFTFace reads it back.
    FcPatternAddFTFace(pattern, "ftface", face);
    if (result) *result = FcResultMatch;
    return pattern;
}

unsigned int FcFreeTypeCharIndex(FT_Face face, uint32_t character) {
    // A null face maps every character to glyph 0.
    return face ? FT_Get_Char_Index(face, character) : 0;
}

}  // namespace fontlayer
