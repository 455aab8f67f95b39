// zelvane-render: plays a Standard MIDI File through the plug-in and writes
// the result as a stereo WAV file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Renderer.h"

namespace {

// Prints the options and returns 2, the exit status for bad arguments; failures while running
// return 1.
int usage(const char* program)
{
    fprintf(stderr,
            "usage: %s [--rate HZ] [--block FRAMES] [--interface NAME] [--plugin PATH] INPUT.mid OUTPUT.wav\n"
            "  --rate HZ          sample rate, 8000 to 384000 (default 44100)\n"
            "  --block FRAMES     host block size, 1 to 8192 (default 512)\n"
            "  --interface NAME   direct (default), or another driver the build has\n"
            "  --plugin PATH      plug-in library (default: the one this build made)\n",
            program);
    return 2;
}

// Accepts only when strtod consumed the whole text and the value lies in [low, high] inclusive;
// empty text, "44100Hz" and NaN all fail.
bool parseNumber(const char* text, double low, double high, double& value)
{
    char* end = nullptr;
    value = strtod(text, &end);
    return end != text && *end == 0 && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv)
{
    RenderOptions options;
    std::string interfaceName = "direct", pluginPath = ZELVANE_PLUGIN_PATH, input, output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given as the last argument has no value, so it falls through to the dash test
        // below and prints usage.
        const bool hasValue = i + 1 < argc;
        double value = 0;
        if (arg == "--rate" && hasValue) {
            if (!parseNumber(argv[++i], 8000, 384000, value)) return usage(argv[0]);
            options.rate = value;
        } else if (arg == "--block" && hasValue) {
            // Rejects fractional sizes: "512.5" parses but differs from int(512.5).
            if (!parseNumber(argv[++i], 1, 8192, value) || value != int(value)) return usage(argv[0]);
            options.blockFrames = int(value);
        } else if (arg == "--interface" && hasValue) {
            interfaceName = argv[++i];
        } else if (arg == "--plugin" && hasValue) {
            pluginPath = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage(argv[0]);
        } else if (input.empty()) {
            input = arg;
        } else if (output.empty()) {
            output = arg;
        } else {
            return usage(argv[0]);
        }
    }
    if (input.empty() || output.empty()) return usage(argv[0]);

    std::string error;
    std::vector<TimedMidi> events;
    // The MIDI file is read before any driver is made, so a bad input fails without loading the
    // plug-in.
    if (!readMidiFile(input, events, error)) {
        fprintf(stderr, "zelvane-render: %s\n", error.c_str());
        return 1;
    }
    auto driver = makeHostDriver(interfaceName);
    if (!driver) {
        fprintf(stderr, "zelvane-render: no interface named \"%s\"\n", interfaceName.c_str());
        return 1;
    }
    if (!driver->open(pluginPath, options.rate, options.blockFrames, error)) {
        fprintf(stderr, "zelvane-render: %s\n", error.c_str());
        return 1;
    }

    // Estimated from the last event's time plus the tail, without the frame rounding renderMidi
    // applies; it sets both the progress cutoff and the real-time factor.
    const double audioSeconds = (events.empty() ? 0.0 : events.back().seconds) + options.tailSeconds;
    const bool showProgress = audioSeconds > 30.0;
    // Only renderMidi is timed; reading, opening and writing are not.
    const auto started = std::chrono::steady_clock::now();
    RenderResult audio = renderMidi(*driver, events, options, [&](double done) {
        if (showProgress) fprintf(stderr, "\rrendering %3d%%", int(done * 100 + 0.5));
    });
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (showProgress) fprintf(stderr, "\n");
    // The driver is closed before the file is written, since audio already holds every frame.
    driver->close();

    // The rate is truncated for the WAV header, so 44100.5 is written as 44100.
    if (!writeWavFile(output, audio, int(options.rate), error)) {
        fprintf(stderr, "zelvane-render: %s\n", error.c_str());
        return 1;
    }
    printf("%s: %.1f s of stereo audio at %g Hz, rendered in %.3f s (%.0fx real time)\n", output.c_str(),
           double(audio.left.size()) / options.rate, options.rate, took, took > 0 ? audioSeconds / took : 0.0);
    return 0;
}
