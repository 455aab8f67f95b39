// Pitch checks for rendered audio.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// The frequency of the strongest component within expected x (1 +- spread),
// by a Hann-windowed DFT scanned in 0.02% steps.
inline double strongestFrequencyNear(const std::vector<float>& signal, size_t from, size_t count, double rate,
                                     double expected, double spread)
{
    std::vector<double> windowed(count);
    for (size_t i = 0; i < count; ++i)
        windowed[i] = signal[from + i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(count - 1)));
    double best = 0, bestPower = -1;
    for (double f = expected * (1 - spread); f <= expected * (1 + spread); f *= 1.0002) {
        // The basis turns by a fixed rotation per sample.
        const double w = 2 * M_PI * f / rate, stepRe = std::cos(w), stepIm = std::sin(w);
        double re = 0, im = 0, zRe = 1, zIm = 0;
        for (size_t i = 0; i < count; ++i) {
            re += windowed[i] * zRe;
            im += windowed[i] * zIm;
            const double t = zRe * stepRe - zIm * stepIm;
            zIm = zRe * stepIm + zIm * stepRe;
            zRe = t;
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    return best;
}
