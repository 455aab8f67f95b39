#include "SampleModule.h"

#include <cstring>
#include <new>
#include <vector>

#include "ResourceFile.h"
#include "VoiceEngine.h"

namespace {

constexpr uint32_t kBaseStep = 0x1000000u;          // 1.0 in 8.24
constexpr uint32_t kBaseAmplitude = 0x80000000u;    // 0.5
constexpr uint32_t kReleaseDecay = 0xFFF5BC3Fu;     // 60 dB in one second at 44100 Hz
constexpr uint8_t kRecordMulaw = 1;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Reads records until the entry ends, a header is cut short or a record is
// bad; a bad record (frames beyond the entry, a loop longer than the record,
// more records than descriptors) ends the module at the last good one.
void readSampleRecords(VoiceEngine* engine, ofsfile_t& samples, int16_t* memory, int64_t memoryFrames)
{
    std::vector<uint8_t> buffer;
    int64_t written = 0;
    for (int n = 0; n < kDescriptorCount; ++n) {
        if (samples.eof()) return;
        const int type = samples.getc();
        if (type == -1) return;
        uint8_t field[4];
        if (samples.read(field, 4, 1) != 1) return;
        const uint32_t frameCount = le32(field);
        if (samples.read(field, 4, 1) != 1) return;
        const uint32_t loopLength = le32(field);

        const int bytesPerFrame = type == kRecordMulaw ? 2 : 4;
        const int64_t bytes = int64_t(frameCount) * bytesPerFrame;
        if (bytes > int64_t(samples.size() - samples.tell()) || loopLength > frameCount) return;
        if (written + int64_t(frameCount) + 1 > memoryFrames) return;
        buffer.resize(size_t(bytes));
        if (bytes > 0 && samples.read(buffer.data(), bytesPerFrame, int(frameCount)) != int(frameCount)) return;

        int16_t* frames = memory + 2 * written;
        SampleDescriptor& d = engine->descriptors[n];
        d.frames = frames;
        d.frameCount = frameCount;
        d.loopLength = loopLength;
        d.step = kBaseStep;
        d.amplitude = kBaseAmplitude;
        d.heldDecay = kNoDecay;
        d.releaseDecay = kReleaseDecay;

        if (type == kRecordMulaw) {
            for (size_t i = 0; i < size_t(bytes); ++i) frames[i] = mulawExpand(buffer[i]);
        } else {
            for (size_t i = 0; i < size_t(bytes) / 2; ++i)
                frames[i] = int16_t(uint16_t(buffer[2 * i] | buffer[2 * i + 1] << 8));
        }
        // The guard frame lets interpolation read one frame past the last: the
        // loop start for a looped record, silence otherwise.
        int16_t* guard = frames + 2 * size_t(frameCount);
        if (loopLength > 0) {
            guard[0] = frames[2 * size_t(frameCount - loopLength)];
            guard[1] = frames[2 * size_t(frameCount - loopLength) + 1];
        } else {
            guard[0] = guard[1] = 0;
        }
        written += int64_t(frameCount) + 1;
    }
}

}  // namespace

int16_t mulawExpand(uint8_t code)
{
    static const int16_t bias[8] = {0, 132, 396, 924, 1980, 4092, 8316, 16764};
    const uint8_t u = uint8_t(~code);
    const int exponent = (u >> 4) & 7;
    const int magnitude = bias[exponent] + ((u & 15) << (exponent + 3));
    return int16_t((u & 0x80) ? -magnitude : magnitude);
}

int loadModule(VoiceEngine* engine, const char* path)
{
    if (!engine || !path) return 0;
    res_t container(path, 0);
    clearVoiceEngine(engine);
    // The descriptors of an earlier load point into the sample memory just
    // freed; a load that fails or reads fewer records must not leave them.
    std::memset(engine->descriptors, 0, sizeof engine->descriptors);

    uint32_t offset = 0, size = 0;
    if (!container.findEntry("inst", &offset, &size)) return 0;
    {
        ofsfile_t inst(path, size, offset);
        if (!inst.isOpen()) return 0;
        inst.read(engine->layers, int(sizeof(KeyLayer)), kLayerCount);
    }

    if (!container.findEntry("samples", &offset, &size)) return 0;
    ofsfile_t samples(path, size, offset);
    if (!samples.isOpen()) return 0;
    // Two frames' worth of int16 per stored byte covers every record's
    // expanded frames plus its guard frame, with room to spare; zeroed so
    // that interpolation past a guard frame reads silence.
    const int64_t memoryFrames = int64_t(samples.size()) + 1;
    engine->sampleMemory = new (std::nothrow) int16_t[size_t(2 * memoryFrames)]();
    if (!engine->sampleMemory) return 0;
    readSampleRecords(engine, samples, engine->sampleMemory, memoryFrames);

    engine->layerTable = engine->layers;
    return 1;
}
