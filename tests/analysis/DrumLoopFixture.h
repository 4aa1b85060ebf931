#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace korvel::test
{

/** Kinds of synthesised drum hit. */
enum class Hit
{
    kick,  // a 60 Hz sine falling from 150 Hz, with a short click of noise
    snare, // a 200 Hz sine under a longer noise burst
    hat    // a short noise burst
};

/** Adds one hit starting exactly at frame `at` of a channel. */
inline void addHit (juce::AudioBuffer<float>& buffer, int channel, int at, double rate, Hit kind, float gain,
                    juce::Random& random)
{
    const auto noiseDecay = kind == Hit::kick ? 0.004 : kind == Hit::snare ? 0.05 : 0.015;
    const auto toneDecay = kind == Hit::kick ? 0.09 : 0.04;
    const auto toneGain = kind == Hit::hat ? 0.0 : kind == Hit::kick ? 0.8 : 0.4;
    const auto noiseGain = kind == Hit::kick ? 0.4 : 0.7;
    const auto end = juce::jmin (buffer.getNumSamples(), at + (int) (0.5 * rate));
    auto* data = buffer.getWritePointer (channel);
    double phase = 0.0;

    for (int i = at; i < end; ++i)
    {
        const auto t = (i - at) / rate;
        const auto hz = kind == Hit::kick ? 60.0 + 90.0 * std::exp (-t / 0.03) : 200.0;
        phase += juce::MathConstants<double>::twoPi * hz / rate;
        const auto noise = random.nextFloat() * 2.0f - 1.0f;
        data[i] += gain
                   * (float) (toneGain * std::sin (phase) * std::exp (-t / toneDecay)
                              + noiseGain * noise * std::exp (-t / noiseDecay));
    }
}

/** Hits at the given times (seconds), cycling through kick, hat, snare, hat. */
inline juce::AudioBuffer<float> makeDrumTrain (double seconds, double rate, const std::vector<double>& hitTimes,
                                               int seed = 1)
{
    juce::AudioBuffer<float> buffer (1, (int) std::lround (seconds * rate));
    buffer.clear();
    juce::Random random (seed);
    const Hit pattern[] = { Hit::kick, Hit::hat, Hit::snare, Hit::hat };
    for (size_t i = 0; i < hitTimes.size(); ++i)
        addHit (buffer, 0, (int) std::lround (hitTimes[i] * rate), rate, pattern[i % 4],
                pattern[i % 4] == Hit::hat ? 0.5f : 0.8f, random);
    return buffer;
}

/** Hit times every `step` seconds from `first` up to (not including) `until`. */
inline std::vector<double> evenHits (double first, double step, double until)
{
    std::vector<double> times;
    for (auto t = first; t < until - 1.0e-9; t += step)
        times.push_back (t);
    return times;
}

} // namespace korvel::test
