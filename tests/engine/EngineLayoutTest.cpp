// The key layer's byte image is the sample module's layer format, and the
// loader fills these tables in place.
#include <cstddef>

#include <gtest/gtest.h>

#include "VoiceEngine.h"

TEST(EngineLayout, KeyLayerIsThreeArraysOf128Words) {
    EXPECT_EQ(sizeof(KeyLayer), 1536u);
    EXPECT_EQ(offsetof(KeyLayer, sampleIndex), 0u);
    EXPECT_EQ(offsetof(KeyLayer, pitchRatio), 512u);
    EXPECT_EQ(offsetof(KeyLayer, nextLayer), 1024u);
}

TEST(EngineLayout, TablesComeFirstInFieldOrder) {
    EXPECT_EQ(offsetof(VoiceEngine, descriptors), 0u);
    EXPECT_EQ(offsetof(VoiceEngine, layers), sizeof(SampleDescriptor) * kDescriptorCount);
    EXPECT_LT(offsetof(VoiceEngine, sampleMemory), offsetof(VoiceEngine, layerTable));
    EXPECT_LT(offsetof(VoiceEngine, layerTable), offsetof(VoiceEngine, voices));
    EXPECT_LT(offsetof(VoiceEngine, voices), offsetof(VoiceEngine, coefficient));
}
