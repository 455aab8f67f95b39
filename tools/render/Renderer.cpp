/*
 * Renders a time-sorted list of MIDI messages into a stereo float buffer and saves such a buffer
 * as a WAV file. renderMidi sizes both channels up front, then walks them in blocks of
 * options.blockFrames, passing each block's events and pointers into the output so the driver
 * writes in place; one cursor into events carries over from block to block. writeWavFile
 * interleaves the channels and writes them with libsndfile.
 */
#include "Renderer.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMaxEventsPerBlock = 2048;
}

RenderResult renderMidi(HostDriver& driver, const std::vector<TimedMidi>& events, const RenderOptions& options,
                        const std::function<void(double)>& progress)
{
    // Through the last event's frame, then the tail.
    const int64_t lastFrame = events.empty() ? -1 : std::max<int64_t>(0, std::llround(events.back().seconds * options.rate));
    // Example: last event at 1.0 s, rate 44100, tail 2 s gives 44100 + 1 + 88200 = 132301 frames;
    // with no events only the tail is rendered.
    const int64_t total = lastFrame + 1 + int64_t(std::ceil(options.tailSeconds * options.rate));
    RenderResult out;
    out.left.assign(size_t(total), 0.0f);
    out.right.assign(size_t(total), 0.0f);

    std::vector<MidiEvent> block;
    block.reserve(kMaxEventsPerBlock);
    size_t next = 0;
    int64_t reported = 0;
    for (int64_t start = 0; start < total; start += options.blockFrames) {
        const int frames = int(std::min<int64_t>(options.blockFrames, total - start));
        block.clear();
        while (next < events.size() && block.size() < size_t(kMaxEventsPerBlock)) {
            const int64_t at = std::max<int64_t>(0, std::llround(events[next].seconds * options.rate));
            // The first event past this block stops the scan, so events must be sorted by time.
            if (at >= start + frames) break;
            MidiEvent e{};
            // An event held back by the per-block cap has a frame before start; clamping puts it
            // at offset 0 of the block it goes into.
            e.frameOffset = int32_t(std::max<int64_t>(0, at - start));
            e.status = events[next].status;
            e.data1 = events[next].data1;
            e.data2 = events[next].data2;
            block.push_back(e);
            ++next;
        }
        driver.render(block.data(), int(block.size()), out.left.data() + start, out.right.data() + start, frames);
        // Reports about every 5% of the frames; when total is under 20 the threshold is 0 and
        // every block reports.
        if (progress && start + frames - reported >= total / 20) {
            reported = start + frames;
            progress(double(reported) / double(total));
        }
    }
    return out;
}

bool writeWavFile(const std::string& path, const RenderResult& audio, int rate, std::string& error)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        // With a null handle sf_strerror reports why the last open failed.
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    std::vector<float> interleaved(2 * audio.left.size());
    for (size_t i = 0; i < audio.left.size(); ++i) {
        interleaved[2 * i] = audio.left[i];
        interleaved[2 * i + 1] = audio.right[i];
    }
    const sf_count_t written = sf_writef_float(file, interleaved.data(), sf_count_t(audio.left.size()));
    const bool ok = written == sf_count_t(audio.left.size());
    if (!ok) error = path + ": " + sf_strerror(file);
    sf_close(file);
    return ok;
}
