// The built plug-in library opened as a VST 2.4 host opens it: the exported
// entries, the record, and audio that matches the toolkit's direct path for
// the same events.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/hosting/HostDriver.h"
#include "vst2/VstRecords.h"

namespace {

// Path of the built plug-in library, taken from a build-time macro.
const char kLibrary[] = ZELVANE_PLUGIN_PATH;

// Answers 0 to every opcode, including audioMasterVersion, so an entry point must refuse it.
VstIntPtr versionZeroHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

// The smallest host an entry accepts: it reports kVstVersion and answers 0 to everything else.
VstIntPtr minimalHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

struct Library {
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here; RTLD_NODELETE keeps
    // the library in memory after dlclose.
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ~Library() {
        if (handle) dlclose(handle);
    }
    template <typename F>
    F symbol(const char* name) {
        // dlsym gives null for an absent name; the caller asserts on that.
        return reinterpret_cast<F>(dlsym(handle, name));
    }
};

using Entry = AEffect* (*)(audioMasterCallback);

TEST(Vst2Library, EntriesMakeTheInstrumentEffect) {
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    // Both exported entry names must return effects with the same record and answers.
    for (const char* name : {"VSTPluginMain", "main_macho"}) {
        auto entry = library.symbol<Entry>(name);
        ASSERT_NE(entry, nullptr) << name;
        // Both a host reporting version 0 and a missing callback must yield no effect.
        EXPECT_EQ(entry(versionZeroHost), nullptr) << name;
        EXPECT_EQ(entry(nullptr), nullptr) << name;
        AEffect* effect = entry(minimalHost);
        ASSERT_NE(effect, nullptr) << name;
        EXPECT_EQ(effect->magic, kEffectMagic);
        EXPECT_EQ(effect->numInputs, 0);
        EXPECT_EQ(effect->numOutputs, 2);
        EXPECT_EQ(effect->numPrograms, 1);
        EXPECT_EQ(effect->numParams, 0);
        EXPECT_EQ(effect->flags, effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth);
        EXPECT_EQ(effect->version, 0x10100);
        EXPECT_EQ(effect->initialDelay, 0);
        char vendor[80] = {};
        EXPECT_EQ(effect->dispatcher(effect, effGetVendorString, 0, 0, vendor, 0), 1);
        EXPECT_STREQ(vendor, "Zelvane");
        char name32[80] = {};
        EXPECT_EQ(effect->dispatcher(effect, effGetEffectName, 0, 0, name32, 0), 1);
        EXPECT_GT(std::strlen(name32), 0u);
        EXPECT_EQ(effect->dispatcher(effect, effGetPlugCategory, 0, 0, nullptr, 0), kPlugCategSynth);
        EXPECT_EQ(effect->dispatcher(effect, effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent"), 0), 1);
        void* chunk = nullptr;
        // A fresh instrument's chunk is only the 4-byte end word.
        ASSERT_EQ(effect->dispatcher(effect, effGetChunk, 0, 0, &chunk, 0), 4);
        const uint8_t endWord[] = {0, 0, 0, 0x80};
        EXPECT_EQ(std::memcmp(chunk, endWord, 4), 0);
        EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0), 1);
    }
}

MidiEvent midi(int offset, uint8_t status, uint8_t data1, uint8_t data2) {
    MidiEvent e;
    // Zeroes every field first, so any field not set below is 0.
    std::memset(&e, 0, sizeof e);
    e.frameOffset = offset;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    return e;
}

TEST(Vst2Library, PlaysTheSameAudioAsTheDirectPath) {
    constexpr int kFrames = 256;
    constexpr int kBlocks = 80;
    constexpr float kRate = 48000.0f;
    // Both drivers open the same library at 48000 Hz with 256-frame blocks and get the same
    // script.
    std::unique_ptr<HostDriver> direct = makeHostDriver("direct");
    std::unique_ptr<HostDriver> vst2 = makeHostDriver("vst2");
    ASSERT_TRUE(direct && vst2);
    std::string error;
    ASSERT_TRUE(direct->open(kLibrary, kRate, kFrames, error)) << error;
    ASSERT_TRUE(vst2->open(kLibrary, kRate, kFrames, error)) << error;

    // A chord, the sustain pedal, a release, a late note and an all-notes-off.
    std::vector<std::vector<MidiEvent>> script(kBlocks);
    // Offset 255 is the last frame of a 256-frame block.
    script[0] = {midi(0, 0x90, 60, 100), midi(17, 0x90, 64, 90), midi(255, 0x90, 67, 80)};
    // Controller 64 at 127 presses the sustain pedal; it is released in block 20, and controller
    // 123 in block 60 is all-notes-off.
    script[5] = {midi(100, 0xB0, 64, 127)};
    script[10] = {midi(3, 0x80, 60, 0), midi(3, 0x80, 64, 0)};
    // Status 0x91 is a note-on on the second MIDI channel.
    script[20] = {midi(128, 0xB0, 64, 0), midi(200, 0x91, 72, 127)};
    script[40] = {midi(50, 0x80, 72, 64), midi(60, 0x90, 36, 110)};
    script[60] = {midi(10, 0xB0, 123, 0)};

    std::vector<float> directLeft(kFrames), directRight(kFrames), left(kFrames), right(kFrames);
    double energy = 0.0;
    for (int block = 0; block < kBlocks; ++block) {
        direct->render(script[block].data(), static_cast<int>(script[block].size()), directLeft.data(),
                       directRight.data(), kFrames);
        vst2->render(script[block].data(), static_cast<int>(script[block].size()), left.data(), right.data(),
                     kFrames);
        // An exact byte comparison rather than a tolerance: both paths must produce identical
        // floats in every block.
        ASSERT_EQ(std::memcmp(left.data(), directLeft.data(), sizeof(float) * kFrames), 0) << "block " << block;
        ASSERT_EQ(std::memcmp(right.data(), directRight.data(), sizeof(float) * kFrames), 0) << "block " << block;
        // Sum of squares over both channels, kept in double.
        for (int k = 0; k < kFrames; ++k) energy += double(left[k]) * left[k] + double(right[k]) * right[k];
    }
    RecordProperty("energy", std::to_string(energy));
    // The energy is always recorded, but it only has to exceed 1.0 when the build macro enables
    // the check.
    if (ZELVANE_EXPECT_SOUND) {
        EXPECT_GT(energy, 1.0) << "the notes should sound";
    }

    std::string state;
    ASSERT_TRUE(vst2->saveState(state));
    // After playing, the saved state is still just the end word.
    EXPECT_EQ(state, std::string("\0\0\0\x80", 4));
    EXPECT_TRUE(vst2->loadState(state));
    vst2->close();
    // A second close on an already closed driver must be harmless.
    vst2->close();
}

}  // namespace
