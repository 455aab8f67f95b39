/*
 * Checks the wrapper's static channel-layout tables as plain functions, with no unit opened. It
 * covers the masks each channel count offers, the mask and channel reordering each layout tag maps
 * to, unknown tags mapping to nothing, and the lookups from a mask back to one preferred tag or to
 * every tag that shares it. All expected values are literal tables, so together the four tests
 * show that the mask, tag and order lookups agree with one another.
 */
#include <gtest/gtest.h>

#include <vector>

#include "AUWrapper.h"

namespace {

TEST(LayoutTables, MasksPerChannelCount) {
    // Indexed by channel count 0 to 8; every mask in row n has n bits set (for example, 0x103 in
    // row 3 has bits 0, 1 and 8), and row 0 holds the single empty mask.
    const std::vector<std::vector<uint32_t>> expected = {
        {0x0},
        {0x4},
        {0x3, 0xC},
        {0x7, 0xB, 0x103},
        {0x33, 0xF, 0x10B, 0x107, 0x780000},
        {0x37, 0x10F, 0x3B},
        {0x3F, 0x137},
        {0x13F, 0xF7, 0x637, 0x6000037},
        {0xFF, 0x600003F, 0x6000137, 0x2D033},
    };
    for (int n = 0; n <= 8; ++n) {
        auto masks = AUWrapper::ChannelMasksForChannelCount(n);
        EXPECT_EQ(std::vector<uint32_t>(masks.begin(), masks.end()), expected[size_t(n)]) << n << " channels";
    }
    // Counts outside 0 to 8 give no masks at all, not a row holding zero.
    EXPECT_TRUE(AUWrapper::ChannelMasksForChannelCount(9).empty());
    EXPECT_TRUE(AUWrapper::ChannelMasksForChannelCount(-1).empty());
}

struct TagCase {
    AudioChannelLayoutTag tag;
    uint32_t mask;
    // When not empty, it is a permutation of 0..k-1 that can be shorter than the mask's bit count:
    // 0x8D0006, whose mask 0x137 has six bits, has three entries.
    std::vector<int> order;  // empty: identity
};

const TagCase kTagCases[] = {
    {0x640001, 0x4, {}},
    {0x650002, 0x3, {}},
    {0x950002, 0xC, {}},
    {0x710003, 0x7, {}},
    {0x720003, 0x7, {1, 2, 0}},
    {0x960003, 0x7, {0, 2, 1}},
    {0x850003, 0xB, {}},
    {0x830003, 0x103, {}},
    {0x6C0004, 0x33, {}},
    {0x840004, 0x33, {}},
    {0x880004, 0xF, {}},
    {0x980004, 0xF, {0, 2, 1}},
    {0x860004, 0x10B, {}},
    {0x990004, 0x10B, {0, 1, 3, 2}},
    {0x730004, 0x107, {}},
    {0x740004, 0x107, {1, 2, 0}},
    {0x970004, 0x107, {0, 2, 1}},
    {0x6B0004, 0x780000, {}},
    {0x750005, 0x37, {}},
    {0x760005, 0x37, {0, 1, 4, 2, 3}},
    {0x770005, 0x37, {0, 2, 1}},
    {0x780005, 0x37, {1, 2, 0}},
    {0x870005, 0x3B, {}},
    {0x8A0005, 0x3B, {0, 1, 4, 2, 3}},
    {0x890005, 0x10F, {}},
    {0x9A0005, 0x10F, {0, 2, 1, 4, 3}},
    {0x790006, 0x3F, {}},
    {0x7A0006, 0x3F, {0, 1, 4, 5, 2, 3}},
    {0x7B0006, 0x3F, {0, 2, 1, 5, 3, 4}},
    {0x7C0006, 0x3F, {1, 2, 0, 5, 3, 4}},
    {0x8B0006, 0x137, {0, 1, 4, 2, 3}},
    {0x8D0006, 0x137, {1, 2, 0}},
    {0x7D0007, 0x13F, {}},
    {0x8E0007, 0x13F, {1, 2, 0, 6, 3, 4, 5}},
    {0x940007, 0xF7, {0, 1, 4, 2, 3}},
    {0x8C0007, 0x637, {0, 1, 4, 2, 3}},
    {0x8F0007, 0x6000037, {1, 2, 0}},
    {0x7E0008, 0xFF, {}},
    {0x7F0008, 0xFF, {3, 4, 0, 7, 5, 6, 1, 2}},
    {0x810008, 0xFF, {0, 1, 4, 5, 2, 3}},
    {0x800008, 0x600003F, {}},
    {0x900008, 0x6000137, {1, 2, 0, 3, 4, 7, 5, 6}},
    {0x700008, 0x2D033, {}},
};

TEST(LayoutTables, EveryTagGivesItsMaskAndChannelOrder) {
    for (const TagCase& c : kTagCases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.tag);
        EXPECT_EQ(AUWrapper::ChannelMaskForLayoutTag(c.tag), c.mask);
        const AUWrapper::LayoutTagInfo* info = AUWrapper::FindLayoutTag(c.tag);
        ASSERT_NE(info, nullptr);
        // Copies exactly orderLength entries, so a tag with identity order must report a length of
        // 0.
        std::vector<int> order(info->order, info->order + info->orderLength);
        EXPECT_EQ(order, c.order);
    }
}

TEST(LayoutTables, UnknownTagsGiveMaskZero) {
    // 0x650003 differs from the listed 0x650002 only in its low bits, so a lookup must match the
    // whole tag; 0xFFFF0000 is also what LayoutTagForChannelMask returns for masks it cannot
    // place.
    for (AudioChannelLayoutTag tag : {0u, 0xFFFF0000u, 0xFFFF0002u, 0x650003u, 0x930002u}) {
        EXPECT_EQ(AUWrapper::ChannelMaskForLayoutTag(tag), 0u) << std::hex << tag;
        EXPECT_EQ(AUWrapper::FindLayoutTag(tag), nullptr);
    }
}

TEST(LayoutTables, MaskToTag) {
    // When a mask has several tags, the preferred one is not always first in
    // LayoutTagsForChannelMask's list: 0x37 gives 0x760005, the second of four, while 0x7 gives
    // 0x710003, the first; masks with no tag, 0 included, give 0xFFFF0000.
    const std::pair<uint32_t, AudioChannelLayoutTag> expected[] = {
        {0x4, 0x640001},      {0x3, 0x650002},       {0xC, 0x950002},       {0x7, 0x710003},
        {0xB, 0x850003},      {0x103, 0x830003},     {0x33, 0x6C0004},      {0xF, 0x880004},
        {0x10B, 0x860004},    {0x107, 0x730004},     {0x780000, 0x6B0004},  {0x37, 0x760005},
        {0x3B, 0x870005},     {0x10F, 0x890005},     {0x3F, 0x790006},      {0x137, 0x8B0006},
        {0x13F, 0x7D0007},    {0xF7, 0x940007},      {0x637, 0x8C0007},     {0x6000037, 0x8F0007},
        {0xFF, 0x7E0008},     {0x600003F, 0x800008}, {0x6000137, 0x900008}, {0x2D033, 0x700008},
        {0x0, 0xFFFF0000},    {0x1, 0xFFFF0000},     {0x5, 0xFFFF0000},
    };
    for (auto [mask, tag] : expected) EXPECT_EQ(AUWrapper::LayoutTagForChannelMask(mask), tag) << std::hex << mask;
}

TEST(LayoutTables, TagsPerMask) {
    // Each list holds every tag of kTagCases with that mask, in the order kTagCases gives them;
    // masks 0 and 0x1 have none.
    const std::pair<uint32_t, std::vector<AudioChannelLayoutTag>> expected[] = {
        {0x3, {0x650002}},
        {0x4, {0x640001}},
        {0x7, {0x710003, 0x720003, 0x960003}},
        {0xB, {0x850003}},
        {0xC, {0x950002}},
        {0xF, {0x880004, 0x980004}},
        {0x33, {0x6C0004, 0x840004}},
        {0x37, {0x750005, 0x760005, 0x770005, 0x780005}},
        {0x3B, {0x870005, 0x8A0005}},
        {0x3F, {0x790006, 0x7A0006, 0x7B0006, 0x7C0006}},
        {0xF7, {0x940007}},
        {0xFF, {0x7E0008, 0x7F0008, 0x810008}},
        {0x103, {0x830003}},
        {0x107, {0x730004, 0x740004, 0x970004}},
        {0x10B, {0x860004, 0x990004}},
        {0x10F, {0x890005, 0x9A0005}},
        {0x137, {0x8B0006, 0x8D0006}},
        {0x13F, {0x7D0007, 0x8E0007}},
        {0x637, {0x8C0007}},
        {0x2D033, {0x700008}},
        {0x780000, {0x6B0004}},
        {0x6000037, {0x8F0007}},
        {0x600003F, {0x800008}},
        {0x6000137, {0x900008}},
        {0x0, {}},
        {0x1, {}},
    };
    for (auto& [mask, tags] : expected) EXPECT_EQ(AUWrapper::LayoutTagsForChannelMask(mask), tags) << std::hex << mask;
}

}  // namespace
