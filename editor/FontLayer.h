// The editor's font matching layer: the part of the fontconfig interface that
// cairo's FreeType backend relies on, answered from the program's own font
// registry (font files held in memory, never the system's font folders).
//
// Everything here lives in namespace fontlayer and is internal to the plug-in:
// a host process usually has the system fontconfig loaded (cairo is shared and
// binds to it), so these functions must never be found through the dynamic
// symbol table. The text natives drive the layer themselves and hand cairo the
// matched FT_Face (see GraphicsText.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace fontlayer {

typedef int FcBool;

enum FcResult {
    FcResultMatch = 0,
    FcResultNoMatch = 1,
};

enum FcMatchKind {
    FcMatchPattern = 0,
    FcMatchFont = 1,
};

// A set of named values, every one kept as text.
struct FontPattern {
    int32_t refcount = 1;
    std::map<std::string, std::string> values;
};
typedef FontPattern FcPattern;

struct FontFile {
    const unsigned char* data = nullptr;
    int32_t size = 0;
    bool owned = false;  // the registry frees data at teardown
};

struct FontFaceEntry {
    std::string file;
    std::string style;
    int32_t faceIndex = 0;
    int32_t weight = 80;
    int32_t slant = 0;
    int32_t styleFlags = 0;
};

struct FontRegistry {
    FT_Library library = nullptr;
    std::map<std::string, FontFile> files;
    // Keys: the lower-case family, and the lower-case family + " " + lower-case style.
    std::map<std::string, std::vector<FontFaceEntry>> families;
    // One open face per (file, face index), handed out by findFace until teardown.
    std::map<std::pair<std::string, int32_t>, FT_Face> openFaces;
};

// The process-wide registry, made while the program loads.
extern FontRegistry* fontRegistry;

// Pattern functions (result codes as fontconfig's).
FcPattern* FcPatternCreate();
void FcPatternReference(FcPattern* pattern);
void FcPatternDestroy(FcPattern* pattern);
FcPattern* FcPatternDuplicate(const FcPattern* pattern);
FcBool FcPatternAddString(FcPattern* pattern, const char* key, const char* value);
FcBool FcPatternAddInteger(FcPattern* pattern, const char* key, int value);
FcBool FcPatternAddBool(FcPattern* pattern, const char* key, FcBool value);
FcBool FcPatternAddDouble(FcPattern* pattern, const char* key, double value);
FcBool FcPatternAddFTFace(FcPattern* pattern, const char* key, FT_Face face);
FcBool FcPatternDel(FcPattern* pattern, const char* key);
FcResult FcPatternGetString(const FcPattern* pattern, const char* key, int id, const char** out);
FcResult FcPatternGetInteger(const FcPattern* pattern, const char* key, int id, int* out);
FcResult FcPatternGetBool(const FcPattern* pattern, const char* key, int id, FcBool* out);
FcResult FcPatternGetDouble(const FcPattern* pattern, const char* key, int id, double* out);
FcResult FcPatternGetFTFace(const FcPattern* pattern, const char* key, int id, FT_Face* out);

FcBool FcConfigSubstitute(void* config, FcPattern* pattern, FcMatchKind kind);
void FcDefaultSubstitute(FcPattern* pattern);
// registry stands where fontconfig has its configuration; null means the process-wide one.
FcPattern* FcFontMatch(FontRegistry* registry, FcPattern* pattern, FcResult* result);
unsigned int FcFreeTypeCharIndex(FT_Face face, uint32_t character);

// Registry functions. addFontData and addFont answer 1 when the file was
// registered, 0 when the name is known already, -1 when FreeType cannot be
// started and -2 when the data holds no face FreeType can open (then nothing
// is kept). addFontFile answers -1 also when the file cannot be read.
int addFontData(FontRegistry* registry, const char* name, const unsigned char* data, int32_t size, bool copy);
int addFont(FontRegistry* registry, const char* name, const unsigned char* data, int32_t size, bool copy);
int addFontFile(FontRegistry* registry, const char* path);
// The face lives until the registry goes; callers never close it.
FT_Face findFace(FontRegistry* registry, const std::string& key, int weight, int slant);

// A registry with "vera.ttf" registered, and its teardown.
FontRegistry* createFontRegistry();
void destroyFontRegistry(FontRegistry* registry);
// The process-wide registry, made first when it is missing.
FontRegistry* processFontRegistry();

// Weight and slant of a style name by the style-word tables; the given values
// stand when no word is found.
void styleWords(const std::string& style, int32_t& weight, int32_t& slant);

// The embedded TrueType image registered as "vera.ttf".
const unsigned char* embeddedFontData();
int32_t embeddedFontSize();

}  // namespace fontlayer
