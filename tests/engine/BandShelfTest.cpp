/*
 * Runs sines and silence through the band shelf, once as a plain filter design and once behind
 * parameter smoothing, and compares what comes out with reference gains and expected parameter
 * values. The tests build a complete parameter set, hand it to the filter with setParams and then
 * process in place, so the order of set, process and read matters. In the smoothed tests the first
 * set after construction or a reset applies at once, while a later different one starts a glide
 * counted in processed frames.
 */
#include "engine/Dsp/BandShelf.h"
#include "engine/Dsp/DirectFormII.h"
#include "engine/Dsp/SmoothedFilterDesign.h"

#include "engine/SineProbe.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvel;
using BandShelf = Dsp::RBJ::Design::BandShelf;

namespace
{
Dsp::Params shelfParams (double rate, double centre, double gainDb, double bandwidth)
{
    Dsp::Params p;
    p[Dsp::idSampleRate] = rate;
    p[Dsp::idFrequency] = centre;
    p[Dsp::idGain] = gainDb;
    p[Dsp::idBandwidth] = bandwidth;
    return p;
}

/** Steady-state gain in dB of a one-channel filter for a sine, after one second to settle. */
double measuredGainDb (Dsp::Filter& filter, double frequency, double rate)
{
    // One second of frames, so at 48000 Hz the signal is 96000 frames long and the measurement
    // starts at frame 48000, past the settling. A window of one second also holds a whole number
    // of cycles for the whole-number frequencies used here.
    const auto n = (int) rate;
    std::vector<float> signal ((size_t) (2 * n));
    test::writeSine (signal.data(), 2 * n, frequency, rate);
    float* channels[] = { signal.data() };
    filter.process (2 * n, channels);
    // The output amplitude is read directly as the gain, which counts on the test sine having
    // amplitude 1.
    return test::toDb (test::amplitudeAt (signal.data() + n, n, frequency, rate));
}
} // namespace

TEST (BandShelf, PublishesItsNameAndParameterTable)
{
    Dsp::FilterDesign<BandShelf, 1, Dsp::DirectFormII> filter;
    EXPECT_EQ (filter.getName(), "RBJ Band Shelf");
    ASSERT_EQ (filter.getNumParams(), 4);

    struct Expected
    {
        int id;
        const char *slug, *name;
        double minimum, maximum, defaultValue;
    };
    // Rows are in order of position, which is not the id: position 2 carries id 5 and position 3
    // carries id 3. The loop passes the position to getParamInfo and getParam.
    const Expected expected[] = { { 0, "Fs", "Sample Rate", 11025, 192000, 44100 },
                                 { 1, "Fc", "Center Frequency", 10, 22040, 2000 },
                                 { 5, "Gain", "Gain", -24, 24, -6 },
                                 { 3, "BW", "Bandwidth (Octaves)", -4, 4, 1 } };
    for (int i = 0; i < 4; ++i)
    {
        const auto info = filter.getParamInfo (i);
        const auto& e = expected[i];
        EXPECT_EQ (info.id, e.id);
        EXPECT_STREQ (info.slug, e.slug);
        EXPECT_STREQ (info.name, e.name);
        EXPECT_EQ (info.minimum, e.minimum);
        EXPECT_EQ (info.maximum, e.maximum);
        EXPECT_EQ (info.defaultValue, e.defaultValue);
        // No parameters have been set yet, so a new filter must already hold its published
        // defaults.
        EXPECT_EQ (filter.getParam (i), e.defaultValue);
    }
    EXPECT_TRUE (filter.getParamInfo (3).isLogarithmic);
}

TEST (BandShelf, SineGainsMatchTheDesignedResponse)
{
    // Off-centre references: |H| of the cookbook peaking filter from
    // scipy.signal.freqz (scipy 1.10), evaluated offline at the listed frequencies.
    struct Case
    {
        double rate, centre, gainDb, bandwidth, frequency, expectedDb;
    };
    // At 48000 Hz, 500 and 2000 Hz lie one octave either side of the 1000 Hz centre, yet their
    // gains differ by 0.016 dB because the digital response is squeezed towards Nyquist. The
    // tolerance of 0.01 dB is tight enough to tell the two sides apart.
    const Case cases[] = {
        { 48000, 1000, 10, 1, 1000, 10.0 }, // at the centre the gain is the set gain
        { 44100, 400, -17, 3.5, 400, -17.0 },      { 96000, 5000, 6, 0.5, 5000, 6.0 },
        { 48000, 1000, 10, 1, 500, 2.020083 },     { 48000, 1000, 10, 1, 2000, 2.003913 },
        { 48000, 1000, 10, 1, 4000, 0.397595 },    { 44100, 400, -17, 3.5, 100, -7.195295 },
        { 44100, 400, -17, 3.5, 1600, -7.167524 }, { 44100, 400, -17, 3.5, 50, -3.076808 },
    };

    for (const auto& c : cases)
    {
        // A new filter per case keeps the ringing of the previous sine out of the next
        // measurement.
        Dsp::FilterDesign<BandShelf, 1, Dsp::DirectFormII> filter;
        filter.setParams (shelfParams (c.rate, c.centre, c.gainDb, c.bandwidth));
        EXPECT_NEAR (measuredGainDb (filter, c.frequency, c.rate), c.expectedDb, 0.01)
            << c.centre << " Hz, " << c.gainDb << " dB, " << c.bandwidth << " oct, at " << c.frequency << " Hz";
    }
}

TEST (BandShelf, CentreNearNyquistStaysStable)
{
    Dsp::FilterDesign<BandShelf, 1, Dsp::DirectFormII> filter;
    // The centre is exactly half the sample rate, where the sine of the centre's angular frequency
    // is zero and the cookbook's bandwidth formula would divide by it.
    filter.setParams (shelfParams (32000, 16000, 10, 3.5));
    const auto& c = filter.getCoefficients();
    // a2 is the product of the two poles, so a magnitude of 1 or more would put at least one of
    // them on or outside the unit circle.
    EXPECT_LT (std::abs (c.a2), 1.0);
    EXPECT_TRUE (std::isfinite (measuredGainDb (filter, 1000, 32000)));
}

TEST (SmoothedBandShelf, FirstParametersApplyAtOnceAndSettledOnesMatchTheUnsmoothedFilter)
{
    const double rate = 48000;
    Dsp::SmoothedFilterDesign<BandShelf, 2, Dsp::DirectFormII> smoothed ((int) (0.15 * rate));
    Dsp::FilterDesign<BandShelf, 2, Dsp::DirectFormII> plain;

    const auto params = shelfParams (rate, 800, -9, 2);
    smoothed.reset();
    smoothed.setParams (params);
    plain.setParams (params);

    const int n = 4096;
    // a and b go through the smoothed filter, their copies a2 and b2 through the plain one. The
    // two channels carry different sines, so mixed-up channel state would show.
    std::vector<float> a ((size_t) n), b ((size_t) n), a2 ((size_t) n), b2 ((size_t) n);
    test::writeSine (a.data(), n, 700, rate);
    test::writeSine (b.data(), n, 3000, rate);
    a2 = a;
    b2 = b;
    float* smoothedChannels[] = { a.data(), b.data() };
    float* plainChannels[] = { a2.data(), b2.data() };

    smoothed.process (n / 2, smoothedChannels);
    plain.process (n / 2, plainChannels);

    // The same parameters again restart a transition that has nowhere to go.
    smoothed.setParams (params);
    float* smoothedRest[] = { a.data() + n / 2, b.data() + n / 2 };
    float* plainRest[] = { a2.data() + n / 2, b2.data() + n / 2 };
    {
        test::RealtimeGuard guard;
        smoothed.process (n / 2, smoothedRest);
        EXPECT_EQ (guard.getNumHeapCalls(), 0);
    }
    plain.process (n / 2, plainRest);

    // Exact equality: a transition between equal parameters has to reproduce the very same
    // coefficients, since even a rounding difference would reach the samples.
    EXPECT_EQ (a, a2);
    EXPECT_EQ (b, b2);
}

TEST (SmoothedBandShelf, ChangeGlidesLinearlyAndArrivesWithin150ms)
{
    const double rate = 48000;
    const int transition = (int) (0.15 * rate);
    Dsp::SmoothedFilterDesign<BandShelf, 1, Dsp::DirectFormII> filter (transition);
    // Applies at once and so fixes the start of the glide that the next call begins.
    filter.setParams (shelfParams (rate, 400, 0, 3.5));
    filter.setParams (shelfParams (rate, 4000, 10, 1.5));

    std::vector<float> signal ((size_t) transition, 0.0f);
    float* channels[] = { signal.data() };

    filter.process (transition / 2, channels);
    // After 3600 of 7200 frames the centre is 400 + (4000 - 400) / 2 = 2200 Hz. The glide is
    // linear in Hz; a geometric one would be near 1265 Hz here.
    EXPECT_NEAR (filter.getCurrentParams()[Dsp::idFrequency], 2200.0, 1.0e-6);
    EXPECT_NEAR (filter.getCurrentParams()[Dsp::idGain], 5.0, 1.0e-9);
    EXPECT_NEAR (filter.getCurrentParams()[Dsp::idBandwidth], 2.5, 1.0e-9);

    filter.process (transition - transition / 2, channels);
    // Compared exactly, so no rounding left over from the steps may remain on arrival.
    EXPECT_EQ (filter.getCurrentParams(), filter.getParams());
    EXPECT_EQ (filter.getRemainingTransition(), 0);

    // After a reset the next parameters skip the transition.
    filter.reset();
    filter.setParams (shelfParams (rate, 1000, -6, 1));
    EXPECT_EQ (filter.getCurrentParams()[Dsp::idFrequency], 1000.0);
    EXPECT_NEAR (measuredGainDb (filter, 1000, rate), -6.0, 0.01);
}

TEST (SmoothedBandShelf, TargetSetAgainEveryBlockArrivesAndStopsMoving)
{
    const double rate = 48000;
    const int transition = (int) (0.15 * rate);
    constexpr int block = 256;
    Dsp::SmoothedFilterDesign<BandShelf, 1, Dsp::DirectFormII> filter (transition);
    filter.setParams (shelfParams (rate, 400, 0, 3.5));

    std::vector<float> signal ((size_t) block, 0.0f);
    float* channels[] = { signal.data() };
    const auto target = shelfParams (rate, 4000, 10, 1.5);

    // The voice sets the same target before every block.
    int frames = 0;
    // Blocks of 256 do not divide 7200: after 28 blocks 7168 frames are done, and the 29th
    // finishes the glide in its first 32. If setting an equal target restarted the transition, it
    // would never arrive.
    for (; frames < transition; frames += block)
    {
        filter.setParams (target);
        filter.process (block, channels);
    }
    EXPECT_EQ (filter.getCurrentParams(), target) << "after " << frames << " frames";
    EXPECT_EQ (filter.getRemainingTransition(), 0);

    // A target that moves starts a new transition from where the parameters are.
    filter.setParams (shelfParams (rate, 1000, -6, 1));
    EXPECT_EQ (filter.getRemainingTransition(), transition);
    filter.process (block, channels);
    filter.setParams (shelfParams (rate, 1000, -6, 1));
    // The repeated target keeps the running count, 7200 - 256 = 6944, instead of setting it back
    // to 7200.
    EXPECT_EQ (filter.getRemainingTransition(), transition - block);
}

TEST (SmoothedBandShelf, DoubleChannelsFilterLikeFloatOnes)
{
    const double rate = 44100;
    // 6615 frames are 150 ms at 44100 Hz, so the 2000 frames compared below lie wholly inside the
    // glide, where the coefficients are still moving.
    Dsp::SmoothedFilterDesign<BandShelf, 1, Dsp::DirectFormII> f (6615), d (6615);
    f.setParams (shelfParams (rate, 400, -17, 3.5));
    d.setParams (shelfParams (rate, 400, -17, 3.5));
    f.setParams (shelfParams (rate, 1000, 8, 1.5));
    d.setParams (shelfParams (rate, 1000, 8, 1.5));

    std::vector<float> floats (2000);
    test::writeSine (floats.data(), 2000, 440, rate);
    // Copied from the float sine, so both filters get identical input and differ only in the
    // precision of their channels.
    std::vector<double> doubles (floats.begin(), floats.end());
    float* fc[] = { floats.data() };
    double* dc[] = { doubles.data() };
    f.process (2000, fc);
    d.process (2000, dc);

    for (int i : { 0, 100, 1999 })
        EXPECT_NEAR (floats[(size_t) i], doubles[(size_t) i], 1.0e-5) << i;
}
