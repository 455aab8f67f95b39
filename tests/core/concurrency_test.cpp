// The audio thread renders while other threads load state and make extension
// calls that hold processLock: blocks are bypassed exactly while the lock is
// held, and nothing races (this test also runs under TSan).
#include "TestInstrument.h"

#include "AudioPluginFinal.h"
#include "PluginInstrument.h"
#include "VoiceEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(Concurrency, BlocksAreBypassedExactlyWhileProcessLockIsHeld)
{
    testConfig() = {propertyLines({"synth: 1"}), 2};
    TestPlugin plugin;
    testConfig() = {};
    plugin.activate();

    std::atomic<uint64_t> callEvents{0};  // bumped as any locking call starts and ends
    std::atomic<int> inFlight{0};
    std::atomic<uint64_t> holdEvents{0};  // odd while a handler sits inside processLock
    std::atomic<int> bypassedWhileHeld{0};
    std::atomic<bool> stop{false};
    std::atomic<int> violations{0};
    std::atomic<int> rendered{0};

    plugin.onExtension = [&](const char* name, void*, int, int flags) {
        if (!(flags & EXT_LOCK_PROCESS))
            return 0;  // an extension record inside a loading chunk
        int seen = bypassedWhileHeld.load();
        ++holdEvents;
        while (bypassedWhileHeld.load() < seen + 2 && !stop.load())
            std::this_thread::yield();
        ++holdEvents;
        return 1;
    };

    auto bracket = [&](auto call) {
        ++inFlight;
        ++callEvents;
        call();
        ++callEvents;
        --inFlight;
    };

    std::thread audio([&] {
        std::vector<float> left(64), right(64);
        float* out[2] = {left.data(), right.data()};
        while (!stop.load()) {
            uint64_t calls = callEvents.load(), holds = holdEvents.load();
            int idle = inFlight.load();
            left.assign(64, -1.0f);
            plugin.process(-1, nullptr, out, 1, 64);
            bool bypassed = left[0] == 0.0f && left[63] == 0.0f;
            bool heldThroughout = holds % 2 == 1 && holdEvents.load() == holds;
            bool freeThroughout = idle == 0 && callEvents.load() == calls;
            if (heldThroughout) {
                violations += !bypassed;
                ++bypassedWhileHeld;
            }
            if (freeThroughout) {
                violations += bypassed;
                rendered += !bypassed;
            }
        }
    });

    std::thread loader([&] {
        void* chunk = nullptr;
        int size = plugin.saveState(&chunk);
        for (int i = 0; i < 200; ++i)
            bracket([&] { plugin.loadState(chunk, size); });
        plugin.freeBuffer(chunk);
    });

    std::thread extender([&] {
        for (int i = 0; i < 20; ++i) {
            bracket([&] { plugin.extension("hold", nullptr, 0, EXT_READ | EXT_LOCK_PROCESS | EXT_LOCK_ACTIVATION); });
            std::this_thread::yield();
        }
    });

    extender.join();
    loader.join();
    while (rendered.load() < 5)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_GE(bypassedWhileHeld.load(), 40);
}

// A value set while the audio thread is pushing the same entry must not be
// lost: it reaches the variable at a later sync.
TEST(Concurrency, ValuesSetDuringASyncReachTheVariable)
{
    testConfig() = {propertyLines({"synth: 1"}), 1};
    TestPlugin plugin;
    testConfig() = {};

    std::atomic<uint64_t> syncs{0};
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load()) {
            plugin.syncParameters();
            ++syncs;
        }
    });

    int lost = 0;
    for (int i = 1; i <= 20000 && lost == 0; ++i) {
        float value = float(i % 1000) / 1000.0f;
        plugin.setParameter(0, 0.9995f);  // leaves the entry dirty for the audio thread to pick up
        plugin.setParameter(0, value);
        uint64_t seen = syncs.load();
        while (syncs.load() < seen + 2)
            std::this_thread::yield();
        lost += plugin.values[0] != mapLinear(value, 0.0f, 10.0f, 1.0f);
    }
    stop = true;
    audio.join();
    EXPECT_EQ(lost, 0);
}

// Saving pushes pending values to the instrument's variables, which the audio
// thread reads while it renders: a save made during playback must not write
// them (ThreadSanitizer reports it), yet it still stores the newest values and
// never costs the audio thread a block.
TEST(Concurrency, SavingDuringPlaybackLeavesTheVariablesToTheAudioThread)
{
    testConfig() = {propertyLines({"synth: 1"}), 4};
    TestPlugin plugin;
    testConfig() = {};
    plugin.activate();

    std::atomic<bool> stop{false};
    std::atomic<int> silentBlocks{0};
    std::thread audio([&] {
        std::vector<float> left(32), right(32);
        float* out[2] = {left.data(), right.data()};
        while (!stop.load()) {
            plugin.process(-1, nullptr, out, 1, 32);
            silentBlocks += left[0] == 0.0f;
        }
    });

    int stale = 0;
    for (int i = 1; i <= 2000; ++i) {
        float value = float(i % 100) / 100.0f;
        for (int p = 0; p < 4; ++p)
            plugin.setParameter(p, value);
        void* chunk = nullptr;
        int size = plugin.saveState(&chunk);
        float saved;
        memcpy(&saved, static_cast<char*>(chunk) + size - 8, sizeof saved);  // the last record's value
        stale += saved != value;
        plugin.freeBuffer(chunk);
    }
    stop = true;
    audio.join();
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(silentBlocks.load(), 0);
    plugin.syncParameters();
    EXPECT_EQ(plugin.values[3], mapLinear(0.0f, 0.0f, 10.0f, 1.0f));
}

// While the object is inactive no block renders, so saving still brings the
// variables up to date at once.
TEST(Concurrency, SavingWhileInactivePushesPendingValues)
{
    testConfig() = {propertyLines({"synth: 1"}), 1};
    TestPlugin plugin;
    testConfig() = {};
    plugin.setParameter(0, 0.8f);
    EXPECT_EQ(plugin.values[0], 5.0f);
    EXPECT_EQ(plugin.saveState(nullptr), 16);
    EXPECT_EQ(plugin.values[0], 8.0f);
}

// The electric piano renders while another thread changes the sample rate:
// the voices are carried over to each new rate between blocks, never while a
// block renders (under TSan a race would show), and every block stays sound.
class RatePiano : public AudioPluginFinal<PluginInstrument> {
public:
    VoiceEngine* voiceEngine() { return engine; }
};

TEST(Concurrency, RateChangesWaitForTheBlockBeingRendered)
{
    RatePiano plugin;
    std::vector<int16_t> frames(2 * 1001);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = int16_t(8000.0 * std::sin(0.3 * double(i / 2)));
    VoiceEngine* engine = plugin.voiceEngine();
    engine->descriptors[0] = SampleDescriptor{frames.data(), 1000, 1000, 0x1000000, 0x80000000u, kNoDecay, 0xFFF5BC3Fu};
    for (int k = 0; k < kLayerNotes; ++k) {
        engine->layers[0].sampleIndex[k] = 0;
        engine->layers[0].pitchRatio[k] = 0x40000000;
        engine->layers[0].nextLayer[k] = -1;
    }
    plugin.setBlockSize(64);
    plugin.activate();
    // Voices held and released before the rates start to change; while they
    // change, the audio thread goes on striking and releasing keys, as a host
    // does, so restarts meet a queue in use.
    std::vector<float> left(64), right(64);
    float* out[2] = {left.data(), right.data()};
    for (int n = 0; n < 12; ++n) {  // eight keys down, the first four up again
        MidiEvent note{};
        note.status = n < 8 ? 0x90 : 0x80;
        note.data1 = uint8_t(40 + n % 8 * 3);
        note.data2 = 127;
        plugin.sendMidiEvents(&note, 1);
    }
    plugin.process(-1, nullptr, out, 1, 64);

    std::atomic<bool> stop{false};
    std::atomic<int> unsound{0}, blocks{0};
    std::thread audio([&] {
        for (int b = 0; !stop.load(); ++b) {
            MidiEvent note{};
            note.status = b % 2 ? 0x80 : 0x90;
            note.data1 = uint8_t(70 + b / 2 % 8);
            note.data2 = 100;
            plugin.sendMidiEvents(&note, 1);
            plugin.process(-1, nullptr, out, 1, 64);
            for (float v : left)
                unsound += !(std::fabs(v) <= 2.23f);
            ++blocks;
        }
    });
    const float rates[] = {8000.0f, 44100.0f, 22050.0f, 96000.0f, 11025.0f};
    for (int i = 0; i < 100; ++i) {
        plugin.setRate(rates[i % 5]);
        std::this_thread::yield();
    }
    while (blocks.load() < 200)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ(unsound.load(), 0);
}

}  // namespace
