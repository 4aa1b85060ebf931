#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel
{

/** Synthesises the voices of an analogue drum machine as finished mono samples: swept sines
    with a click for the bass drums, tuned oscillators with filtered noise for snare, toms and
    congas, six detuned square waves through band filters for the hi-hats and the cymbal, two
    squares for the cowbell, resonant pings for rim shot and clave, noise bursts for clap and
    maracas. Every voice is rendered from fixed seeds, so the same voice gives the same samples
    on every run. */
class AnalogueDrumSynth
{
public:
    enum class Voice
    {
        bassDrumLong,
        bassDrumShort,
        snare,
        rimShot,
        clap,
        closedHiHat,
        openHiHat,
        lowTom,
        midTom,
        highTom,
        cymbal,
        cowbell,
        highConga,
        lowConga,
        maracas,
        clave
    };
    static constexpr int numVoices = 16;

    /** The peak of every finished sample: -3 dBFS, leaving headroom for pads played together. */
    static constexpr float peakLevel = 0.7079458f;
    /** Length of the raised-cosine fades at both ends of a sample. */
    static constexpr double fadeInSeconds = 0.0005;
    static constexpr double fadeOutSeconds = 0.02;

    explicit AnalogueDrumSynth (double sampleRate);

    /** One channel, faded in and out, peak-normalised to peakLevel. */
    juce::AudioBuffer<float> render (Voice voice) const;

    double getSampleRate() const noexcept { return sampleRate; }

private:
    juce::AudioBuffer<float> bassDrum (double baseHz, double sweepHz, double sweepSeconds, double decaySeconds,
                                       double seconds) const;
    juce::AudioBuffer<float> snare() const;
    juce::AudioBuffer<float> rimShot() const;
    juce::AudioBuffer<float> clap() const;
    juce::AudioBuffer<float> hiHat (double decaySeconds, double seconds, int seed) const;
    juce::AudioBuffer<float> cymbal() const;
    juce::AudioBuffer<float> tom (double baseHz, double decaySeconds, double seconds, int seed) const;
    juce::AudioBuffer<float> conga (double baseHz, double decaySeconds, double seconds, int seed) const;
    juce::AudioBuffer<float> cowbell() const;
    juce::AudioBuffer<float> clave() const;
    juce::AudioBuffer<float> maracas() const;

    juce::AudioBuffer<float> silence (double seconds) const;
    void finish (juce::AudioBuffer<float>& buffer) const;

    double sampleRate;
};

} // namespace korvel
