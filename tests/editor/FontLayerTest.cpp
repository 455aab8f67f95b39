/*
 * Tests the font layer: a registry that maps lowercased family names to face entries, and a
 * pattern layer that stores values as text and feeds matches to a caller. The registry starts with
 * an embedded font, takes more fonts from a path or from memory, and answers a family, weight and
 * slant with a cached FreeType face. The pattern tests follow the create, substitute, match and
 * destroy order a caller uses, with reference counts. Many cases read the Vera files from the
 * system font folder, so those files must be installed.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/FontLayer.h"

namespace fl = fontlayer;

namespace {

// The system copies of the Vera TrueType files, which the byte comparison and the file additions
// read.
const std::string veraDir = "/usr/share/fonts/truetype/ttf-bitstream-vera/";

// A path that cannot be opened gives an empty vector, because the failed stream makes the iterator
// range empty.
std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// A registry of its own, so that cases do not see each other's files.
struct Registry {
    // Created when a case starts and destroyed when it ends, so files one case adds never reach
    // another.
    fl::FontRegistry* r = fl::createFontRegistry();
    ~Registry() { fl::destroyFontRegistry(r); }
};

// A null face or name gives an empty string, so a failed lookup fails the comparison instead of
// crashing.
std::string familyOf(FT_Face face) { return face && face->family_name ? face->family_name : ""; }
std::string styleOf(FT_Face face) { return face && face->style_name ? face->style_name : ""; }

}  // namespace

// The embedded bytes must equal the system Vera.ttf exactly, 65932 bytes. The registry enters them
// under "vera.ttf" with owned false, and keys the face both by family and by family plus style.
TEST(FontRegistry, StartsWithTheEmbeddedVera) {
    EXPECT_EQ(fl::embeddedFontSize(), 65932);
    EXPECT_EQ(readFile(veraDir + "Vera.ttf"),
              std::vector<unsigned char>(fl::embeddedFontData(), fl::embeddedFontData() + fl::embeddedFontSize()));
    Registry reg;
    ASSERT_EQ(reg.r->files.count("vera.ttf"), 1u);
    EXPECT_FALSE(reg.r->files["vera.ttf"].owned);
    ASSERT_EQ(reg.r->families.count("bitstream vera sans"), 1u);
    ASSERT_EQ(reg.r->families.count("bitstream vera sans roman"), 1u);
    const fl::FontFaceEntry& entry = reg.r->families["bitstream vera sans"][0];
    EXPECT_EQ(entry.file, "vera.ttf");
    EXPECT_EQ(entry.style, "Roman");
    EXPECT_EQ(entry.weight, 80);
    EXPECT_EQ(entry.slant, 0);
    // A registry exists here, so the process-wide pointer is set, and processFontRegistry answers
    // that same pointer.
    ASSERT_NE(fl::fontRegistry, nullptr);
    EXPECT_EQ(fl::processFontRegistry(), fl::fontRegistry);
}

// Words in a style name move weight and slant away from 80 and 0. "Light Oblique" gives 50 and
// 110, and "Demi" alone gives 180 while "Demi Bold" gives 200. "THIN" shows the match ignores
// case, and "Boldface" staying at 80 shows only whole words count.
TEST(FontRegistry, StyleWords) {
    struct Case {
        const char* style;
        int weight, slant;
    } cases[] = {
        {"Bold Italic", 200, 100}, {"Demi Bold", 200, 0},   {"Light Oblique", 50, 110}, {"Roman", 80, 0},
        {"Book", 75, 0},           {"ExtraBold", 205, 0},   {"Demi", 180, 0},           {"THIN", 0, 0},
        {"Black Italic", 210, 100}, {"Boldface", 80, 0},    {"", 80, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from 80 and 0, the values that an empty style keeps.
        int32_t weight = 80, slant = 0;
        fl::styleWords(c.style, weight, slant);
        EXPECT_EQ(weight, c.weight) << c.style;
        EXPECT_EQ(slant, c.slant) << c.style;
    }
}

// addFontFile answers the number of faces it entered. The bold italic face becomes the second
// entry of the family after the embedded Roman, keyed by its full path and owned.
TEST(FontRegistry, EntersEachFaceUnderFamilyAndStyle) {
    Registry reg;
    ASSERT_EQ(fl::addFontFile(reg.r, (veraDir + "VeraBI.ttf").c_str()), 1);
    ASSERT_EQ(reg.r->families.count("bitstream vera sans bold oblique"), 1u);
    const auto& family = reg.r->families["bitstream vera sans"];
    ASSERT_EQ(family.size(), 2u);
    // The style flags say bold and italic; the word " oblique " then sets the slant.
    EXPECT_EQ(family[1].weight, 200);
    EXPECT_EQ(family[1].slant, 110);
    // FreeType's italic flag is bit 0 and its bold flag is bit 1, so 3 means both.
    EXPECT_EQ(family[1].styleFlags & 3, 3);
    EXPECT_TRUE(reg.r->files[veraDir + "VeraBI.ttf"].owned);
}

// A name already registered answers 0 and adds nothing, even with different bytes. A path that
// cannot be read answers -1.
TEST(FontRegistry, SameNameTwiceChangesNothing) {
    Registry reg;
    size_t keys = reg.r->families.size();
    std::vector<unsigned char> bold = readFile(veraDir + "VeraBd.ttf");
    EXPECT_EQ(fl::addFontData(reg.r, "vera.ttf", bold.data(), (int32_t)bold.size(), true), 0);
    EXPECT_EQ(reg.r->families.size(), keys);
    EXPECT_EQ(reg.r->families["bitstream vera sans"].size(), 1u);
    EXPECT_EQ(fl::addFontFile(reg.r, "/nonexistent/font.ttf"), -1);
}

// A file whose first face cannot be opened is refused and does not block its name.
TEST(FontRegistry, UnreadableFontIsReportedAndNotKept) {
    Registry reg;
    std::vector<unsigned char> junk(4096, 0x5a);
    EXPECT_EQ(fl::addFontData(reg.r, "broken.ttf", junk.data(), (int32_t)junk.size(), true), -2);
    EXPECT_EQ(reg.r->files.count("broken.ttf"), 0u);
    // Zero bytes are refused the same way.
    EXPECT_EQ(fl::addFontData(reg.r, "empty.ttf", junk.data(), 0, false), -2);
    std::vector<unsigned char> serif = readFile(veraDir + "VeraSe.ttf");
    EXPECT_EQ(fl::addFontData(reg.r, "broken.ttf", serif.data(), (int32_t)serif.size(), true), 1);
    EXPECT_EQ(reg.r->families.count("bitstream vera serif"), 1u);
}

// The copy lets the caller's buffer go; faces open from the registry's bytes.
TEST(FontRegistry, CopiedDataOutlivesTheCaller) {
    Registry reg;
    {
        std::vector<unsigned char> serif = readFile(veraDir + "VeraSe.ttf");
        ASSERT_EQ(fl::addFont(reg.r, "serif.ttf", serif.data(), (int32_t)serif.size(), true), 1);
        // The caller's buffer is zeroed and freed before any face opens. The face must therefore
        // come from the registry's own copy.
        std::fill(serif.begin(), serif.end(), 0);
    }
    FT_Face face = fl::findFace(reg.r, "bitstream vera serif", 80, 0);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(familyOf(face), "Bitstream Vera Serif");
    // A nonzero glyph index shows the copied bytes still hold a usable character map.
    EXPECT_NE(FT_Get_Char_Index(face, 'A'), 0u);
}

// An unknown family goes to the "arial" key when there is one, else to the first key in the map.
TEST(FontRegistry, FindFaceFallsBackToArialThenFirstKey) {
    Registry reg;
    EXPECT_EQ(familyOf(fl::findFace(reg.r, "helvetica", 80, 0)), "Bitstream Vera Sans");
    std::vector<unsigned char> serif = readFile(veraDir + "VeraSe.ttf");
    ASSERT_EQ(fl::addFontData(reg.r, "arial", serif.data(), (int32_t)serif.size(), true), 1);
    reg.r->families["arial"] = reg.r->families["bitstream vera serif"];
    EXPECT_EQ(familyOf(fl::findFace(reg.r, "helvetica", 80, 0)), "Bitstream Vera Serif");

    // A default-built registry has no families. A lookup then fails without creating a FreeType
    // library.
    fl::FontRegistry empty;
    EXPECT_EQ(fl::findFace(&empty, "arial", 80, 0), nullptr);
    EXPECT_EQ(empty.library, nullptr);
}

// After these additions the family holds Roman 80/0, Bold, Oblique and Bold Oblique. A request of
// 180/100 is nearest to Bold Oblique (200/110), and 180/0 is nearest to Bold.
TEST(FontRegistry, NearestWeightAndSlantWinsEarliestOnTies) {
    Registry reg;
    for (const char* file : {"VeraBd.ttf", "VeraIt.ttf", "VeraBI.ttf"})
        ASSERT_EQ(fl::addFontFile(reg.r, (veraDir + file).c_str()), 1);
    struct Case {
        int weight, slant;
        const char* style;
    } cases[] = {
        {80, 0, "Roman"}, {200, 0, "Bold"}, {80, 110, "Oblique"}, {200, 110, "Bold Oblique"},
        {180, 100, "Bold Oblique"}, {180, 0, "Bold"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(styleOf(fl::findFace(reg.r, "bitstream vera sans", c.weight, c.slant)), c.style)
            << c.weight << "/" << c.slant;

    // Two entries 20 away from the request: the first registered wins.
    auto& family = reg.r->families["bitstream vera sans"];
    // The copies keep their faces, Roman and Bold, so the style name in the result shows which
    // entry won.
    fl::FontFaceEntry light = family[0], heavy = family[1];
    light.weight = 60;
    heavy.weight = 100;
    reg.r->families["tie"] = {light, heavy};
    // 60 and 100 are both 20 from 80, so the entry listed first must win.
    EXPECT_EQ(styleOf(fl::findFace(reg.r, "tie", 80, 0)), "Roman");
    reg.r->families["tie"] = {heavy, light};
    EXPECT_EQ(styleOf(fl::findFace(reg.r, "tie", 80, 0)), "Bold");
}

// One face per file and index, however often it is matched.
TEST(FontRegistry, MatchesShareOneOpenFace) {
    Registry reg;
    FT_Face first = fl::findFace(reg.r, "bitstream vera sans", 80, 0);
    ASSERT_NE(first, nullptr);
    // "arial" is missing, so each lookup falls back to the embedded family, whose only entry is
    // the same file and index.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(fl::findFace(reg.r, "arial", 200, 100), first);
    EXPECT_EQ(reg.r->openFaces.size(), 1u);
}

// A second add under a key replaces the first value, and doubles are written with 20 decimals.
// Bools are written as "1". A key holds a single value, so index 1 finds nothing.
TEST(FontPattern, StoresValuesAsText) {
    fl::FcPattern* p = fl::FcPatternCreate();
    EXPECT_EQ(p->refcount, 1);
    fl::FcPatternAddInteger(p, "weight", 80);
    fl::FcPatternAddInteger(p, "weight", 200);
    fl::FcPatternAddDouble(p, "size", 12.5);
    fl::FcPatternAddBool(p, "antialias", 7);
    fl::FcPatternAddString(p, "family", "Vera");
    EXPECT_EQ(p->values["weight"], "200");
    EXPECT_EQ(p->values["size"], "12.50000000000000000000");
    EXPECT_EQ(p->values["antialias"], "1");

    int i = -1;
    double d = -1;
    const char* s = nullptr;
    EXPECT_EQ(fl::FcPatternGetInteger(p, "weight", 0, &i), fl::FcResultMatch);
    EXPECT_EQ(i, 200);
    EXPECT_EQ(fl::FcPatternGetInteger(p, "weight", 1, &i), fl::FcResultNoMatch);
    EXPECT_EQ(fl::FcPatternGetInteger(p, "missing", 0, &i), fl::FcResultNoMatch);
    EXPECT_EQ(fl::FcPatternGetInteger(p, "family", 0, &i), fl::FcResultNoMatch);  // does not parse
    EXPECT_EQ(i, 200);
    EXPECT_EQ(fl::FcPatternGetInteger(p, "weight", 0, nullptr), fl::FcResultMatch);
    EXPECT_EQ(fl::FcPatternGetDouble(p, "size", 0, &d), fl::FcResultMatch);
    EXPECT_EQ(d, 12.5);
    EXPECT_EQ(fl::FcPatternGetString(p, "family", 0, &s), fl::FcResultMatch);
    EXPECT_STREQ(s, "Vera");

    fl::FcPattern* copy = fl::FcPatternDuplicate(p);
    EXPECT_EQ(copy->refcount, 1);
    EXPECT_EQ(copy->values, p->values);
    EXPECT_EQ(fl::FcPatternDel(p, "family"), 1);
    EXPECT_EQ(fl::FcPatternGetString(p, "family", 0, &s), fl::FcResultNoMatch);
    EXPECT_EQ(fl::FcPatternGetString(copy, "family", 0, &s), fl::FcResultMatch);
    fl::FcPatternDestroy(copy);
    fl::FcPatternDestroy(p);
}

// A null pattern makes adders answer 0 and getters answer no match, and they never write the
// output.
TEST(FontPattern, NullPatternIsHarmless) {
    int i = 42;
    EXPECT_EQ(fl::FcPatternAddInteger(nullptr, "weight", 1), 0);
    EXPECT_EQ(fl::FcPatternDel(nullptr, "weight"), 0);
    EXPECT_EQ(fl::FcPatternGetInteger(nullptr, "weight", 0, &i), fl::FcResultNoMatch);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(fl::FcPatternDuplicate(nullptr), nullptr);
    fl::FcPatternReference(nullptr);
    fl::FcPatternDestroy(nullptr);
    fl::FcDefaultSubstitute(nullptr);
    EXPECT_EQ(fl::FcFontMatch(nullptr, nullptr, nullptr), nullptr);
}

// A face pointer is stored as two signed 32-bit halves. For 0x00007f1280001234, the high half is
// 32530 and the low half 0x80001234 reads as -2147478988. 0xffffffff80000000 checks that the
// negative low half does not spill into the high half when the halves are joined.
TEST(FontPattern, FaceSurvivesAsTwoSignedHalves) {
    const uint64_t pointers[] = {0x00007f1280001234ull, 0x0000000012345678ull, 0xffffffff80000000ull, 0};
    for (uint64_t bits : pointers) {
        fl::FcPattern* p = fl::FcPatternCreate();
        FT_Face face = reinterpret_cast<FT_Face>(static_cast<uintptr_t>(bits));
        fl::FcPatternAddFTFace(p, "ftface", face);
        FT_Face back = nullptr;
        EXPECT_EQ(fl::FcPatternGetFTFace(p, "ftface", 0, &back), fl::FcResultMatch);
        EXPECT_EQ(back, face);
        fl::FcPatternDestroy(p);
    }
    fl::FcPattern* p = fl::FcPatternCreate();
    fl::FcPatternAddFTFace(p, "ftface", reinterpret_cast<FT_Face>(0x00007f1280001234ull));
    EXPECT_EQ(p->values["ftface"], "32530 -2147478988");
    fl::FcPatternDestroy(p);
}

// The defaults give size 12, dpi 75 and pixelsize 12 × 75 / 72 = 12.5.
TEST(FontPattern, Substitutions) {
    fl::FcPattern* p = fl::FcPatternCreate();
    fl::FcDefaultSubstitute(p);
    double pixelSize = 0;
    EXPECT_EQ(fl::FcPatternGetDouble(p, "pixelsize", 0, &pixelSize), fl::FcResultMatch);
    EXPECT_DOUBLE_EQ(pixelSize, 12.5);
    const std::pair<const char*, const char*> expected[] = {
        {"size", "12.00000000000000000000"}, {"scale", "1.00000000000000000000"}, {"dpi", "75.00000000000000000000"},
        {"weight", "80"}, {"slant", "0"}, {"hinting", "1"}, {"verticallayout", "0"}, {"autohint", "0"},
        {"hintstyle", "3"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(p->values[key], value) << key;
    fl::FcPatternDestroy(p);

    p = fl::FcPatternCreate();
    fl::FcPatternAddDouble(p, "size", 10);
    fl::FcPatternAddDouble(p, "dpi", 144);
    fl::FcPatternAddInteger(p, "hintstyle", 0);
    // With size 10 and dpi 144, the pixelsize becomes 10 × 144 / 72 = 20. Hintstyle is 1 at the
    // end, not 3 or the 0 that was added. So config substitution overrides hintstyle, and default
    // substitution keeps a value already present.
    fl::FcConfigSubstitute(nullptr, p, fl::FcMatchPattern);
    fl::FcDefaultSubstitute(p);
    EXPECT_EQ(fl::FcPatternGetDouble(p, "pixelsize", 0, &pixelSize), fl::FcResultMatch);
    EXPECT_DOUBLE_EQ(pixelSize, 20.0);
    for (const char* key : {"hinting", "hintstyle", "rgba", "antialias"}) EXPECT_EQ(p->values[key], "1") << key;
    fl::FcPatternDestroy(p);
}

// The backend's own call sequence for "Arial" bold against a registry that
// holds only the embedded font.
TEST(FontMatch, BackendSequenceGetsTheEmbeddedFace) {
    // FcFontMatch answers the request pattern itself with its count raised to 2. That is why both
    // match and p are destroyed. Arial is absent, so the bold request gets the embedded Roman.
    Registry reg;
    fl::FcPattern* p = fl::FcPatternCreate();
    fl::FcPatternAddString(p, "family", "Arial");
    fl::FcPatternAddInteger(p, "slant", 0);
    fl::FcPatternAddInteger(p, "weight", 200);
    fl::FcPatternAddDouble(p, "pixelsize", 14);
    fl::FcConfigSubstitute(nullptr, p, fl::FcMatchPattern);
    fl::FcDefaultSubstitute(p);
    fl::FcResult result = fl::FcResultNoMatch;
    fl::FcPattern* match = fl::FcFontMatch(reg.r, p, &result);
    ASSERT_EQ(match, p);
    EXPECT_EQ(result, fl::FcResultMatch);
    EXPECT_EQ(p->refcount, 2);
    FT_Face face = nullptr;
    ASSERT_EQ(fl::FcPatternGetFTFace(match, "ftface", 0, &face), fl::FcResultMatch);
    EXPECT_EQ(familyOf(face), "Bitstream Vera Sans");
    EXPECT_EQ(fl::FcFreeTypeCharIndex(face, 'A'), FT_Get_Char_Index(face, 'A'));
    EXPECT_NE(fl::FcFreeTypeCharIndex(face, 'A'), 0u);
    fl::FcPatternDestroy(match);
    fl::FcPatternDestroy(p);
}

// Leading and trailing spaces are trimmed and case is lowered. A name that ends in a style word
// hits the family-plus-style key.
TEST(FontMatch, FamilyIsTrimmedAndLowered) {
    Registry reg;
    ASSERT_EQ(fl::addFontFile(reg.r, (veraDir + "VeraSe.ttf").c_str()), 1);
    for (const char* family : {"  Bitstream VERA Serif  ", "bitstream vera serif", "Bitstream Vera Serif Roman"}) {
        fl::FcPattern* p = fl::FcPatternCreate();
        fl::FcPatternAddString(p, "family", family);
        fl::FcResult result;
        fl::FcPattern* match = fl::FcFontMatch(reg.r, p, &result);
        FT_Face face = nullptr;
        ASSERT_EQ(fl::FcPatternGetFTFace(match, "ftface", 0, &face), fl::FcResultMatch);
        EXPECT_EQ(familyOf(face), "Bitstream Vera Serif") << family;
        fl::FcPatternDestroy(match);
        fl::FcPatternDestroy(p);
    }
}

// On failure the match releases the reference it took, bringing the count back to 1. This registry
// lives on the stack, so any FreeType library the lookup created is freed by hand.
TEST(FontMatch, EmptyRegistryFailsAndDropsItsReference) {
    fl::FontRegistry empty;
    fl::FcPattern* p = fl::FcPatternCreate();
    fl::FcResult result = fl::FcResultMatch;
    EXPECT_EQ(fl::FcFontMatch(&empty, p, &result), nullptr);
    EXPECT_EQ(result, fl::FcResultNoMatch);
    EXPECT_EQ(p->refcount, 1);
    fl::FcPatternDestroy(p);
    fl::destroyFontRegistry(nullptr);
    if (empty.library) FT_Done_FreeType(empty.library);
}
