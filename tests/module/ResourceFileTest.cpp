/*
 * Checks the position-keyed byte scrambling, the res_t reader that finds a container in a file and
 * looks up named entries in its directory, and ofsfile_t, which reads one span of a scrambled file
 * as a window. Test files are built with the shared fixtures and written as temporary files.
 * readEntry joins the pieces: it asks res_t for an entry's offset and size, then reads that span
 * through an ofsfile_t. Parameterised suites place containers across block boundaries, or feed
 * malformed directories that must leave res_t without a directory.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ModuleFixtures.h"
#include "toolkit/ResourceFile.h"
#include "toolkit/ResourceScramble.h"

using namespace fixtures;
using samplegen::Entry;

namespace {

Bytes payload(size_t n, uint8_t seed)
{
    Bytes b(n);
    // Byte i is seed + 7i modulo 256 (seed 1 gives 1, 8, 15, ...), so shifted or misplaced bytes
    // show up as mismatches.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

// Reads a whole entry back through its window.
Bytes readEntry(const char* path, const res_t& res, const char* name)
{
    uint32_t offset = 0, size = 0;
    // A missing name and a short read both give an empty result, so comparing with Bytes{} checks
    // that an entry is absent.
    if (!res.findEntry(name, &offset, &size)) return {};
    ofsfile_t file(path, size, offset);
    // The window's size is used instead of size, because an all-ones size is narrowed by the
    // window to the rest of the file.
    Bytes out(size_t(file.size()));
    if (!out.empty() && file.read(out.data(), 1, int(out.size())) != int(out.size())) return {};
    return out;
}

TEST(Scramble, RoundTripsEveryByteAtEveryPositionPhase)
{
    // Every byte value must survive scramble then descramble at 512 consecutive positions, two
    // full cycles of the position phase.
    for (uint64_t p = 0; p < 512; ++p)
        for (int b = 0; b < 256; ++b) ASSERT_EQ(resource::descrambleByte(resource::scrambleByte(uint8_t(b), p), p), b);
}

TEST(Scramble, RunsKeyEachByteByItsOwnPosition)
{
    for (uint64_t start : {0ull, 1ull, 255ull, 1000001ull}) {
        Bytes plain = payload(300, 3);
        Bytes run = plain;
        resource::scramble(run.data(), run.size(), start);
        // Scrambling a run from start must equal scrambling each byte alone at start + i,
        // including starts far from zero.
        for (size_t i = 0; i < run.size(); ++i) ASSERT_EQ(run[i], resource::scrambleByte(plain[i], start + i));
        resource::descramble(run.data(), run.size(), start);
        ASSERT_EQ(run, plain);
    }
}

TEST(Scramble, KeysDependOnlyOnPositionModulo256)
{
    // The same byte must scramble identically at p and at p plus a multiple of 256.
    for (uint64_t p = 0; p < 256; ++p)
        for (int b = 0; b < 256; b += 17) ASSERT_EQ(resource::scrambleByte(uint8_t(b), p), resource::scrambleByte(uint8_t(b), p + 256 * 12345));
}

struct PlacementCase {
    const char* name;
    Bytes prefix;
    Bytes suffix;
};

class ContainerPlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(ContainerPlacement, FindsTheContainerAndItsEntries)
{
    const PlacementCase& c = GetParam();
    const Bytes inst = payload(40, 1), samples = payload(25, 9);
    TempFile file(placeContainer(c.prefix, samplegen::buildContainer({{"inst", inst}, {"samples", samples}}), c.suffix));
    res_t res(file.c_str(), 0);
    ASSERT_TRUE(res.hasDirectory());
    EXPECT_EQ(readEntry(file.c_str(), res, "inst"), inst);
    EXPECT_EQ(readEntry(file.c_str(), res, "samples"), samples);
    // Lookup is case-sensitive: "Inst" finds nothing, so readEntry returns empty.
    EXPECT_EQ(readEntry(file.c_str(), res, "Inst"), Bytes{});
}

// Bytes that descramble to NUL where they sit.
Bytes descrambledNuls(size_t n) { return scrambled(Bytes(n, 0), 0); }

// Prefix and suffix lengths move the container onto and across 512-byte block boundaries, into a
// short final block and deep into a large file. The NUL prefix checks that bytes descrambling to
// zero before the magic do not upset the search.
INSTANTIATE_TEST_SUITE_P(Reader, ContainerPlacement,
                         testing::Values(PlacementCase{"AtOffsetZero", {}, payload(3000, 5)},
                                         PlacementCase{"StraddlingTwoBlocks", payload(505, 2), payload(2000, 4)},
                                         PlacementCase{"AfterDescrambledNuls", descrambledNuls(700), {}},
                                         PlacementCase{"InShortLastBlock", payload(1100, 6), {}},
                                         PlacementCase{"MagicStraddlingIntoShortLastBlock", payload(1020, 8), {}},
                                         PlacementCase{"DeepInTheFile", payload(70000, 1), payload(100, 1)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, NeverMatchesStaleBytesOfTheWindow)
{
    // A full block whose bytes 502-507 read "-1----", then a short block of
    // 508 bytes ending in "res-header": only stale bytes would complete it.
    Bytes plain(512 + 508, 'x');
    // The 1020 bytes make one 512-byte block and a 508-byte final block, and neither holds the
    // whole magic. A match could only come from bytes left in the read buffer by the earlier
    // block.
    memcpy(&plain[502], "-1----", 6);
    memcpy(&plain[512 + 498], "res-header", 10);
    TempFile file(scrambled(plain, 0));
    res_t res(file.c_str(), 0);
    EXPECT_FALSE(res.hasDirectory());
}

TEST(Reader, StartOffsetSkipsAnEarlierContainer)
{
    Bytes first = placeContainer({}, samplegen::buildContainer({{"inst", payload(4, 1)}}));
    Bytes both = placeContainer(first, samplegen::buildContainer({{"inst", payload(6, 2)}}));
    TempFile file(both);
    // Searching starts at the first container's size, past it, so the second container's six-byte
    // entry is found.
    res_t res(file.c_str(), uint32_t(first.size()));
    EXPECT_EQ(readEntry(file.c_str(), res, "inst"), payload(6, 2));
}

TEST(Reader, TerminatingEntryFirstHoldsNoEntries)
{
    // An empty entry list yields a directory holding only its terminating entry: it counts as
    // found, yet every lookup fails.
    TempFile file(placeContainer(payload(10, 1), samplegen::buildContainer({})));
    res_t res(file.c_str(), 0);
    uint32_t offset, size;
    EXPECT_TRUE(res.hasDirectory());
    EXPECT_FALSE(res.findEntry("inst", &offset, &size));
    EXPECT_FALSE(res.findEntry("samples", &offset, &size));
}

TEST(Reader, SizeAllOnesReadsToTheEndOfTheFile)
{
    const Bytes data = payload(700, 3);
    TempFile file(placeContainer({}, samplegen::buildContainer({{"samples", data, 0xFFFFFFFFu}})));
    res_t res(file.c_str(), 0);
    uint32_t offset = 0, size = 0;
    ASSERT_TRUE(res.findEntry("samples", &offset, &size));
    // The stored size comes back unchanged; only the window narrows it, so the read returns the
    // 700 bytes up to the end of the file.
    EXPECT_EQ(size, 0xFFFFFFFFu);
    EXPECT_EQ(readEntry(file.c_str(), res, "samples"), data);
}

TEST(Reader, FirstEntryOfAGivenNameWins)
{
    TempFile file(placeContainer({}, samplegen::buildContainer({{"inst", payload(3, 1)}, {"inst", payload(5, 2)}})));
    res_t res(file.c_str(), 0);
    // With two entries named inst, the first, three bytes long, is returned.
    EXPECT_EQ(readEntry(file.c_str(), res, "inst"), payload(3, 1));
}

TEST(Reader, MissingFileOrMagicGivesNoDirectory)
{
    // An unopenable file, a 5000-byte file without the magic and an empty file all leave res_t
    // without a directory.
    EXPECT_FALSE(res_t("/nonexistent/zelvane.so", 0).hasDirectory());
    TempFile noMagic(payload(5000, 1));
    EXPECT_FALSE(res_t(noMagic.c_str(), 0).hasDirectory());
    TempFile empty(Bytes{});
    EXPECT_FALSE(res_t(empty.c_str(), 0).hasDirectory());
}

// Raw containers: magic, directory size, directory bytes, data, all plain.
Bytes rawContainer(uint32_t directorySize, const Bytes& directory, size_t dataBytes)
{
    // The 16-byte magic, the directory size as a little-endian word, the directory, then dataBytes
    // of 0x55 from which entry data offsets count.
    Bytes out = text("res-header-1----");
    samplegen::putLe32(out, directorySize);
    out.insert(out.end(), directory.begin(), directory.end());
    out.resize(out.size() + dataBytes, 0x55);
    return out;
}

Bytes entryBytes(uint32_t nameOffset, uint32_t dataOffset, uint32_t size)
{
    // Each entry is four little-endian words, 16 bytes: name offset, data offset, size, and a zero
    // word.
    Bytes e;
    samplegen::putLe32(e, nameOffset);
    samplegen::putLe32(e, dataOffset);
    samplegen::putLe32(e, size);
    samplegen::putLe32(e, 0);
    return e;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct BadDirectoryCase {
    const char* name;
    Bytes file;  // plain
};

class BadDirectory : public testing::TestWithParam<BadDirectoryCase> {};

TEST_P(BadDirectory, IsRejectedWhole)
{
    // Raw containers are built plain, so they are scrambled from position 0 before being written.
    TempFile file(scrambled(GetParam().file, 0));
    res_t res(file.c_str(), 0);
    EXPECT_FALSE(res.hasDirectory());
}

const Bytes kTerminator = entryBytes(0, 0, 0);
const Bytes kName = text("inst\0");

// A 37-byte directory holds one entry, the terminator, and the name at offset 32 (16 + 16 + 5).
// The cases give a zero size, a size with the top bit set, a size beyond the file, and a size
// field cut after two bytes. Others have no terminator, fewer bytes than one entry, a name offset
// of 900, or a name without NUL. The rest put data at 100000, ask for 65 of 64 data bytes, or use
// 0xFFFFFFF0 + 32, which wraps to 16 in 32-bit arithmetic.
INSTANTIATE_TEST_SUITE_P(
    Reader, BadDirectory,
    testing::Values(
        BadDirectoryCase{"SizeZero", rawContainer(0, {}, 64)},
        BadDirectoryCase{"SizeNegative", rawContainer(0x80000000u, {}, 64)},
        BadDirectoryCase{"SizePastEndOfFile", rawContainer(5000, concat({kTerminator}), 64)},
        BadDirectoryCase{"TruncatedInSize", concat({text("res-header-1----"), Bytes(2, 9)})},
        BadDirectoryCase{"NoTerminatingEntry", rawContainer(16 + 5, concat({entryBytes(16, 0, 4), text(std::string("inst\0", 5))}), 64)},
        BadDirectoryCase{"TooSmallForAnyEntry", rawContainer(3, Bytes(3, 0), 64)},
        BadDirectoryCase{"NameOffsetOutside", rawContainer(32, concat({entryBytes(900, 0, 4), kTerminator}), 64)},
        BadDirectoryCase{"NameWithoutNul", rawContainer(36, concat({entryBytes(32, 0, 4), kTerminator, text("inst")}), 64)},
        BadDirectoryCase{"DataOffsetPastFile", rawContainer(37, concat({entryBytes(32, 100000, 4), kTerminator, text(std::string("inst\0", 5))}), 64)},
        BadDirectoryCase{"SizePastFile", rawContainer(37, concat({entryBytes(32, 0, 65), kTerminator, text(std::string("inst\0", 5))}), 64)},
        BadDirectoryCase{"OffsetWraps", rawContainer(37, concat({entryBytes(32, 0xFFFFFFF0u, 32), kTerminator, text(std::string("inst\0", 5))}), 64)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, EntryReachingExactlyToTheEndIsAccepted)
{
    // The entry's 64 bytes end exactly at the last data byte, one fewer than SizePastFile asks
    // for.
    TempFile file(scrambled(rawContainer(37, concat({entryBytes(32, 0, 64), kTerminator, text(std::string("inst\0", 5))}), 64), 0));
    res_t res(file.c_str(), 0);
    EXPECT_EQ(readEntry(file.c_str(), res, "inst"), Bytes(64, 0x55));
}

// ---- ofsfile_t ----

class Window : public testing::Test {
protected:
    // 100 plain bytes stored scrambled at their positions.
    Window() : file(scrambled(payload(100, 0), 0)) {}
    // Plain byte at an absolute file position, to compare with reads through a window.
    static int at(int position) { return payload(100, 0)[position]; }
    TempFile file;
};

TEST_F(Window, ReadsDescrambledBytesInsideTheWindowOnly)
{
    // A 10-byte window based at file position 37: window position i reads file byte 37 + i.
    ofsfile_t w(file.c_str(), 10, 37);
    ASSERT_TRUE(w.isOpen());
    EXPECT_EQ(w.size(), 10);
    uint8_t buf[32] = {};
    // Asking for 32 yields only the window's 10 bytes; afterwards eof reports 1 and getc gives -1.
    EXPECT_EQ(w.read(buf, 1, 32), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[i], at(37 + i));
    EXPECT_EQ(w.tell(), 10);
    EXPECT_EQ(w.eof(), 1);
    EXPECT_EQ(w.read(buf, 1, 1), 0);
    EXPECT_EQ(w.getc(), -1);
}

TEST_F(Window, ReadsWholeItemsOnly)
{
    ofsfile_t w(file.c_str(), 10, 0);
    uint8_t buf[16];
    // Three 4-byte items need 12 bytes but only 10 exist, so two are read and the two leftover
    // bytes stay unread at position 8.
    EXPECT_EQ(w.read(buf, 4, 3), 2);
    EXPECT_EQ(w.tell(), 8);
    EXPECT_EQ(w.read(buf, 4, 1), 0);
    EXPECT_EQ(w.tell(), 8);
}

struct SeekCase {
    int start, offset, whence, expected;
};

TEST_F(Window, SeekClampsToTheWindow)
{
    // whence 0, 1 and 2 seek from the start, the current position and the end of a 20-byte window.
    // Results clamp to 0..20: 3 + 400 gives 20 and end - 2 gives 18. An unknown whence of 7 leaves
    // position 6 as it was.
    const SeekCase cases[] = {
        {0, 5, 0, 5}, {0, -5, 0, 0}, {3, 4, 1, 7}, {3, 400, 1, 20}, {3, -10, 1, 0},
        {0, -2, 2, 18}, {0, 2, 2, 20}, {6, 9, 7, 6}, {0, 20, 0, 20},
    };
    for (const SeekCase& c : cases) {
        ofsfile_t w(file.c_str(), 20, 50);
        w.seek(c.start, 0);
        EXPECT_EQ(w.seek(c.offset, c.whence), c.expected) << c.start << " " << c.offset << " " << c.whence;
        EXPECT_EQ(w.tell(), c.expected);
        // seek64 and tell64 must agree with the 32-bit forms.
        EXPECT_EQ(w.seek64(int64_t(c.expected), 0), int64_t(c.expected));
        EXPECT_EQ(w.tell64(), int64_t(c.expected));
    }
}

TEST_F(Window, ReadAndGetcFollowSeeks)
{
    ofsfile_t w(file.c_str(), 50, 10);
    w.seek(20, 0);
    // Position 20 of a window based at 10 is file byte 30; getc then leaves the position at 21.
    EXPECT_EQ(w.getc(), at(30));
    w.seek(-10, 1);
    uint8_t b = 0;
    EXPECT_EQ(w.read(&b, 1, 1), 1);
    // Seeking back 10 from 21 gives position 11, which is file byte 21.
    EXPECT_EQ(b, at(21));
    EXPECT_EQ(w.getc(), at(22));
}

TEST_F(Window, UngetcIsReturnedFirstButNotByRead)
{
    ofsfile_t w(file.c_str(), 50, 0);
    EXPECT_EQ(w.getc(), at(0));
    // ungetc reports 1 but does not move the position: tell stays 1.
    EXPECT_EQ(w.ungetc(200), 1);
    EXPECT_EQ(w.tell(), 1);
    uint8_t b = 0;
    EXPECT_EQ(w.read(&b, 1, 1), 1);
    EXPECT_EQ(b, at(1));  // read starts at the window position
    // The pushed-back byte is still pending after read and is what getc returns next, before file
    // byte 2.
    EXPECT_EQ(w.getc(), 200);
    EXPECT_EQ(w.getc(), at(2));
}

TEST_F(Window, SizeAllOnesReachesTheEndOfTheFile)
{
    ofsfile_t w(file.c_str(), 0xFFFFFFFFu, 30);
    // The 100-byte file leaves 70 bytes after base 30, so an all-ones size becomes 70 and seeking
    // to the end lands there.
    EXPECT_EQ(w.size(), 70);
    w.seek(0, 2);
    EXPECT_EQ(w.tell(), 70);
}

TEST_F(Window, WindowPastTheFileEndsAtTheFile)
{
    ofsfile_t w(file.c_str(), 20, 90);
    uint8_t buf[20];
    // Only bytes 90 to 99 exist, so a 20-byte read returns 10.
    EXPECT_EQ(w.read(buf, 1, 20), 10);
    EXPECT_EQ(w.tell(), 10);
    EXPECT_EQ(w.getc(), -1);
}

TEST(WindowWithoutStream, AnswersMinusOne)
{
    TempFile small(payload(10, 0));
    ofsfile_t negative(small.c_str(), 0xFFFFFFFFu, 11);  // file length - base < 0
    // A size with the top bit set also leaves the window without a stream.
    ofsfile_t huge(small.c_str(), 0x80000000u, 0);
    ofsfile_t missing("/nonexistent/file", 10, 0);
    // Without a stream every call answers -1, eof included.
    for (ofsfile_t* w : {&negative, &huge, &missing}) {
        uint8_t b;
        EXPECT_FALSE(w->isOpen());
        EXPECT_EQ(w->seek(0, 0), -1);
        EXPECT_EQ(w->tell(), -1);
        EXPECT_EQ(w->read(&b, 1, 1), -1);
        EXPECT_EQ(w->getc(), -1);
        EXPECT_EQ(w->eof(), -1);
    }
}

}  // namespace
