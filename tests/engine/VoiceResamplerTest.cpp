#include "engine/VoiceResampler.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace korvel;

namespace
{
/** An endless stereo test signal: a sine on the left, a pseudo-random walk on the right. */
struct SignalSource : juce::AudioSource
{
    juce::int64 position = 0;
    juce::Random random{42};

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        for (int i = 0; i < info.numSamples; ++i, ++position)
        {
            info.buffer->setSample (0, info.startSample + i, (float)std::sin ((double)position * 0.031));
            if (info.buffer->getNumChannels() > 1)
                info.buffer->setSample (1, info.startSample + i, random.nextFloat() * 2.0f - 1.0f);
        }
    }
};
} // namespace

// Voices must sound as they did through the framework's resampler: the same frames within
// float rounding, across ratio changes (filter switching on and off) and uneven pulls. The
// stereo paths compute each channel exactly as a one-channel resampler does.
TEST (VoiceResampler, MatchesTheFrameworkResamplerWithinFloatRounding)
{
    struct Case
    {
        const char* name;
        std::vector<double> ratios; // one per pull, cycled
    };
    const Case cases[] = {
        {"unity", {1.0}},
        {"rate conversion 48k to 44.1k", {48000.0 / 44100.0}},
        {"octave up at 96k", {2.0 * 96000.0 / 44100.0}},
        {"down a fifth", {0.667420}},
        {"near unity, no filter", {1.00005, 0.99995}},
        {"tuning sweeps through unity", {1.0, 1.059463, 1.0, 0.943874, 1.0, 1.0, 1.5}},
    };

    for (const auto& c : cases)
    {
        SignalSource theirsSource, oursSource, monoSource;
        juce::ResamplingAudioSource theirs (&theirsSource, false, 2);
        VoiceResampler ours (oursSource, 2), mono (monoSource, 1);
        theirs.setResamplingRatio (8.0);
        theirs.prepareToPlay (1024, 44100.0);
        theirs.flushBuffers();
        ours.prepare (1024, 8.0);
        mono.prepare (1024, 8.0);

        juce::AudioBuffer<float> a (2, 1100), b (2, 1100), left (1, 1100);
        juce::Random sizes (7);
        for (int pull = 0; pull < 60; ++pull)
        {
            const auto ratio = c.ratios[(size_t)pull % c.ratios.size()];
            theirs.setResamplingRatio (ratio);
            ours.setRatio (ratio);
            mono.setRatio (ratio);
            const int n = 1 + sizes.nextInt (1023);
            const int at = sizes.nextInt (64);
            a.clear();
            b.clear();
            theirs.getNextAudioBlock (juce::AudioSourceChannelInfo (&a, at, n));
            {
                test::RealtimeGuard guard;
                ours.render (b, at, n);
                ASSERT_TRUE (guard.isClean()) << c.name;
            }
            left.clear();
            mono.render (left, at, n);
            ASSERT_EQ (std::memcmp (left.getReadPointer (0), b.getReadPointer (0), sizeof (float) * 1100), 0)
                << c.name << " pull " << pull << ": the left channel differs from a one-channel resampler's";
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < a.getNumSamples(); ++i)
                    ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-6f)
                        << c.name << " pull " << pull << " frame " << i;
        }
        // A read position that lands within rounding of a whole frame may be taken as just
        // before or just after it, which can move the next refill by one frame.
        EXPECT_NEAR ((double)theirsSource.position, (double)oursSource.position, 1.0)
            << c.name << ": the input is read just as far";
    }
}

// A voice start flushes the resampler its last sound left behind: what follows must be
// what a resampler that never played gives, whatever the earlier ratio, the place in the
// ring it had reached, or how loud its input was.
TEST (VoiceResampler, FlushStartsOverFromSilence)
{
    struct Case
    {
        const char* name;
        double before, after; // ratio before and after the flush
        int pullsBefore;
    };
    const Case cases[] = {
        {"down an octave", 0.5, 0.5, 1},
        {"filtered input after unfiltered output", 0.5, 2.5, 7},
        {"unity after a rate conversion", 48000.0 / 44100.0, 1.0, 13},
        {"octave up at 96k, ring wrapped", 4.0, 96000.0 / 44100.0, 40},
        {"down a fifth after unity", 1.0, 0.667420, 3},
    };

    for (const auto& c : cases)
    {
        SignalSource used, fresh;
        VoiceResampler resampler (used, 2), reference (fresh, 2);
        resampler.prepare (256, 8.0);
        reference.prepare (256, 8.0);

        juce::AudioBuffer<float> scratch (2, 256), again (2, 256), expected (2, 256);
        resampler.setRatio (c.before);
        for (int pull = 0; pull < c.pullsBefore; ++pull)
            resampler.render (scratch, 0, 97 + 31 * pull % 150);

        used.position = 0;
        used.random.setSeed (42);
        {
            test::RealtimeGuard guard;
            resampler.flush();
            ASSERT_TRUE (guard.isClean()) << c.name;
        }
        resampler.setRatio (c.after);
        reference.setRatio (c.after);
        for (int pull = 0; pull < 6; ++pull)
        {
            const int n = 40 + 37 * pull;
            again.clear();
            expected.clear();
            resampler.render (again, 0, n);
            reference.render (expected, 0, n);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (again.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * 256),
                           0)
                    << c.name << ": pull " << pull << " channel " << ch
                    << " differs from a resampler that never played";
        }
    }
}
