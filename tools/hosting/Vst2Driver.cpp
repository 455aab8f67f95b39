// Plays the plug-in library through its VST 2.4 entry, as a VST 2.4 host does:
// the entry, the set-up opcodes, one event list and one processReplacing per
// block, the chunk for the state.
#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "HostDriver.h"
#include "vst2/VstRecords.h"

namespace {

class Vst2Driver : public HostDriver {
public:
    ~Vst2Driver() override { close(); }

    bool open(const std::string& libraryPath, double rate, int maxFrames, std::string& error) override {
        // Closing first ends any effect from an earlier open.
        close();
        // Never unmapped: the library's static objects stay reachable after close.
        library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library) {
            error = dlerror();
            return false;
        }
        auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
        if (!entry) {
            error = libraryPath + ": no VSTPluginMain";
            close();
            return false;
        }
        sampleRate = rate;
        blockSize = maxFrames;
        // hostCallback may already be called during the entry, before resvd1 is set; self is then
        // null, and it answers only the version, with 0 for everything else.
        effect = entry(hostCallback);
        if (!effect || effect->magic != kEffectMagic) {
            error = libraryPath + ": VSTPluginMain gave no effect";
            effect = nullptr;
            close();
            return false;
        }
        // Stores the driver in the effect so that hostCallback can find its time, rate and block
        // size.
        effect->resvd1 = reinterpret_cast<VstIntPtr>(this);
        // Set-up runs in host order: open, sample rate, block size, then mains on, which starts
        // processing.
        dispatch(effOpen);
        dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
        dispatch(effSetBlockSize, 0, maxFrames);
        dispatch(effMainsChanged, 0, 1);
        return true;
    }

    void render(const MidiEvent* events, int count, float* left, float* right, int frames) override {
        // The events live in members, so the pointers handed to the effect stay valid until the
        // next render rebuilds them.
        midiEvents.assign(static_cast<size_t>(count), VstMidiEvent{});
        // Room for the list's two leading words plus one pointer per event, never fewer than two:
        // 0 events still reserve two pointers, 5 events reserve five.
        eventList.resize(2 * sizeof(VstIntPtr) + sizeof(VstEvent*) * static_cast<size_t>(count > 2 ? count : 2));
        auto* list = reinterpret_cast<VstEvents*>(eventList.data());
        list->numEvents = count;
        list->reserved = 0;
        VstEvent** pointers = list->events;
        for (int i = 0; i < count; ++i) {
            VstMidiEvent& e = midiEvents[i];
            e.type = kVstMidiType;
            e.byteSize = sizeof e;
            e.deltaFrames = events[i].frameOffset;
            // Status and both data bytes are narrowed to char, as midiData holds them.
            e.midiData[0] = static_cast<char>(events[i].status);
            e.midiData[1] = static_cast<char>(events[i].data1);
            e.midiData[2] = static_cast<char>(events[i].data2);
            pointers[i] = reinterpret_cast<VstEvent*>(&e);
        }
        dispatch(effProcessEvents, 0, 0, list);
        // Refreshed each block before processReplacing, so a time request during processing sees
        // this block's start position and rate.
        time = VstTimeInfo{};
        time.samplePos = static_cast<double>(position);
        time.sampleRate = sampleRate;
        float* outputs[2] = {left, right};
        // Both outputs are written; no inputs are passed.
        effect->processReplacing(effect, nullptr, outputs, frames);
        position += frames;
    }

    // VST 2 has no answer to a rate: the driver asks the effect nothing and
    // takes it as accepted.
    bool changeRate(double rate, std::string&) override {
        // Mains off, rate, then mains on, the order a VST 2 host uses to change the rate.
        dispatch(effMainsChanged, 0, 0);
        sampleRate = rate;
        dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
        dispatch(effMainsChanged, 0, 1);
        return true;
    }

    bool saveState(std::string& data) override {
        void* chunk = nullptr;
        // The chunk memory belongs to the effect and is copied into data right away.
        VstIntPtr size = dispatch(effGetChunk, 0, 0, &chunk);
        // A negative size, or a positive size with no buffer, counts as failure; a size of zero
        // gives empty data.
        if (size < 0 || (size > 0 && !chunk)) return false;
        data.assign(static_cast<const char*>(chunk), static_cast<size_t>(size));
        return true;
    }

    bool loadState(const std::string& data) override {
        // The chunk is handed over through a mutable pointer, so a copy is passed rather than
        // data's own bytes.
        std::vector<char> copy(data.begin(), data.end());
        dispatch(effSetChunk, 0, static_cast<VstIntPtr>(copy.size()), copy.data());
        return true;
    }

    void close() override {
        if (effect) {
            // Processing is stopped with mains off before the effect is closed.
            dispatch(effMainsChanged, 0, 0);
            dispatch(effClose);
            effect = nullptr;
        }
        if (library) {
            dlclose(library);
            library = nullptr;
        }
        position = 0;
    }

private:
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    static VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
        // self is null until open has stored the driver in resvd1.
        auto* self = effect ? reinterpret_cast<Vst2Driver*>(effect->resvd1) : nullptr;
        switch (opcode) {
            case audioMasterVersion: return kVstVersion;
            case audioMasterGetTime: return self ? reinterpret_cast<VstIntPtr>(&self->time) : 0;
            // The rate is returned as an integer, so 44100.5 is answered as 44100.
            case audioMasterGetSampleRate: return self ? static_cast<VstIntPtr>(self->sampleRate) : 0;
            case audioMasterGetBlockSize: return self ? self->blockSize : 0;
            default: return 0;
        }
    }

    void* library = nullptr;
    AEffect* effect = nullptr;
    double sampleRate = 44100.0;
    int blockSize = 512;
    int64_t position = 0;
    // Kept in the driver, since the time request returns its address to the effect.
    VstTimeInfo time{};
    std::vector<VstMidiEvent> midiEvents;
    std::vector<char> eventList;
};

}  // namespace

std::unique_ptr<HostDriver> makeVst2Driver() { return std::make_unique<Vst2Driver>(); }
