#pragma once

#include <cmath>
#include <complex>

namespace korvel::test
{

/** Writes a unit sine of the given frequency. */
inline void writeSine (float* samples, int count, double frequency, double sampleRate, int phaseOffset = 0)
{
    const auto w = 2.0 * M_PI * frequency / sampleRate;
    for (int i = 0; i < count; ++i)
        samples[i] = (float) std::sin (w * (i + phaseOffset));
}

/** Amplitude of the component at `frequency` in a steady signal, by projection onto a
    complex exponential; exact when the span holds whole periods. */
inline double amplitudeAt (const float* samples, int count, double frequency, double sampleRate)
{
    const auto w = 2.0 * M_PI * frequency / sampleRate;
    std::complex<double> sum;
    for (int i = 0; i < count; ++i)
        sum += (double) samples[i] * std::polar (1.0, -w * i);
    return 2.0 * std::abs (sum) / count;
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

} // namespace korvel::test
