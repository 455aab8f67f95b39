// Feeds the wrapper what a careless host may hand it: event lists of any
// kind, speaker arrangements whose counts disagree with their types, pin
// indices, block sizes, chunks and texts. Every record is honest about its
// own size; its contents are arbitrary.
#include <cstring>
#include <vector>

#include "FakeToolkit.h"
#include "FuzzSeeds.h"
#include "ScriptedHost.h"
#include "vst2/VST2WrapperEffect.h"

namespace {

// Reads the fuzz bytes strictly in order; once they run out every reader gets zeros, so a short
// input still drives each step to completion.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool empty() const { return offset >= size; }
    uint8_t byte() { return offset < size ? data[offset++] : 0; }
    int8_t signedByte() { return static_cast<int8_t>(byte()); }
    // Big-endian: bytes 0, 0, 1, 2 give 258; with only 0x05 left the missing bytes read as zero,
    // giving 0x05000000.
    int32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w = (w << 8) | byte();
        return static_cast<int32_t>(w);
    }
    std::vector<uint8_t> bytes(size_t n) {
        // Clamps the request to what remains, so near the end the vector is shorter than asked, or
        // empty.
        n = std::min(n, size - std::min(offset, size));
        std::vector<uint8_t> out(data + offset, data + offset + n);
        offset += n;
        return out;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t offset = 0;
};

// Holds the toolkit between its creation in the harness and the factory's call to takePending.
FakeToolkit*& pending() {
    static FakeToolkit* toolkit = nullptr;
    return toolkit;
}

// Clears the slot as it hands the toolkit over, so a second call yields nullptr.
PluginInterface* takePending() {
    PluginInterface* toolkit = pending();
    pending() = nullptr;
    return toolkit;
}

// An 8-byte header plus 112 bytes per channel. The signed remainders keep their sign, so a byte of
// -5 leaves channels at -5 and the block at just 8 bytes while its header still claims -5. With
// channels 3 it is 344 bytes.
std::vector<char> arrangementBlock(Input& in) {
    int32_t type = in.signedByte() % 32;
    int32_t channels = in.signedByte() % 12;
    std::vector<char> block(8 + 112 * static_cast<size_t>(std::max(channels, 0)));
    std::vector<uint8_t> fill = in.bytes(block.size());
    // Any part the input cannot fill stays zero; the header is written afterwards so the fill
    // cannot replace the claimed type and count.
    if (!fill.empty()) std::memcpy(block.data(), fill.data(), fill.size());
    std::memcpy(block.data(), &type, 4);
    std::memcpy(block.data() + 4, &channels, 4);
    return block;
}

void sendEvents(Input& in, AEffect* e) {
    // Up to 7 events. Each slot's storage lives in these vectors until the dispatch returns, and
    // the list keeps room for at least two pointers.
    int count = in.byte() % 8;
    std::vector<VstMidiEvent> midi(static_cast<size_t>(count));
    std::vector<VstMidiSysexEvent> sysex(static_cast<size_t>(count));
    std::vector<std::vector<uint8_t>> dumps(static_cast<size_t>(count));
    std::vector<char> list(16 + 8 * static_cast<size_t>(std::max(count, 2)));
    auto* events = reinterpret_cast<VstEvents*>(list.data());
    events->numEvents = count;
    VstEvent** entries = events->events;  // the list runs past the two declared entries
    for (int i = 0; i < count; ++i) {
        uint8_t kind = in.byte();
        VstEvent* event = nullptr;
        // kind % 4 picks a sysex record (3), a null entry (2), a MIDI record (0), or a record
        // whose type is an arbitrary signed byte (1).
        if (kind % 4 == 3) {
            dumps[i] = in.bytes(in.byte());
            VstMidiSysexEvent& s = sysex[i];
            s.type = kVstSysExType;
            s.deltaFrames = in.word();
            s.dumpBytes = static_cast<VstInt32>(dumps[i].size());
            s.sysexDump = reinterpret_cast<char*>(dumps[i].data());
            event = reinterpret_cast<VstEvent*>(&s);
        } else if (kind % 4 != 2) {
            VstMidiEvent& m = midi[i];
            m.type = kind % 4 == 0 ? kVstMidiType : in.signedByte();
            if (m.type == kVstSysExType) m.type = kVstTriggerType;  // a sysex record is larger
            m.deltaFrames = in.word();
            for (char& b : m.midiData) b = static_cast<char>(in.byte());
            event = reinterpret_cast<VstEvent*>(&m);
        }
        entries[i] = event;
    }
    e->dispatcher(e, effProcessEvents, 0, 0, events, 0);
}

void render(Input& in, AEffect* e, bool accumulate) {
    // 0 to 765 frames, buffers sized to whatever channel counts the effect reports, clamped at
    // zero.
    int frames = in.byte() * 3;
    std::vector<std::vector<float>> inputs(std::max(e->numInputs, 0), std::vector<float>(frames));
    std::vector<std::vector<float>> outputs(std::max(e->numOutputs, 0), std::vector<float>(frames));
    std::vector<float*> in_ptrs, out_ptrs;
    for (auto& b : inputs) in_ptrs.push_back(b.data());
    for (auto& b : outputs) out_ptrs.push_back(b.data());
    // One extra null pointer follows each array.
    in_ptrs.push_back(nullptr);
    out_ptrs.push_back(nullptr);
    (accumulate ? e->process : e->processReplacing)(e, in_ptrs.data(), out_ptrs.data(), frames);
}

// A stereo instrument with time info: switched on, two notes, a block, the
// chunk out and in, a canDo text.
void writeSeeds() {
    const std::vector<uint8_t> session = {
        1, 0, 0, 0, 0, 0, 0, 4, 2,   // time given at 0, tempo valid and playing
        0, 2,                        // no inputs, two outputs
        0, 0, 0, 0, 0, 0, 0, 3, 1,   // no input mask, stereo output, one bus
        7, 1,                        // on
        0, 2, 0, 0, 0, 0, 0, 0x90, 60, 100, 0, 0, 0, 0, 0, 10, 0x90, 64, 90, 0,
        3, 100, 0,                   // 300 frames
        6,                           // the chunk out and back
        8, 19, 'r', 'e', 'c', 'e', 'i', 'v', 'e', 'V', 's', 't', 'M', 'i', 'd', 'i', 'E', 'v', 'e', 'n', 't',
    };
    writeFuzzSeed("session", session);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Seeds are written only when fuzzSeedFolder reports a folder.
    if (fuzzSeedFolder()) writeSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    ScriptedHost host;
    host.giveTime = in.byte() & 1;
    // The signed word times 1e9 lets the host's sample position reach enormous values of either
    // sign.
    host.time.samplePos = static_cast<double>(in.word()) * 1e9;
    host.time.flags = in.word();

    auto* toolkit = new FakeToolkit();
    toolkit->inputs = in.byte() % 4;
    toolkit->outputs = in.byte() % 9;
    toolkit->inputMask = in.word();
    toolkit->outputMask = in.word();
    // A signed byte, so the bus count the fake accepts may be negative.
    toolkit->outputBuses = in.signedByte();
    toolkit->parameters = {{"Brightness", 0.5f, "bright"}, {"Tone", 0.25f, "tone"}};
    pending() = toolkit;
    // The factory obtains the toolkit through takePending.
    AEffect* e = VST2WrapperEffect::createEffect(ScriptedHost::callback, takePending);
    if (!e) return 0;

    int steps = 0;
    // ++steps < 64 allows at most 63 steps per input.
    while (!in.empty() && ++steps < 64) {
        switch (in.byte() % 10) {
            case 0: sendEvents(in, e); break;
            case 1: {
                std::vector<char> input = arrangementBlock(in);
                std::vector<char> output = arrangementBlock(in);
                VstSpeakerArrangement* ownIn = nullptr;
                VstSpeakerArrangement* ownOut = nullptr;
                // Fetches the effect's own arrangement blocks so the next dispatch can hand them
                // back.
                e->dispatcher(e, effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&ownIn), &ownOut, 0);
                // Sometimes the host hands back the blocks the wrapper gave it.
                uint8_t own = in.byte();
                // Bits 0 and 1 choose independently for input and output.
                void* inPtr = own & 1 ? static_cast<void*>(ownIn) : input.data();
                void* outPtr = own & 2 ? static_cast<void*>(ownOut) : output.data();
                e->dispatcher(e, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(inPtr), outPtr, 0);
                break;
            }
            case 2: {
                VstPinProperties pin{};
                e->dispatcher(e, in.byte() & 1 ? effGetInputProperties : effGetOutputProperties, in.signedByte(), 0,
                              &pin, 0);
                break;
            }
            case 3: render(in, e, in.byte() & 1); break;
            // Truncated to 16 bits, so block sizes from -32768 to 32767, zero included.
            case 4: e->dispatcher(e, effSetBlockSize, 0, static_cast<int16_t>(in.word()), nullptr, 0); break;
            case 5: {
                std::vector<uint8_t> chunk = in.bytes(in.byte());
                // Either the true size or a negated byte, 0 down to -255, claimed for the same
                // bytes.
                VstIntPtr claimed = in.byte() & 1 ? static_cast<VstIntPtr>(chunk.size()) : -in.byte();
                e->dispatcher(e, effSetChunk, 0, claimed, chunk.empty() ? nullptr : chunk.data(), 0);
                // Stops the fake's record of loaded chunks from growing across steps.
                toolkit->loadedStates.clear();
                break;
            }
            case 6: {
                void* chunk = nullptr;
                if (e->dispatcher(e, effGetChunk, 0, 0, &chunk, 0) > 0)
                    e->dispatcher(e, effSetChunk, 0, 4, chunk, 0);
                break;
            }
            case 7: e->dispatcher(e, effMainsChanged, 0, in.byte() & 1, nullptr, 0); break;
            case 8: {
                std::vector<uint8_t> text = in.bytes(in.byte() % 32);
                text.push_back(0);
                e->dispatcher(e, effCanDo, 0, 0, text.data(), 0);
                break;
            }
            case 9: {
                char text[256];
                // -128 to 127, while only indices 0 and 1 name a parameter.
                int32_t index = in.signedByte();
                e->setParameter(e, index, 0.5f);
                e->getParameter(e, index);
                e->dispatcher(e, effGetParamName, index, 0, text, 0);
                e->dispatcher(e, effGetParamDisplay, index, 0, text, 0);
                break;
            }
        }
        // Cleared after each step so the fake's records stay bounded over the run.
        toolkit->events.clear();
        toolkit->positions.clear();
    }
    e->dispatcher(e, effClose, 0, 0, nullptr, 0);
    return 0;
}
