/*
 * Computes drum sounds as mono buffers from sines, filtered noise and square waves, without any
 * recorded material. render() picks a recipe and its tuning; the recipe starts from silence(),
 * mixes its sources in and shapes them, and finish() then fades and levels the result. The add
 * helpers sum into the buffer, so layers stack, whereas applyFilters and applyEnvelope rewrite
 * everything already in it, which makes their place in a recipe matter. Noise and starting phases
 * come from fixed seeds, so a voice renders the same each time at a given sample rate.
 */
#include "factory-kit/AnalogueDrumSynth.h"

#include <cmath>
#include <initializer_list>

namespace korvel
{

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double halfPi = juce::MathConstants<double>::halfPi;

/** The square-wave frequencies of the metallic voices. None is in a simple ratio to another,
    which is what makes their sum sound like metal rather than like a chord. */
constexpr double metalHz[] = { 205.3, 304.4, 369.6, 522.7, 540.0, 800.0 };
// The array's length reaches addSquares as a template argument, so adding a frequency also
// rescales the sum.
constexpr double cowbellHz[] = { 540.0, 800.0 };

// tau is the time in seconds to fall to 1/e, about 37%; a fall of 60 dB takes about 6.9 tau.
double decay (double t, double tau) { return std::exp (-t / tau); }

/** A sine whose frequency falls from baseHz + sweepHz towards baseHz, under an exponential
    decay. With no sweep it is the ring of a resonant filter struck by an impulse. */
void addSweptSine (float* out, int frames, double sampleRate, double baseHz, double sweepHz, double sweepTau,
                   double decayTau, double gain)
{
    // The phase is accumulated sample by sample because the frequency changes; the sine of
    // frequency times elapsed time would give the wrong pitch during a sweep.
    double phase = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        const auto t = i / sampleRate;
        out[i] += (float) (gain * std::sin (phase) * decay (t, decayTau));
        // For the long bass drum the frequency starts at 49 + 110 = 159 Hz and is down to about
        // 89.5 Hz after 18 ms, one sweepTau.
        phase += twoPi * (baseHz + sweepHz * decay (t, sweepTau)) / sampleRate;
        // One subtraction is enough as long as the frequency stays below the sample rate.
        if (phase >= twoPi)
            phase -= twoPi;
    }
}

void addPing (float* out, int frames, double sampleRate, double hz, double decayTau, double gain)
{
    // With a sweep of 0 Hz the sweepTau has no effect, but it must not be zero, since decay()
    // divides by it.
    addSweptSine (out, frames, sampleRate, hz, 0.0, 1.0, decayTau, gain);
}

void applyFilters (float* samples, int frames, std::initializer_list<juce::IIRCoefficients> chain)
{
    for (auto& coefficients : chain)
    {
        // A new filter for each stage starts with cleared state, so nothing carries over from
        // another voice. The stages run in series, in list order.
        juce::IIRFilter filter;
        filter.setCoefficients (coefficients);
        filter.processSamples (samples, frames);
    }
}

template <typename Envelope>
void applyEnvelope (float* samples, int frames, double sampleRate, Envelope envelope)
{
    for (int i = 0; i < frames; ++i)
        samples[i] *= (float) envelope (i / sampleRate);
}

/** White noise from a fixed seed, through a filter chain, under an envelope. */
template <typename Envelope>
void addNoise (float* out, int frames, double sampleRate, int seed, std::initializer_list<juce::IIRCoefficients> chain,
               Envelope envelope, double gain)
{
    // nextFloat() gives 0 up to but not including 1, which is mapped to the range from -1 to 1.
    juce::Random random (seed);
    juce::HeapBlock<float> noise ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        noise[i] = random.nextFloat() * 2.0f - 1.0f;

    // Filtering comes before the envelope, so the filters' own ringing is shaped too and a burst
    // of a few milliseconds stays short.
    applyFilters (noise, frames, chain);
    applyEnvelope (noise.get(), frames, sampleRate, envelope);

    for (int i = 0; i < frames; ++i)
        out[i] += (float) gain * noise[i];
}

/** The correction that removes most of a hard edge's aliasing: phase is the oscillator's
    position in its cycle (0…1), step its advance per sample. */
double polyBlep (double phase, double step)
{
    // Just after the edge the result rises from -1 to 0 as x goes from 0 to 1. The two edge ranges
    // stay apart while step is below 0.5.
    if (phase < step)
    {
        const auto x = phase / step;
        return x + x - x * x - 1.0;
    }
    // Just before the edge x runs from -1 to 0 and the result climbs from 0 towards 1.
    if (phase > 1.0 - step)
    {
        const auto x = (phase - 1.0) / step;
        return x * x + x + x + 1.0;
    }
    return 0.0;
}

double square (double phase, double step)
{
    // The falling edge lies half a cycle on, so the phase is shifted to put that edge at the wrap:
    // 0.7 becomes 0.2. Its correction is subtracted because the edge goes down. At phase 0 the
    // square gives 1 - 1 = 0, midway between its two levels.
    const auto half = phase + 0.5 < 1.0 ? phase + 0.5 : phase - 0.5;
    return (phase < 0.5 ? 1.0 : -1.0) + polyBlep (phase, step) - polyBlep (half, step);
}

/** Equal square waves summed; their starting phases come from the seed, so their edges do
    not all fall on the first sample. */
template <size_t count>
void addSquares (float* out, int frames, double sampleRate, const double (&hz)[count], int seed)
{
    juce::Random random (seed);
    for (auto frequency : hz)
    {
        // Phases are drawn in table order, so reordering the frequencies changes the sound even
        // with the same seed.
        auto phase = random.nextDouble();
        const auto step = frequency / sampleRate;
        for (int i = 0; i < frames; ++i)
        {
            // Dividing by the count keeps the sum within -1 to 1; each of the six metal squares
            // contributes a sixth.
            out[i] += (float) (square (phase, step) / (double) count);
            phase += step;
            if (phase >= 1.0)
                phase -= 1.0;
        }
    }
}

juce::IIRCoefficients lowPass (double sampleRate, double hz, double q)
{
    return juce::IIRCoefficients::makeLowPass (sampleRate, hz, q);
}

juce::IIRCoefficients highPass (double sampleRate, double hz, double q)
{
    return juce::IIRCoefficients::makeHighPass (sampleRate, hz, q);
}

juce::IIRCoefficients bandPass (double sampleRate, double hz, double q)
{
    return juce::IIRCoefficients::makeBandPass (sampleRate, hz, q);
}
} // namespace

// Filter frequencies must not exceed half the rate. The highest, 11000 Hz in maracas(), calls for
// a rate of at least 22000 Hz.
AnalogueDrumSynth::AnalogueDrumSynth (double rate)
    : sampleRate (rate)
{
}

// The switch has no default, so a new Voice needs its own case: finish() uses channel 0, which an
// unassigned buffer does not have.
juce::AudioBuffer<float> AnalogueDrumSynth::render (Voice voice) const
{
    juce::AudioBuffer<float> buffer;
    switch (voice)
    {
        case Voice::bassDrumLong: buffer = bassDrum (49.0, 110.0, 0.018, 0.42, 2.6); break;
        case Voice::bassDrumShort: buffer = bassDrum (56.0, 140.0, 0.012, 0.085, 0.6); break;
        case Voice::snare: buffer = snare(); break;
        case Voice::rimShot: buffer = rimShot(); break;
        case Voice::clap: buffer = clap(); break;
        // Both hats share one recipe; the open one decays ten times as slowly, 160 ms against 16
        // ms, and needs a longer buffer.
        case Voice::closedHiHat: buffer = hiHat (0.016, 0.2, 42); break;
        case Voice::openHiHat: buffer = hiHat (0.16, 1.2, 46); break;
        case Voice::lowTom: buffer = tom (90.0, 0.22, 1.4, 41); break;
        case Voice::midTom: buffer = tom (130.0, 0.19, 1.2, 45); break;
        case Voice::highTom: buffer = tom (180.0, 0.16, 1.0, 48); break;
        case Voice::cymbal: buffer = cymbal(); break;
        case Voice::cowbell: buffer = cowbell(); break;
        case Voice::highConga: buffer = conga (360.0, 0.07, 0.5, 63); break;
        case Voice::lowConga: buffer = conga (245.0, 0.09, 0.65, 64); break;
        case Voice::maracas: buffer = maracas(); break;
        case Voice::clave: buffer = clave(); break;
    }
    finish (buffer);
    return buffer;
}

juce::AudioBuffer<float> AnalogueDrumSynth::silence (double seconds) const
{
    // A new AudioBuffer is not zeroed, and the add helpers sum into what they find, so the clear
    // is required. At 44100 Hz, 0.5 seconds gives 22050 frames.
    juce::AudioBuffer<float> buffer (1, juce::roundToInt (seconds * sampleRate));
    buffer.clear();
    return buffer;
}

juce::AudioBuffer<float> AnalogueDrumSynth::bassDrum (double baseHz, double sweepHz, double sweepSeconds,
                                                      double decaySeconds, double seconds) const
{
    auto buffer = silence (seconds);
    auto* out = buffer.getWritePointer (0);
    const auto frames = buffer.getNumSamples();

    addSweptSine (out, frames, sampleRate, baseHz, sweepHz, sweepSeconds, decaySeconds, 1.0);
    // The trigger pulse leaks through as a short bright click.
    addNoise (out, frames, sampleRate, 36, { bandPass (sampleRate, 3000.0, 0.8) },
              [] (double t) { return decay (t, 0.0015); }, 0.35);

    // The output stage rounds the first, loudest cycles.
    for (int i = 0; i < frames; ++i)
        out[i] = std::tanh (1.6f * out[i]);
    return buffer;
}

juce::AudioBuffer<float> AnalogueDrumSynth::snare() const
{
    auto buffer = silence (0.5);
    auto* out = buffer.getWritePointer (0);
    const auto frames = buffer.getNumSamples();

    // The two tones glide from 205 to 180 Hz and from 370 to 330 Hz. Both die away sooner than the
    // noise, whose time constant is 75 ms.
    addSweptSine (out, frames, sampleRate, 180.0, 25.0, 0.01, 0.06, 0.6);
    addSweptSine (out, frames, sampleRate, 330.0, 40.0, 0.01, 0.045, 0.4);
    addNoise (out, frames, sampleRate, 38, { highPass (sampleRate, 1800.0, 0.7), lowPass (sampleRate, 9000.0, 0.7) },
              [] (double t) { return decay (t, 0.075); }, 0.75);
    return buffer;
}

juce::AudioBuffer<float> AnalogueDrumSynth::rimShot() const
{
    auto buffer = silence (0.12);
    auto* out = buffer.getWritePointer (0);
    const auto frames = buffer.getNumSamples();

    addPing (out, frames, sampleRate, 1720.0, 0.004, 1.0);
    addPing (out, frames, sampleRate, 510.0, 0.007, 0.6);
    addNoise (out, frames, sampleRate, 37, { highPass (sampleRate, 2500.0, 0.7) },
              [] (double t) { return decay (t, 0.002); }, 0.4);
    // Filters the finished mix, so it thins the pings as well as the noise.
    applyFilters (out, frames, { highPass (sampleRate, 250.0, 0.7) });
    return buffer;
}

juce::AudioBuffer<float> AnalogueDrumSynth::clap() const
{
    auto buffer = silence (0.7);
    auto* out = buffer.getWritePointer (0);
    const auto frames = buffer.getNumSamples();

    // Three quick bursts, as of several hands, then the room's tail from the fourth.
    const auto envelope = [] (double t)
    {
        constexpr double burstSpacing = 0.0105;
        constexpr double tailStart = 3 * burstSpacing;
        // The tail's time is counted from 31.5 ms, so it starts at full level: 10 ms into it the
        // gain is about 0.91.
        if (t >= tailStart)
            return decay (t - tailStart, 0.11);
        // fmod restarts the decay every 10.5 ms. At 12 ms the time within the burst is 1.5 ms and
        // the gain about 0.69; each burst falls to about 0.07 before the next.
        return decay (std::fmod (t, burstSpacing), 0.004);
    };
    addNoise (out, frames, sampleRate, 39, { bandPass (sampleRate, 1100.0, 1.2), highPass (sampleRate, 600.0, 0.7),
                                                       lowPass (sampleRate, 3500.0, 0.7) },
              envelope, 1.0);
    return buffer;
}

juce::AudioBuffer<float> AnalogueDrumSynth::hiHat (double decaySeconds, double seconds, int seed) const
{
    auto buffer = silence (seconds);
    auto* out = buffer.getWritePointer (0);
    const auto frames = buffer.getNumSamples();

    addSquares (out, frames, sampleRate, metalHz, seed);
    applyFilters (out, frames, { bandPass (sampleRate, 10000.0, 1.0) });
    applyEnvelope (out, frames, sampleRate, [decaySeconds] (double t) { return decay (t, decaySeconds); });
    // A second filter is needed because the band-pass slopes gently and lets some of the squares'
    // low fundamentals through.
    applyFilters (out, frames, { highPass (sampleRate, 7000.0, 0.7) });
    return buffer;
}

juce::AudioBuffer<float> AnalogueDrumSynth::cymbal() const
{
    auto buffer = silence (3.5);
    auto* out = buffer.getWritePointer (0);
    const auto frames = buffer.getNumSamples();

    // The squares are generated once and kept unfiltered, so both bands start from the same
    // source.
    juce::AudioBuffer<float> metal (1, frames);
    metal.clear();
    addSquares (metal.getWritePointer (0), frames, sampleRate, metalHz, 49);

    // A darker band that dies early under a bright band that rings on.
    juce::AudioBuffer<float> band (1, frames);
    const std::pair<juce::IIRCoefficients, double> bands[] = { { bandPass (sampleRate, 3400.0, 1.6), 0.3 },
                                                               { bandPass (sampleRate, 8000.0, 1.0), 0.6 } };
    for (auto& [coefficients, decaySeconds] : bands)
    {
        // Overwrites what the previous band left, which is why the scratch buffer is never
        // cleared.
        band.copyFrom (0, 0, metal, 0, 0, frames);
        auto* samples = band.getWritePointer (0);
        applyFilters (samples, frames, { coefficients });
        // The value is copied into tau because a structured binding cannot be captured by name
        // before C++20.
        applyEnvelope (samples, frames, sampleRate, [tau = decaySeconds] (double t) { return decay (t, tau); });
        buffer.addFrom (0, 0, band, 0, 0, frames);
    }
    // out points into the buffer that addFrom filled, so this acts on the sum of both bands.
    applyFilters (out, frames, { highPass (sampleRate, 2500.0, 0.7) });
    return buffer;
}

juce::AudioBuffer<float> AnalogueDrumSynth::tom (double baseHz, double decaySeconds, double seconds, int seed) const
{
    auto buffer = silence (seconds);
    auto* out = buffer.getWritePointer (0);
    const auto frames = buffer.getNumSamples();

    // The sweep scales with the pitch, so each tom starts 40% high: the low one falls from 126 to
    // 90 Hz.
    addSweptSine (out, frames, sampleRate, baseHz, 0.4 * baseHz, 0.05, decaySeconds, 1.0);
    addNoise (out, frames, sampleRate, seed, { lowPass (sampleRate, 1500.0, 0.7) },
              [] (double t) { return decay (t, 0.03); }, 0.2);
    return buffer;
}

juce::AudioBuffer<float> AnalogueDrumSynth::conga (double baseHz, double decaySeconds, double seconds, int seed) const
{
    auto buffer = silence (seconds);
    auto* out = buffer.getWritePointer (0);
    const auto frames = buffer.getNumSamples();

    addSweptSine (out, frames, sampleRate, baseHz, 0.25 * baseHz, 0.008, decaySeconds, 1.0);
    // The noise band follows the drum's pitch at four times its base, 1440 Hz for the high conga
    // and 980 Hz for the low one.
    addNoise (out, frames, sampleRate, seed, { bandPass (sampleRate, 4.0 * baseHz, 1.0) },
              [] (double t) { return decay (t, 0.002); }, 0.15);
    return buffer;
}

juce::AudioBuffer<float> AnalogueDrumSynth::cowbell() const
{
    auto buffer = silence (0.8);
    auto* out = buffer.getWritePointer (0);
    const auto frames = buffer.getNumSamples();

    // The envelope's two weights add up to 1, so the strike starts at full level. After 50 ms the
    // fast part is almost gone and the gain is about 0.25, nearly all from the slow part.
    addSquares (out, frames, sampleRate, cowbellHz, 56);
    applyFilters (out, frames, { bandPass (sampleRate, 1000.0, 0.8) });
    // A sharp strike over a shorter ring than the metal cymbals have.
    applyEnvelope (out, frames, sampleRate, [] (double t) { return 0.65 * decay (t, 0.01) + 0.35 * decay (t, 0.14); });
    applyFilters (out, frames, { highPass (sampleRate, 300.0, 0.7) });
    return buffer;
}

juce::AudioBuffer<float> AnalogueDrumSynth::clave() const
{
    auto buffer = silence (0.2);
    // The whole voice is one unswept sine; after 200 ms, ten time constants, it is practically
    // silent.
    addPing (buffer.getWritePointer (0), buffer.getNumSamples(), sampleRate, 2450.0, 0.02, 1.0);
    return buffer;
}

juce::AudioBuffer<float> AnalogueDrumSynth::maracas() const
{
    auto buffer = silence (0.18);
    constexpr double attackSeconds = 0.006;
    // The gain rises linearly, 0.5 at 3 ms, and both branches give 1 at 6 ms, so the change to the
    // decay makes no step.
    const auto envelope = [] (double t)
    { return t < attackSeconds ? t / attackSeconds : decay (t - attackSeconds, 0.022); };
    addNoise (buffer.getWritePointer (0), buffer.getNumSamples(), sampleRate, 70,
              { highPass (sampleRate, 5500.0, 0.7), lowPass (sampleRate, 11000.0, 0.7) }, envelope, 1.0);
    return buffer;
}

// The fades come before the level is measured, so the peak that is scaled is one that survives
// them. The buffer is changed in place.
void AnalogueDrumSynth::finish (juce::AudioBuffer<float>& buffer) const
{
    auto* samples = buffer.getWritePointer (0);
    const auto frames = buffer.getNumSamples();

    // Raised-cosine fades: the first sample and the last are exactly zero, so neither the
    // start nor a tail cut short can click.
    const auto fadeIn = juce::jmin (frames, juce::roundToInt (fadeInSeconds * sampleRate));
    // The gain would reach 1 at i = fadeIn, so it joins the untouched samples smoothly. A fade of
    // zero frames skips the loop and with it the division.
    for (int i = 0; i < fadeIn; ++i)
        samples[i] *= (float) std::pow (std::sin (halfPi * i / fadeIn), 2.0);

    const auto fadeOut = juce::jmin (frames, juce::roundToInt (fadeOutSeconds * sampleRate));
    // i counts back from the end: 1 is the last sample with gain 0, and larger values approach 1.
    // Sounds still ringing need this: the long bass drum's envelope is at about 0.002 when its 2.6
    // seconds run out.
    for (int i = 1; i <= fadeOut; ++i)
        samples[frames - i] *= (float) std::pow (std::sin (halfPi * (i - 1) / fadeOut), 2.0);

    const auto peak = buffer.getMagnitude (0, 0, frames);
    // A silent buffer is left alone, as its peak of zero would be a divisor. Otherwise every voice
    // ends with its largest sample at peakLevel, whatever its recipe's gains add up to.
    if (peak > 0.0f)
        buffer.applyGain (peakLevel / peak);
}

} // namespace korvel
