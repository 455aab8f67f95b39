// Images over caller memory and drawing them into bitmap contexts.
#include <gtest/gtest.h>

#include <vector>

#include "CoreGraphics.h"

namespace {

// One CGImageCreate attempt: the layout arguments, how many bytes the provider offers, and whether
// an image is expected.
struct LayoutCase {
    const char* name;
    size_t width, height, bitsPerComponent, bitsPerPixel, bytesPerRow;
    CGBitmapInfo info;
    size_t providerBytes;
    bool made;
};

class ImageLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ImageLayouts, AreTakenOrRefused) {
    const LayoutCase& c = GetParam();
    // One byte more than the provider is told about, so the zero-byte case still passes a non-null
    // pointer.
    std::vector<uint8_t> bytes(c.providerBytes + 1);
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, bytes.data(), c.providerBytes, nullptr);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGImageRef image = CGImageCreate(c.width, c.height, c.bitsPerComponent, c.bitsPerPixel, c.bytesPerRow, space,
                                     c.info, provider, nullptr, false, kCGRenderingIntentDefault);
    EXPECT_EQ(image != nullptr, c.made);
    CGImageRelease(image);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
}

// Little-endian 32-bit words with premultiplied alpha in the first component, the layout that
// every accepted case uses.
constexpr CGBitmapInfo kARGB = kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst;

// 4 x 3 pixels at 32 bits need rows of at least 16 bytes and 3 x 16 = 48 provider bytes; WiderRows
// needs 3 x 20 = 56. Each refused case changes one thing: byte order, alpha position, component
// size, a 47-byte provider, 12-byte rows (below 4 x 4), 18-byte rows (not a multiple of 4), zero
// size, or a stride whose product with the height, 3 x 2^62, overflows size_t.
INSTANTIATE_TEST_SUITE_P(
    CoreGraphics, ImageLayouts,
    ::testing::Values(LayoutCase{"PremultipliedFirstLittle", 4, 3, 8, 32, 16, kARGB, 48, true},
                      LayoutCase{"SkipFirstLittle", 4, 3, 8, 32, 16, kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst, 48, true},
                      LayoutCase{"WiderRows", 4, 3, 8, 32, 20, kARGB, 56, true},
                      LayoutCase{"BigEndianWords", 4, 3, 8, 32, 16, kCGBitmapByteOrder32Big | kCGImageAlphaPremultipliedFirst, 48, false},
                      LayoutCase{"AlphaLast", 4, 3, 8, 32, 16, kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedLast, 48, false},
                      LayoutCase{"SixteenBitComponents", 4, 3, 16, 64, 32, kARGB, 96, false},
                      LayoutCase{"ProviderOneByteShort", 4, 3, 8, 32, 16, kARGB, 47, false},
                      LayoutCase{"RowsShorterThanWidth", 4, 3, 8, 32, 12, kARGB, 48, false},
                      LayoutCase{"UnalignedRows", 4, 3, 8, 32, 18, kARGB, 60, false},
                      LayoutCase{"Empty", 0, 0, 8, 32, 0, kARGB, 0, false},
                      LayoutCase{"HugeRowsOverflow", 4, 3, 8, 32, size_t(1) << 62, kARGB, 48, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A 2 x 2 image drawn into a 4 x 4 bitmap with its lower left corner at the
// origin: row 0 of the image lands on the upper of its two rows.
TEST(CoreGraphics, DrawImagePutsTheFirstRowOnTop) {
    // Row 0 is red then green, row 1 is blue then white, as 0xAARRGGBB words read in the
    // little-endian layout.
    const uint32_t pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, pixels, sizeof pixels, nullptr);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // 2 x 2 pixels with 8-byte rows over exactly the 16 bytes of pixels.
    CGImageRef image = CGImageCreate(2, 2, 8, 32, 8, space, kARGB, provider, nullptr, false, kCGRenderingIntentDefault);
    CGDataProviderRelease(provider);  // the image keeps it
    ASSERT_NE(image, nullptr);

    std::vector<uint32_t> target(16, 0);
    // A 4 x 4 target with 16-byte rows drawn straight into the vector's memory, so the checks read
    // the vector.
    CGContextRef context = CGBitmapContextCreate(target.data(), 4, 4, 8, 16, space, kARGB);
    CGColorSpaceRelease(space);
    ASSERT_NE(context, nullptr);
    CGContextSetInterpolationQuality(context, kCGInterpolationNone);
    CGContextDrawImage(context, CGRectMake(0, 0, 2, 2), image);
    CGContextFlush(context);
    // Memory row 0 is the top of the bitmap; the image sits in the bottom rows.
    EXPECT_EQ(target[2 * 4 + 0], 0xFFFF0000u);
    EXPECT_EQ(target[2 * 4 + 1], 0xFF00FF00u);
    EXPECT_EQ(target[3 * 4 + 0], 0xFF0000FFu);
    EXPECT_EQ(target[3 * 4 + 1], 0xFFFFFFFFu);
    // The top left pixel lies outside the 2 x 2 rectangle and keeps its zero.
    EXPECT_EQ(target[0], 0u);

    // Doubled with no interpolation, each pixel becomes a 2 x 2 block.
    CGContextDrawImage(context, CGRectMake(0, 0, 4, 4), image);
    CGContextFlush(context);
    // Image row 0 (red, green) now fills memory rows 0 and 1, red in columns 0 and 1 and green in
    // columns 2 and 3; blue starts memory row 2.
    EXPECT_EQ(target[0 * 4 + 1], 0xFFFF0000u);
    EXPECT_EQ(target[1 * 4 + 3], 0xFF00FF00u);
    EXPECT_EQ(target[3 * 4 + 0], 0xFF0000FFu);
    CGImageRelease(image);
    CGContextRelease(context);
}

TEST(CoreGraphics, ProviderReleasesItsDataWithTheLastImage) {
    // Static so the captureless lambda, which must convert to the release function pointer, can
    // reach it; reset because a static outlives one run.
    static int released = 0;
    released = 0;
    static uint32_t pixel = 0xFF000000;
    CGDataProviderRef provider = CGDataProviderCreateWithData(
        nullptr, &pixel, sizeof pixel, [](void*, const void*, size_t) { ++released; });
    CGImageRef image = CGImageCreate(1, 1, 8, 32, 4, nullptr, kARGB, provider, nullptr, false, kCGRenderingIntentDefault);
    // Dropping the caller's reference leaves only the image's, so the release callback must wait
    // for the image.
    CGDataProviderRelease(provider);
    EXPECT_EQ(released, 0);
    CGImageRelease(image);
    EXPECT_EQ(released, 1);
}

TEST(CoreGraphics, TransformsComposeInUserSpace) {
    CGContextRef context = CGBitmapContextCreate(nullptr, 10, 20, 8, 40, nullptr, kARGB);
    ASSERT_NE(context, nullptr);
    // Translate, then flip y: this gives d = -1 and ty = 20, which must survive the singular scale
    // that follows.
    CGContextTranslateCTM(context, 0, 20);
    CGContextScaleCTM(context, 1, -1);
    CGContextScaleCTM(context, 0, 5);  // singular: ignored
    CGAffineTransform m = CGContextGetCTM(context);
    EXPECT_DOUBLE_EQ(m.d, -1);
    EXPECT_DOUBLE_EQ(m.ty, 20);
    CGContextSaveGState(context);
    CGContextSetInterpolationQuality(context, kCGInterpolationNone);
    CGContextRestoreGState(context);
    // Restore brings back the default quality that was saved before the set.
    EXPECT_EQ(CGContextGetInterpolationQuality(context), kCGInterpolationDefault);
    CGContextRestoreGState(context);  // unbalanced: nothing happens
    CGContextRelease(context);
}

}  // namespace
