#include "engine/RenderedVoiceSource.h"
#include "engine/SampleRegionSource.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace korvel;

namespace
{
constexpr double outputRate = 48000.0;
constexpr int maximumBlock = 512;

/** A stereo tone with noise, different on each side, of `seconds` at `rate`. */
juce::AudioBuffer<float> makeSample (double rate, double seconds)
{
    const auto frames = (int)(rate * seconds);
    juce::AudioBuffer<float> sample (2, frames);
    juce::Random random (3);
    for (int i = 0; i < frames; ++i)
    {
        const auto t = i / rate;
        sample.setSample (0, i, (float)(0.7 * std::sin (2.0 * M_PI * 220.0 * t) * std::exp (-4.0 * t)));
        sample.setSample (1, i, random.nextFloat() * 0.8f - 0.4f);
    }
    return sample;
}

/** A voice front as a voice drives it: tuning set before every block of a fixed pattern
    of uneven sizes. */
struct Voice
{
    Voice() { stages.prepare (outputRate, maximumBlock); }

    /** Renders `frames` frames; from block `moveAt` on the tuning is `movedCents`. Keeps the
        read position after every block. */
    juce::AudioBuffer<float> play (int frames, double cents, int moveAt = -1, double movedCents = 0.0)
    {
        static constexpr int sizes[] = {37, 256, 1, 511, 64, 3, 200};
        juce::AudioBuffer<float> out (2, frames), block (2, maximumBlock);
        for (int done = 0, index = 0; done < frames; ++index)
        {
            const auto n = std::min (sizes[index % 7], frames - done);
            stages.setCents (moveAt >= 0 && index >= moveAt ? movedCents : cents);
            {
                test::RealtimeGuard guard;
                stages.render (block, n);
                EXPECT_TRUE (guard.isClean());
            }
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, done, block, ch, 0, n);
            readPositions.push_back (stages.getReadPosition());
            copying.push_back (stages.isReadingRenderedSource());
            done += n;
        }
        return out;
    }

    SampleRegionSource source;
    VoiceSourceStages stages{source, 2};
    std::vector<juce::int64> readPositions;
    std::vector<bool> copying;
};

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < 2; ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t)a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

// A voice copying the rendered frames must give what a voice computing them gives, bit for
// bit, whatever its blocks, and read (as far as its position says) just as far; when the
// tuning moves while it plays, it goes on computing from where a computing voice stands.
TEST (RenderedVoiceSource, VoiceOnTheRenderedFramesSoundsAsAComputingVoice)
{
    const double rates[] = {44100.0, 48000.0, 96000.0};
    const double tunings[] = {0.0, 300.0, -700.0, 1200.0};

    for (const auto rate : rates)
    {
        const auto sample = makeSample (rate, 0.25);
        const juce::int64 length = sample.getNumSamples();
        struct Trim
        {
            const char* name;
            juce::int64 start, end;
        };
        const Trim trims[] = {{"whole sample", 0, length}, {"inner region", length / 5, length * 3 / 4}};

        for (const auto cents : tunings)
            for (const bool reversed : {false, true})
                for (const auto& trim : trims)
                {
                    const auto name = juce::String (rate) + " Hz, " + juce::String (cents) + " cents, " +
                                      (reversed ? "reversed, " : "") + trim.name;
                    RenderedVoiceSource::Inputs inputs;
                    auto& p = inputs.start;
                    p.sample = &sample;
                    p.sampleRate = rate;
                    p.reversed = reversed;
                    p.regionStart = trim.start;
                    p.regionEnd = trim.end;
                    p.fadeAtEnd = trim.end < length;
                    p.shape = 0.3;
                    p.makeupGain = 1.5f;
                    p.tailTime = 0.1;
                    inputs.outputSampleRate = outputRate;
                    inputs.cents = cents;
                    inputs.numChannels = 2;
                    inputs.endPosition = (double)trim.end;

                    const auto rendered =
                        std::shared_ptr<const RenderedVoiceSource> (RenderedVoiceSource::render (inputs, {}));
                    if (rate == outputRate && cents == 0.0)
                    {
                        EXPECT_EQ (rendered, nullptr) << name << ": nothing to resample, nothing rendered";
                        continue;
                    }
                    ASSERT_NE (rendered, nullptr) << name;
                    const auto frames = (int)((double)(trim.end - trim.start) / inputs.ratio());

                    Voice computing, copying;
                    computing.stages.start (p);
                    copying.stages.start (p, rendered);
                    const auto expected = computing.play (frames, cents);
                    const auto got = copying.play (frames, cents);
                    EXPECT_TRUE (copying.copying.back()) << name << ": the voice read the rendered frames";
                    EXPECT_TRUE (identical (expected, got)) << name;
                    EXPECT_EQ (computing.readPositions, copying.readPositions) << name;

                    // Tuning moved in the seventh block (after 1072 frames, between checkpoints).
                    Voice computingMoved, copyingMoved;
                    computingMoved.stages.start (p);
                    copyingMoved.stages.start (p, rendered);
                    const auto expectedMoved = computingMoved.play (frames, cents, 6, cents + 50.0);
                    const auto gotMoved = copyingMoved.play (frames, cents, 6, cents + 50.0);
                    EXPECT_TRUE (copyingMoved.copying[5] && !copyingMoved.copying[6]) << name;
                    EXPECT_TRUE (identical (expectedMoved, gotMoved)) << name << ", tuning moved";
                    EXPECT_EQ (computingMoved.readPositions, copyingMoved.readPositions) << name << ", tuning moved";
                }
    }
}

// Frames rendered for other inputs are never played: a voice whose start differs computes.
TEST (RenderedVoiceSource, VoiceStartedWithOtherInputsComputes)
{
    const auto sample = makeSample (44100.0, 0.1);
    RenderedVoiceSource::Inputs inputs;
    inputs.start.sample = &sample;
    inputs.start.sampleRate = 44100.0;
    inputs.start.regionEnd = sample.getNumSamples();
    inputs.outputSampleRate = outputRate;
    inputs.endPosition = (double)sample.getNumSamples();
    const auto rendered = std::shared_ptr<const RenderedVoiceSource> (RenderedVoiceSource::render (inputs, {}));
    ASSERT_NE (rendered, nullptr);

    auto otherShape = inputs.start;
    otherShape.shape = 0.2;
    Voice voice;
    voice.stages.start (otherShape, rendered);
    EXPECT_FALSE (voice.stages.isReadingRenderedSource());
    voice.stages.start (inputs.start, rendered);
    EXPECT_TRUE (voice.stages.isReadingRenderedSource());
}

// A render too large for the bound is not made, and a render asked to stop gives nothing.
TEST (RenderedVoiceSource, BoundedAndStoppable)
{
    const auto sample = makeSample (44100.0, 1.0);
    RenderedVoiceSource::Inputs inputs;
    inputs.start.sample = &sample;
    inputs.start.sampleRate = 44100.0;
    inputs.start.regionEnd = sample.getNumSamples();
    inputs.outputSampleRate = outputRate;
    inputs.endPosition = (double)sample.getNumSamples();

    EXPECT_EQ (RenderedVoiceSource::render (inputs, [] { return true; }), nullptr);

    // An octave down plays twice as many frames.
    inputs.cents = -1200.0;
    const auto frames = (size_t)(RenderedVoiceSource::maximumBytes / (2 * sizeof (float)));
    inputs.endPosition = (double)frames / 2.0 * (44100.0 / outputRate) * 1.01 * 2.0;
    EXPECT_GT (RenderedVoiceSource::bytesFor (inputs), RenderedVoiceSource::maximumBytes);
    EXPECT_EQ (RenderedVoiceSource::render (inputs, {}), nullptr);
}
