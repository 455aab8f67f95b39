// Rendering and MIDI. The host pulls one output bus at a time; the first pull
// of a cycle renders every bus into the unit's own channel buffers and each
// pull copies its bus out of them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

#include "AUWrapper.h"
#include "toolkit/MidiMessages.h"

namespace {

// Host times are doubles; one that is not finite or beyond what the
// instrument can count from gives -1, which leaves its own position running.
int64_t samplePosition(Float64 time) {
    constexpr Float64 kLimit = 4611686018427387904.0;  // 2^62
    return std::isfinite(time) && std::fabs(time) < kLimit ? int64_t(time) : -1;
}

}  // namespace

OSStatus AUWrapper::RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 bus,
                              UInt32 frames) {
    AUOutputElement* output = bus < std::size(busRendered) ? GetOutput(bus) : nullptr;
    if (!output) throw OSStatus(kAudioUnitErr_InvalidElement);
    if (frames > preparedFrames) return kAudioUnitErr_TooManyFramesToProcess;

    hostSamplePosition = samplePosition(timeStamp.mSampleTime);

    if (!busRendered[bus]) {
        const HostCallbackInfo& host = GetHostCallbackInfo();
        if (host.beatAndTempoProc) {
            Float64 tempo = 0.0;
            if (host.beatAndTempoProc(host.hostUserData, nullptr, &tempo) == noErr) plugin->setTempo(tempo);
        }
        if (host.transportStateProc) {
            Boolean playing = true, changed = false, cycling = false;
            Float64 sampleInTimeLine = 0.0, cycleStart = 0.0, cycleEnd = 0.0;
            if (host.transportStateProc(host.hostUserData, &playing, &changed, &sampleInTimeLine, &cycling,
                                        &cycleStart, &cycleEnd) == noErr) {
                plugin->setPlaying(playing);
                hostSamplePosition = samplePosition(sampleInTimeLine);
            }
        }

        HandOverStagedMidi();

        float* channels[256];
        const int outputs = std::clamp(plugin->getOutputs(), 0, int(std::size(channels)));
        const int buffered = std::min(outputs, int(busBuffers.size()));
        for (int i = 0; i < buffered; ++i) channels[i] = busBuffers[size_t(i)].data();
        for (int i = buffered; i < outputs; ++i) channels[i] = nullptr;
        plugin->process(hostSamplePosition, channels, channels, 1, int(frames));

        CheckLatency();
        const UInt32 buses = std::min<UInt32>(Outputs().GetNumberOfElements(), UInt32(std::size(busRendered)));
        std::fill(busRendered, busRendered + buses, true);
    }

    AudioBufferList* list = output->GetBufferList();
    if (!list) throw OSStatus(-1);
    const UInt32 n = list->mNumberBuffers;
    for (UInt32 j = 0; j < n; ++j) {
        const size_t source = size_t(bus) * n + j;
        const UInt32 target = j < 8 ? UInt32(outputChannelOrder[j]) : j;
        if (target >= n || !list->mBuffers[target].mData) continue;
        if (source < busBuffers.size())
            std::memcpy(list->mBuffers[target].mData, busBuffers[source].data(), frames * sizeof(float));
        else
            std::memset(list->mBuffers[target].mData, 0, frames * sizeof(float));
    }

    busRendered[bus] = false;
    ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}

void AUWrapper::HandOverStagedMidi() {
    if (releaseRequested.exchange(false)) heldNotes.releaseAll();
    heldNotes.sendCatchUp(*plugin);
    // A thread delivering MIDI holds the gate for one message at a time; what
    // it delivers while the gate is taken waits for the next cycle.
    if (midiGate.test_and_set(std::memory_order_acquire)) return;
    DrainMidi(false);
    midiGate.clear(std::memory_order_release);
}

// Under midiGate: everything staged, then everything digested, to the
// instrument or, while no cycle renders, to the held-note bookkeeping.
void AUWrapper::DrainMidi(bool paused) {
    MidiEvent events[128];
    auto hand = [&](int n) {
        for (int i = 0; i < n; ++i) {
            if (paused)
                heldNotes.paused(events[i]);
            else
                heldNotes.sent(events[i]);
        }
        if (!paused) plugin->sendMidiEvents(events, n);
    };
    for (int n; (n = stagedMidi.pop(events, int(std::size(events)))) > 0;) hand(n);
    for (int n; (n = overflowMidi.take(events, int(std::size(events)))) > 0;) hand(n);
    overflowHoldsNotes = false;
}

// MIDI may arrive on any thread while another renders, and the instrument's
// queue is not locked: events wait in the unit's own queue and are handed
// over on the render thread at the start of the next cycle.
OSStatus AUWrapper::HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 startFrame) {
    if (!plugin->wantsMidi()) return noErr;
    MidiEvent event;
    std::memset(&event, 0, sizeof event);
    event.frameOffset = int32_t(startFrame);
    event.status = UInt8(status | channel);
    event.data1 = data1;
    event.data2 = data2;
    // Notes keep the last quarter of the staging queue for themselves. Once
    // something waits in the digest, what follows of its kind waits there
    // too, so that an older message never acts after a newer one.
    const bool notes = midi::actsOnNotes(event);
    while (midiGate.test_and_set(std::memory_order_acquire)) _mm_pause();
    const bool behind = notes ? overflowHoldsNotes : !overflowMidi.empty();
    if (behind || !stagedMidi.push(event, notes ? MidiStaging::kCapacity : MidiStaging::kCapacity * 3 / 4)) {
        overflowMidi.add(event);
        if (notes) overflowHoldsNotes = true;
    }
    midiGate.clear(std::memory_order_release);
    return noErr;
}

OSStatus AUWrapper::HandleSysEx(const UInt8* data, UInt32 length) {
    plugin->sendSysex(-1, data, int(length));
    return noErr;
}
