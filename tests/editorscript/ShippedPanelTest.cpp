// The editor script the build embeds: its first paint is the background
// picture, its stream is the compiler's output read back whole, and its
// source draws the same pixels as its stream.
#include <cairo.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>

#include "../script/support/MemoryStream.h"
#include "PanelFixture.h"
#include "squirrel.h"
#include "stream/ClosureStream.h"

namespace {

const std::filesystem::path stream = ZELVANE_EDITOR_SCRIPT_STREAM;
// The build's working folder holds the compiled stream, panel.png and the joined source named
// script.
const std::filesystem::path work = stream.parent_path();  // where the build compiled it

class ShippedPanel : public PanelTest {
protected:
    // Opens the editor on the built-in image, or with source set on the joined
    // units compiled from source in the build's working folder.
    void openShipped(const std::string* source = nullptr) {
        if (source)
            useScript(*source);
        else
            useEditorScriptImage(nullptr);
        // The working directory is switched for the opening only, so any relative path the script
        // opens resolves against the build's folder, and later tests again see the previous
        // directory.
        char previous[PATH_MAX];
        ASSERT_TRUE(getcwd(previous, sizeof previous));
        ASSERT_EQ(chdir(work.c_str()), 0);
        openEditor(&instrument, &view);
        ASSERT_EQ(chdir(previous), 0);
        // The shipped script must open without printing anything at all, not even warnings.
        EXPECT_EQ(out, "");
    }

    std::vector<uint32_t> pixels() {
        // The rows are copied one at a time because stride may be wider than four bytes times the
        // width; the result is width times height words with no padding.
        std::vector<uint32_t> words(static_cast<size_t>(editor->getWidth()) * editor->getHeight());
        for (int y = 0; y < editor->getHeight(); ++y)
            memcpy(&words[static_cast<size_t>(y) * editor->getWidth()], editor->pixels + y * editor->stride,
                   static_cast<size_t>(editor->getWidth()) * 4);
        return words;
    }
};

TEST_F(ShippedPanel, FirstPaintIsTheBackgroundPictureFullyOpaque) {
    openShipped();
    // The shipped panel is 478 by 235 pixels, the same size as the picture it is compared with.
    ASSERT_EQ(editor->getWidth(), 478);
    ASSERT_EQ(editor->getHeight(), 235);

    cairo_surface_t* art = cairo_image_surface_create_from_png((work / "panel.png").c_str());
    ASSERT_EQ(cairo_surface_status(art), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(art), 478);
    ASSERT_EQ(cairo_image_surface_get_height(art), 235);
    const unsigned char* artData = cairo_image_surface_get_data(art);
    int artStride = cairo_image_surface_get_stride(art);
    int differing = 0, notOpaque = 0;
    std::vector<uint32_t> shown = pixels();
    for (int y = 0; y < 235; ++y)
        for (int x = 0; x < 478; ++x) {
            uint32_t expected;
            memcpy(&expected, artData + y * artStride + x * 4, 4);
            uint32_t got = shown[static_cast<size_t>(y) * 478 + x];
            // Only the colour bits are compared here; the alpha byte is counted on its own, and
            // every pixel must be 0xFF.
            differing += (got & 0xFFFFFF) != (expected & 0xFFFFFF);
            notOpaque += (got >> 24) != 0xFF;
        }
    cairo_surface_destroy(art);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(notOpaque, 0);
}

TEST_F(ShippedPanel, IsAStillPictureThatTakesNoInput) {
    openShipped();
    std::vector<uint32_t> before = pixels();
    capture([&] {
        // Nothing at this point is bound to a parameter, so the editor reports -1.
        EXPECT_EQ(editor->paramAt(100, 100), -1);
        editor->mouseMove(100, 100);
        editor->mouseDown(100, 100, 1);
        editor->mouseUp(100, 100, 1);
        EXPECT_FALSE(editor->mouseWheel(100, 100, 1, 1.0f));
        EXPECT_FALSE(editor->keyDown(13));
        EXPECT_FALSE(editor->textInput("a"));
        // Of all these inputs, only setModifiers is answered true.
        EXPECT_TRUE(editor->setModifiers(1));
        for (int i = 0; i < 60; ++i) editor->tick();
        editor->updateParams();
        editor->paint();
    });
    EXPECT_EQ(out, "");
    // Sixty ticks, the input and a repaint must leave every pixel as it was.
    EXPECT_EQ(pixels(), before);
}

TEST(ShippedStream, UnpacksToTheCompilersOutputWhichReadsBackWhole) {
    std::string compiled = readText(stream.string());
    inflateEditorScript();
    const EditorScriptImage& image = editorScriptImage();
    // A packed flag of 0 together with the length check shows that the inflated buffer is the
    // compiler's file byte for byte.
    ASSERT_EQ(image.packedFlag, 0);
    ASSERT_EQ(image.unpackedLength, compiled.size());
    ASSERT_EQ(memcmp(image.buffer, compiled.data(), compiled.size()), 0);
    EXPECT_LT(image.packedSize, image.unpackedLength);

    // The interpreter takes every byte and nothing more.
    std::vector<uint8_t> bytes(image.buffer, image.buffer + image.unpackedLength);
    HSQUIRRELVM v = sq_open(1024);
    memstream::Cursor cursor{bytes};
    EXPECT_TRUE(SQ_SUCCEEDED(sq_readclosure(v, memstream::fromBytes, &cursor)));
    // The cursor ending at the size shows the reader consumed the whole stream and stopped there.
    EXPECT_EQ(cursor.at, bytes.size());
    sq_close(v);

    // Read and written again, the stream is the same bytes.
    memstream::Cursor again{bytes};
    std::string error;
    // Parsing into a FunctionDraft and writing it out again must give back identical bytes, so the
    // format is read without losing anything.
    std::unique_ptr<FunctionDraft> main = readClosureStream(memstream::fromBytes, &again, error);
    ASSERT_TRUE(main) << error;
    std::vector<uint8_t> rewritten;
    ASSERT_TRUE(writeClosureStream(*main, memstream::toBytes, &rewritten, error)) << error;
    EXPECT_EQ(rewritten, bytes);
}

TEST_F(ShippedPanel, RunsTheSameFromSourceAsFromTheStream) {
    openShipped();
    std::vector<uint32_t> fromStream = pixels();
    // The editor is closed first so the source-based opening starts with a fresh virtual machine.
    closeEditor();
    std::string source = readText((work / "script").string());
    openShipped(&source);
    EXPECT_EQ(pixels(), fromStream);
}

}  // namespace
