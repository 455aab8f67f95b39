// The font registry: font files held in memory, their faces by family and
// style, and the face lookup behind FcFontMatch.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/FontLayer.h"

// Declared extern: the byte image and its length that are registered as "vera.ttf".
extern const unsigned char vera_ttf[];
extern const unsigned int vera_ttf_size;

namespace fontlayer {

// Used by FcFontMatch, addFont and addFontFile whenever they are given a null registry. Only
// processFontRegistry and its teardown set it.
FontRegistry* fontRegistry = nullptr;

namespace {

struct StyleWord {
    const char* word;
    int32_t value;
};

// Searched in this order; the first word found wins (so "demi bold" is bold).
constexpr StyleWord weightWords[] = {
    {" thin ", 0},        {" extralight ", 40}, {" ultralight ", 40}, {" light ", 50},       {" book ", 75},
    {" regular ", 80},    {" normal ", 80},     {" medium ", 100},    {" demibold ", 180},   {" semibold ", 180},
    {" bold ", 200},      {" extrabold ", 205}, {" ultrabold ", 205}, {" black ", 210},      {" heavy ", 210},
    {" extrablack ", 215}, {" ultrablack ", 215}, {" demi ", 180},
};
// Searched after the weight words and apart from them, so "Bold Oblique" gives weight 200 and
// slant 110.
constexpr StyleWord slantWords[] = {{" italic ", 100}, {" oblique ", 110}};

// A null text becomes the empty string.
std::string lowered(const char* text) {
    std::string s(text ? text : "");
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Starts the registry's FreeType library once. A failed start leaves library null, so a later call
// tries again.
bool startFreeType(FontRegistry* registry) {
    if (registry->library) return true;
    if (FT_Init_FreeType(&registry->library) != 0) {
        registry->library = nullptr;
        return false;
    }
    return true;
}

// Clearing the pointer means a later processFontRegistry builds a new registry rather than answer
// the freed one.
void destroyProcessRegistry() {
    destroyFontRegistry(fontRegistry);
    fontRegistry = nullptr;
}

// Made while the program loads, before any editor can run.
struct ProcessRegistryInit {
    // Builds the registry while static objects are made, so its atexit teardown is in place from
    // the start.
    ProcessRegistryInit() { processFontRegistry(); }
} processRegistryInit;

}  // namespace

void styleWords(const std::string& style, int32_t& weight, int32_t& slant) {
    // Padding with spaces and searching for space-bounded words makes every match a whole word.
    // "ExtraBold" becomes " extrabold ", which " bold " does not match, so it gets 205; "Regular"
    // gives 80.
    std::string padded = " " + lowered(style.c_str()) + " ";
    for (const StyleWord& w : weightWords)
        if (padded.find(w.word) != std::string::npos) {
            weight = w.value;
            break;
        }
    for (const StyleWord& s : slantWords)
        if (padded.find(s.word) != std::string::npos) {
            slant = s.value;
            break;
        }
}

int addFontData(FontRegistry* registry, const char* name, const unsigned char* data, int32_t size, bool copy) {
    if (!registry || !name) return -1;
    if (!startFreeType(registry)) return -1;
    // A known name answers 0 before the data is looked at, so registering again never replaces a
    // file.
    if (registry->files.count(name)) return 0;
    if (!data || size <= 0) return -2;

    FT_Face face = nullptr;
    // Face 0 is opened only to learn how many faces the file holds, since a collection may hold
    // several, and is then closed.
    if (FT_New_Memory_Face(registry->library, data, size, 0, &face) != 0) return -2;
    FT_Long faceCount = face->num_faces;
    FT_Done_Face(face);
    if (faceCount < 1) return -2;

    FontFile file;
    file.size = size;
    file.owned = copy;
    // With copy, the registry keeps its own malloc copy and frees it at teardown. Without it, data
    // must outlive the registry.
    if (copy) {
        unsigned char* bytes = static_cast<unsigned char*>(malloc(size));
        if (!bytes) return -2;
        memcpy(bytes, data, size);
        file.data = bytes;
    } else {
        file.data = data;
    }
    // The file is recorded before its faces are scanned. A face FreeType cannot open is skipped,
    // yet the file stays registered and the answer is still 1.
    registry->files[name] = file;

    for (FT_Long i = 0; i < faceCount; ++i) {
        if (FT_New_Memory_Face(registry->library, file.data, size, i, &face) != 0) continue;
        FontFaceEntry entry;
        entry.file = name;
        entry.style = face->style_name ? face->style_name : "";
        entry.faceIndex = static_cast<int32_t>(i);
        entry.styleFlags = static_cast<int32_t>(face->style_flags);
        // Style flags give a first guess and style-name words override it. For example, a face
        // named "Semibold" without the bold flag gets 180.
        if (face->style_flags & FT_STYLE_FLAG_BOLD) entry.weight = 200;
        if (face->style_flags & FT_STYLE_FLAG_ITALIC) entry.slant = 100;
        styleWords(entry.style, entry.weight, entry.slant);
        std::string family = lowered(face->family_name);
        // Each face is listed twice: family "DejaVu Sans" with style "Bold" goes under "dejavu
        // sans" and under "dejavu sans bold". So a bare family or a family with its style both
        // find it.
        registry->families[family].push_back(entry);
        registry->families[family + " " + lowered(entry.style.c_str())].push_back(entry);
        FT_Done_Face(face);
    }
    return 1;
}

int addFont(FontRegistry* registry, const char* name, const unsigned char* data, int32_t size, bool copy) {
    // A null registry means the process-wide one, made on first use.
    return addFontData(registry ? registry : processFontRegistry(), name, data, size, copy);
}

int addFontFile(FontRegistry* registry, const char* path) {
    if (!path) return -1;
    if (!registry) registry = processFontRegistry();
    // The path doubles as the file's name, so a path already registered answers 0 without reading
    // the file.
    if (registry->files.count(path)) return 0;
    FILE* f = fopen(path, "rb");
    if (!f) return -1;
    unsigned char* bytes = nullptr;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    // Only files of 1 to INT32_MAX bytes are read, since FontFile sizes are int32_t. A short read
    // throws the buffer away.
    if (size > 0 && size <= INT32_MAX && fseek(f, 0, SEEK_SET) == 0) {
        bytes = static_cast<unsigned char*>(malloc(size));
        if (bytes && fread(bytes, 1, size, f) != static_cast<size_t>(size)) {
            free(bytes);
            bytes = nullptr;
        }
    }
    fclose(f);
    if (!bytes) return -1;
    // The bytes are passed without copying. Once registered they are marked owned, so teardown
    // frees them; on any other answer nothing keeps them and they are freed here.
    int result = addFontData(registry, path, bytes, static_cast<int32_t>(size), false);
    if (result == 1)
        registry->files[path].owned = true;
    else
        free(bytes);
    return result;
}

FT_Face findFace(FontRegistry* registry, const std::string& key, int weight, int slant) {
    if (!registry || registry->families.empty()) return nullptr;
    auto it = registry->families.find(key);
    // An unknown key falls back to "arial", then to the first key in the map's sort order.
    if (it == registry->families.end()) it = registry->families.find("arial");
    if (it == registry->families.end()) it = registry->families.begin();
    const std::vector<FontFaceEntry>& entries = it->second;
    if (entries.empty()) return nullptr;

    const FontFaceEntry* best = &entries.front();
    int bestDistance = abs(best->weight - weight) + abs(best->slant - slant);
    // Picks the closest face by weight difference plus slant difference; ties keep the earlier
    // entry. Example: asking for weight 200, slant 100 among Regular (80,0) = 220, Bold (200,0) =
    // 100 and Italic (80,100) = 120 picks Bold.
    for (const FontFaceEntry& entry : entries) {
        int distance = abs(entry.weight - weight) + abs(entry.slant - slant);
        if (distance < bestDistance) {
            best = &entry;
            bestDistance = distance;
        }
    }

    if (!startFreeType(registry)) return nullptr;
    // Faces are cached by file and face index, so repeated matches answer the same FT_Face and
    // each face is opened once.
    auto cacheKey = std::make_pair(best->file, best->faceIndex);
    auto open = registry->openFaces.find(cacheKey);
    if (open != registry->openFaces.end()) return open->second;
    auto file = registry->files.find(best->file);
    if (file == registry->files.end()) return nullptr;
    FT_Face face = nullptr;
    // The face reads the registry's copy of the file in place, so the file data must stay until
    // the library is done.
    if (FT_New_Memory_Face(registry->library, file->second.data, file->second.size, best->faceIndex, &face) != 0)
        return nullptr;
    registry->openFaces[cacheKey] = face;
    return face;
}

FontRegistry* createFontRegistry() {
    FontRegistry* registry = new FontRegistry();
    // The embedded image is static, so it is registered without copying and never freed.
    addFontData(registry, "vera.ttf", embeddedFontData(), embeddedFontSize(), false);
    return registry;
}

void destroyFontRegistry(FontRegistry* registry) {
    if (!registry) return;
    // Ending the library closes every face still open.
    if (registry->library) FT_Done_FreeType(registry->library);
    // Owned file data is freed only after the library has closed the faces reading it.
    for (auto& [name, file] : registry->files)
        if (file.owned) free(const_cast<unsigned char*>(file.data));
    delete registry;
}

FontRegistry* processFontRegistry() {
    // Built on first call; the atexit teardown is registered once, together with the registry.
    if (!fontRegistry) {
        fontRegistry = createFontRegistry();
        atexit(destroyProcessRegistry);
    }
    return fontRegistry;
}

const unsigned char* embeddedFontData() { return vera_ttf; }
int32_t embeddedFontSize() { return static_cast<int32_t>(vera_ttf_size); }

}  // namespace fontlayer
