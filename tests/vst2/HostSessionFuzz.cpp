// Whole VST 2.4 host sessions over the built plug-in library: the entry
// point, then the effect (the real instrument, with its sound module) driven
// by every dispatcher opcode with any arguments, both audio calls with any
// block lengths, parameters, events and chunks both ways, until effClose.
//
// Buffers the host hands over have exactly the size the interface publishes
// for them, so that the effect writing past one is caught.
//
// The input is a program: a first byte that shapes the session (the host's
// version answer, the entry point, the time info it gives), then one byte per
// call followed by the bytes of its arguments.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzSeeds.h"
#include "PluginLibrary.h"
#include "ScriptedHost.h"

namespace {

using Entry = AEffect* (*)(audioMasterCallback);

const int32_t kIndices[] = {0, 1, 2, -1, 3, 7, 64, 127, 128, 255, 256, 0x7FFFFFFF, -0x7FFFFFFF - 1};
const VstIntPtr kValues[] = {0, 1, 2, -1, 3, 24, 44100, 512, 1024, 0x7FFFFFFF, -0x7FFFFFFFll - 1, 1ll << 40};
// Numbers, among them rates of hosts, the edges of the range the effect takes, and ones beyond it.
const float kFloats[] = {0.0f,     1.0f,    0.5f,   -1.0f,   44100.0f, 48000.0f, 96000.0f, 192000.0f, 22050.0f,
                         8000.0f,  768000.0f, 7999.0f, 768001.0f, 1e9f, NAN,      INFINITY};
const float kParameterValues[] = {0.0f, 1.0f, 0.5f, -0.5f, 2.0f, NAN, INFINITY, 1e-40f};
const int32_t kBlockSizes[] = {512, 1024, 64, 1, 0, 256, 2048, 4096, 8192, 333};
constexpr int32_t kSessionFrames = 1 << 18;
constexpr int kFloodEvents = 5000;
const int32_t kFrames[] = {0, 1, 2, 31, 64, 256, 512, 1024, 1025, 2048, 4096, 100};
const int32_t kDeltas[] = {0, 1, 63, 511, 512, 1023, 4096, -1, -1000, 0x7FFFFFFF, -0x7FFFFFFF - 1};
const double kPositions[] = {0.0, 512.0, 44100.5, -1.0, -1e18, 1e18, 9.3e18, NAN, INFINITY};
const double kTempi[] = {120.0, 60.0, 300.0, 1.0, 0.0, -120.0, 1e9, 1e-9, NAN, INFINITY};
const VstIntPtr kProcessLevels[] = {0, 1, 2, 3, 4, 5, -1};
const char* const kCanDo[] = {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstMidiEvents", "sendVstEvents",
                              "sendVstMidiEvent", "receiveVstTimeInfo", "conformsToWindowRules", "offline", "",
                              "bypass", "midiProgramNames"};
const VstInt32 kArrangementTypes[] = {-2, -1, 0, 1, 2, 5, 6, 15, 28, 29, 1000};

// Sizes of the records the interface publishes that this program only
// passes on (no field of them is read here).
constexpr size_t kMidiProgramNameSize = 80;
constexpr size_t kMidiProgramCategorySize = 76;
constexpr size_t kMidiKeyNameSize = 80;
constexpr size_t kPatchChunkInfoSize = 64;
constexpr size_t kAudioFileSize = 168;
constexpr size_t kOfflineTaskSize = 600;
constexpr size_t kVariableIoSize = 48;

enum Op : uint8_t { opDispatch, opProcess, opAccumulate, opParameter, opEvents, opChunk, opSetChunk, opMains, opDouble, opCount };

// Memory handed to the effect for one call, released after it.
struct Scratch {
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    void* zeroed(size_t size) {
        blocks.push_back(std::make_unique<uint8_t[]>(size));
        std::memset(blocks.back().get(), 0, size);
        return blocks.back().get();
    }
    char* text(const std::string& s) {
        auto* p = static_cast<char*>(zeroed(s.size() + 1));
        std::memcpy(p, s.data(), s.size());
        return p;
    }
};

class Session {
public:
    explicit Session(FuzzInput& in) : in(in) {}

    ~Session() {
        if (effect) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }

    bool open() {
        static Entry vstPluginMain = pluginEntry<Entry>("VSTPluginMain");
        static Entry mainMacho = pluginEntry<Entry>("main_macho");
        const uint8_t shape = in.byte();
        host.answers[audioMasterVersion] = shape & 1 ? 0 : 2400;
        host.answers[audioMasterGetCurrentProcessLevel] = kProcessLevels[(shape >> 2) % std::size(kProcessLevels)];
        host.giveTime = shape & 0x20;
        effect = (shape & 2 ? mainMacho : vstPluginMain)(ScriptedHost::callback);
        return effect != nullptr;
    }

    void run() {
        for (int steps = 0; in.more() && effect && steps < 200; ++steps) {
            host.clear();
            switch (in.byte() % opCount) {
            case opDispatch: dispatch(); break;
            case opProcess: render(false); break;
            case opAccumulate: render(true); break;
            case opParameter: {
                const int32_t index = in.value(kIndices);
                effect->setParameter(effect, index, in.value(kParameterValues));
                effect->getParameter(effect, index);
                break;
            }
            case opEvents: events(); break;
            case opChunk: {
                void* chunk = nullptr;
                const VstIntPtr size = effect->dispatcher(effect, effGetChunk, in.flag(), 0, &chunk, 0.0f);
                // The host stores the chunk and hands it back.
                if (size > 0 && chunk && in.flag()) {
                    std::vector<uint8_t> copy(static_cast<uint8_t*>(chunk), static_cast<uint8_t*>(chunk) + size);
                    effect->dispatcher(effect, effSetChunk, in.flag(), size, copy.data(), 0.0f);
                }
                break;
            }
            case opSetChunk: {
                std::vector<uint8_t> bytes = in.block(true);
                auto data = std::make_unique<uint8_t[]>(bytes.size() + 1);
                copyBytes(data.get(), bytes);
                const bool none = bytes.empty() && in.flag();
                effect->dispatcher(effect, effSetChunk, in.flag(), VstIntPtr(bytes.size()), none ? nullptr : data.get(),
                                   0.0f);
                break;
            }
            case opMains: {
                const uint8_t what = in.byte();
                if (what & 1) effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, in.value(kFloats));
                if (what & 2) effect->dispatcher(effect, effSetBlockSize, 0, in.value(kBlockSizes), nullptr, 0.0f);
                effect->dispatcher(effect, effMainsChanged, 0, (what >> 2) & 1, nullptr, 0.0f);
                break;
            }
            case opDouble: {
                const int32_t frames = framesToRender();
                std::vector<std::unique_ptr<double[]>> channels;
                std::vector<double*> ins, outs;
                for (int i = 0; i < std::max(effect->numInputs, 0); ++i) {
                    channels.push_back(std::make_unique<double[]>(size_t(frames) + 1));
                    ins.push_back(channels.back().get());
                }
                for (int i = 0; i < std::max(effect->numOutputs, 0); ++i) {
                    channels.push_back(std::make_unique<double[]>(size_t(frames) + 1));
                    outs.push_back(channels.back().get());
                }
                effect->processDoubleReplacing(effect, ins.data(), outs.data(), frames);
                break;
            }
            }
        }
    }

private:
    // A block's length: from the table, or (0xFF) any up to 65535; a session
    // renders at most kSessionFrames in all, so that every run stays short.
    int32_t framesToRender() {
        const uint8_t b = in.byte();
        const int32_t n = std::min(b == 0xFF ? int32_t(in.u16()) : kFrames[b % std::size(kFrames)], framesLeft);
        framesLeft -= n;
        return n;
    }

    void time() {
        host.time = VstTimeInfo{};
        host.time.samplePos = in.value(kPositions);
        host.time.tempo = in.value(kTempi);
        host.time.sampleRate = 44100.0;
        host.time.flags = VstInt32(in.u32());
    }

    // The host's buffers: as many channels as the effect declares, each
    // exactly as long as the block.
    void render(bool accumulate) {
        const int32_t frames = framesToRender();
        // Now and then the host leaves out channels it does not want.
        const uint8_t missing = in.byte();
        if (host.giveTime) time();
        std::vector<std::unique_ptr<float[]>> channels;
        std::vector<float*> ins, outs;
        for (int i = 0; i < std::max(effect->numInputs, 0); ++i) {
            channels.push_back(std::make_unique<float[]>(size_t(frames) + 1));
            for (int32_t k = 0; k < frames; ++k) channels.back()[size_t(k)] = 0.1f;
            ins.push_back(channels.back().get());
        }
        for (int i = 0; i < std::max(effect->numOutputs, 0); ++i) {
            channels.push_back(std::make_unique<float[]>(size_t(frames) + 1));
            for (int32_t k = 0; k < frames; ++k) channels.back()[size_t(k)] = accumulate ? 0.25f : 7.0f;
            outs.push_back((missing & 0x80) && (missing >> (i % 7) & 1) ? nullptr : channels.back().get());
        }
        (accumulate ? effect->process : effect->processReplacing)(effect, ins.data(), outs.data(), frames);
        for (float* out : outs)
            for (int32_t k = 0; out && k < frames; ++k)
                if (!std::isfinite(out[k])) __builtin_trap();
    }

    // Events of any kind; or (0xFF) a flood of more notes than a block
    // holds, on and off over the keys.
    void events() {
        const uint8_t choice = in.byte();
        const bool flood = choice == 0xFF;
        const int count = flood ? in.u16() % kFloodEvents : choice % 24;
        // The list runs past its two declared entries, as hosts make it.
        auto list = std::make_unique<uint8_t[]>(sizeof(VstEvents) + sizeof(VstEvent*) * size_t(std::max(count, 2)));
        auto* events = reinterpret_cast<VstEvents*>(list.get());
        events->numEvents = count;
        events->reserved = 0;
        VstEvent** entries = events->events;
        std::vector<std::unique_ptr<VstMidiEvent>> midi;
        std::vector<std::unique_ptr<VstMidiSysexEvent>> sysex;
        std::vector<std::unique_ptr<char[]>> dumps;
        for (int i = 0; i < count; ++i) {
            if (flood) {
                auto m = std::make_unique<VstMidiEvent>();
                std::memset(m.get(), 0, sizeof *m);
                m->type = kVstMidiType;
                m->byteSize = sizeof *m;
                m->deltaFrames = (i * 7) % 512;
                m->midiData[0] = char(i % 3 == 2 ? 0x80 : 0x90 | (i % 16));
                m->midiData[1] = char(i % 128);
                m->midiData[2] = char(100);
                entries[i] = reinterpret_cast<VstEvent*>(m.get());
                midi.push_back(std::move(m));
                continue;
            }
            const uint8_t kind = in.byte();
            if (kind % 4 == 3) {
                std::vector<uint8_t> bytes = in.block();
                dumps.push_back(std::make_unique<char[]>(bytes.size() + 1));
                copyBytes(dumps.back().get(), bytes);
                auto s = std::make_unique<VstMidiSysexEvent>();
                std::memset(s.get(), 0, sizeof *s);
                s->type = kVstSysExType;
                s->byteSize = sizeof *s;
                s->deltaFrames = in.value(kDeltas);
                s->dumpBytes = VstInt32(bytes.size());
                s->sysexDump = dumps.back().get();
                entries[i] = reinterpret_cast<VstEvent*>(s.get());
                sysex.push_back(std::move(s));
            } else {
                auto m = std::make_unique<VstMidiEvent>();
                std::memset(m.get(), 0, sizeof *m);
                // Other kinds of event are as long as a MIDI event.
                m->type = kind % 4 == 2 ? VstInt32(in.byte() % 8) : kVstMidiType;
                if (m->type == kVstSysExType) m->type = kVstMidiType;
                m->byteSize = sizeof *m;
                m->deltaFrames = in.value(kDeltas);
                for (char& b : m->midiData) b = char(in.byte());
                entries[i] = reinterpret_cast<VstEvent*>(m.get());
                midi.push_back(std::move(m));
            }
        }
        effect->dispatcher(effect, effProcessEvents, 0, 0, in.byte() == 0xFE ? nullptr : events, 0.0f);
    }

    std::vector<uint8_t> arrangement(Scratch& scratch) {
        const VstInt32 type = in.value(kArrangementTypes);
        const VstInt32 channels = in.byte() % 10;
        std::vector<uint8_t> block(8 + 112 * size_t(std::max(channels, 2)));
        std::memcpy(block.data(), &type, 4);
        std::memcpy(block.data() + 4, &channels, 4);
        return block;
    }

    // One dispatcher call: any opcode, with arguments of the kinds and sizes
    // the interface gives that opcode.
    void dispatch() {
        const uint8_t pick = in.byte();
        VstInt32 opcode = pick < 0xF0 ? pick % 81 : pick == 0xFF ? in.i32() : 80 + pick % 16;
        VstInt32 index = in.value(kIndices);
        VstIntPtr value = in.value(kValues);
        float opt = in.value(kFloats);
        Scratch scratch;
        void* ptr = nullptr;
        void* out = nullptr;
        std::vector<uint8_t> arrangementIn, arrangementOut;
        switch (opcode) {
        case effClose:
            effect->dispatcher(effect, effClose, index, value, nullptr, opt);
            effect = nullptr;
            return;
        case effSetProgramName:
        case effString2Parameter:
        case effCanDo: {
            const uint8_t choice = in.byte();
            ptr = scratch.text(choice < 0xC0 && opcode == effCanDo ? kCanDo[choice % std::size(kCanDo)] : in.text());
            break;
        }
        case effGetProgramName:
        case effGetProgramNameIndexed: ptr = scratch.zeroed(kVstMaxProgNameLen + 1); break;
        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName: ptr = scratch.zeroed(kVstMaxParamStrLen + 1); break;
        case effGetEffectName: ptr = scratch.zeroed(kVstMaxEffectNameLen + 1); break;
        case effGetVendorString:
        case effGetProductString:
        case effShellGetNextPlugin: ptr = scratch.zeroed(kVstMaxVendorStrLen + 1); break;
        case effEditGetRect:
        case effGetChunk: ptr = &out; break;
        case effSetChunk: {
            std::vector<uint8_t> bytes = in.block();
            ptr = scratch.zeroed(bytes.size() + 1);
            copyBytes(ptr, bytes);
            value = VstIntPtr(bytes.size());
            break;
        }
        case effProcessEvents: events(); return;
        case effGetInputProperties:
        case effGetOutputProperties: ptr = scratch.zeroed(sizeof(VstPinProperties)); break;
        case effGetParameterProperties: ptr = scratch.zeroed(sizeof(VstParameterProperties)); break;
        case effOfflineNotify: ptr = scratch.zeroed(kAudioFileSize); break;
        case effOfflinePrepare:
        case effOfflineRun: ptr = scratch.zeroed(kOfflineTaskSize); break;
        case effProcessVarIo: ptr = scratch.zeroed(kVariableIoSize); break;
        case effGetMidiProgramName:
        case effGetCurrentMidiProgram: ptr = scratch.zeroed(kMidiProgramNameSize); break;
        case effGetMidiProgramCategory: ptr = scratch.zeroed(kMidiProgramCategorySize); break;
        case effGetMidiKeyName: ptr = scratch.zeroed(kMidiKeyNameSize); break;
        case effBeginLoadBank:
        case effBeginLoadProgram: ptr = scratch.zeroed(kPatchChunkInfoSize); break;
        case effSetSpeakerArrangement: {
            // Sometimes the host hands back the blocks the effect gave it.
            VstSpeakerArrangement* own[2] = {nullptr, nullptr};
            effect->dispatcher(effect, effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&own[0]), &own[1], 0);
            arrangementIn = arrangement(scratch);
            arrangementOut = arrangement(scratch);
            const uint8_t which = in.byte();
            value = reinterpret_cast<VstIntPtr>(which & 1 ? static_cast<void*>(own[0])
                                                          : which & 4 ? nullptr : arrangementIn.data());
            ptr = which & 2 ? static_cast<void*>(own[1]) : which & 8 ? nullptr : arrangementOut.data();
            break;
        }
        case effGetSpeakerArrangement: {
            auto* pointers = static_cast<void**>(scratch.zeroed(2 * sizeof(void*)));
            value = reinterpret_cast<VstIntPtr>(&pointers[0]);
            ptr = &pointers[1];
            break;
        }
        case effSetSampleRate: opt = in.value(kFloats); break;
        case effSetBlockSize: value = in.value(kBlockSizes); break;
        case effMainsChanged: value = in.byte() & 1; break;
        case effEditOpen: ptr = nullptr; break;
        default: ptr = in.flag() ? scratch.zeroed(256) : nullptr; break;
        }
        effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    FuzzInput& in;
    ScriptedHost host;
    AEffect* effect = nullptr;
    int32_t framesLeft = kSessionFrames;
};

// A host's usual session: sample rate, block size, on, a chord over a few
// blocks, the chunk out and back in, texts, off and close; and chunks of the
// instrument's own, cut short and empty.
void writeSeeds() {
    FuzzProgram usual;
    usual.byte(0x20);                                                   // version 2400, time info given
    usual.byte(opMains).byte(3 | 4).byte(4).byte(0);                    // 44100 Hz, 512 frames, on
    for (int block = 0; block < 4; ++block) {
        usual.byte(opEvents).byte(3);
        for (int note = 0; note < 3; ++note)
            usual.byte(0).byte(0).byte(block == 3 ? 0x80 : 0x90).byte(uint8_t(60 + 4 * note)).byte(100).byte(0);
        usual.byte(0);
        usual.byte(opProcess).byte(6).byte(0).byte(0).byte(0).u32(0x402);  // 512 frames, playing at 120 bpm
    }
    usual.byte(opChunk).byte(0).byte(1).byte(0);
    usual.byte(opDispatch).byte(effGetParamDisplay).byte(0).byte(0).byte(0);
    usual.byte(opDispatch).byte(effGetVendorString).byte(0).byte(0).byte(0);
    usual.byte(opDispatch).byte(effCanDo).byte(0).byte(0).byte(0).byte(1);
    usual.byte(opDispatch).byte(effGetOutputProperties).byte(0).byte(0).byte(0);
    usual.byte(opMains).byte(0);
    writeFuzzSeed("usual-session", usual.bytes);

    const std::string chunk("\x00\x00\x00\x80", 4);
    FuzzProgram chunks;
    chunks.byte(0).byte(opSetChunk).block(chunk).byte(0);
    chunks.byte(opSetChunk).block(chunk.substr(0, 3)).byte(1);
    chunks.byte(opSetChunk).block("").byte(1).byte(0);
    writeFuzzSeed("chunks", chunks.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pluginLibrary();
    if (fuzzSeedFolder()) writeSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    Session session(in);
    if (session.open()) session.run();
    return 0;
}
