// The parameter viewers against the engine: each picture is compared with what a voice
// plays of the same sample through the processor, not with the picture's own formulas.

#include "OverviewFixture.h"
#include "engine/SineProbe.h"
#include "engine/ToneModel.h"
#include "overview/CompressionVisualisationJob.h"
#include "overview/OSDLookAndFeel.h"
#include "overview/OverviewCompressionViewer.h"
#include "overview/OverviewShapeViewer.h"
#include "overview/OverviewToneViewer.h"
#include "overview/OverviewTuningViewer.h"
#include "overview/SampledSoundThumbnail.h"
#include "overview/ShapeVisualisationJob.h"

#include <algorithm>
#include <cmath>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;
constexpr int second = 48000;
constexpr int width = 400, height = 100;

/** The pan law's centre gain, from its formula. */
const double centre = 1.1 - 1.1 * std::pow (0.5, 2.9);

juce::AudioBuffer<float> constant (int frames, float level)
{
    juce::AudioBuffer<float> buffer (1, frames);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), level, frames);
    return buffer;
}

// Scales the written sine by amplitude * exp(-decay * t), with decay per second: at decay 6 the
// level half a second in is exp(-3), about 0.05 of the start, while the default 0 keeps it steady.
juce::AudioBuffer<float> sine (int frames, double frequency, double sampleRate, float amplitude, double decay = 0.0)
{
    juce::AudioBuffer<float> buffer (1, frames);
    test::writeSine (buffer.getWritePointer (0), frames, frequency, sampleRate);
    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, buffer.getSample (0, i) * amplitude * (float)std::exp (-decay * i / sampleRate));
    return buffer;
}

/** Paints the viewer (a dirty viewer starts its job there) and runs the message loop
    until the job has delivered. */
template <typename Viewer, typename Ready> void paintUntil (Viewer& viewer, Ready ready)
{
    juce::Image image (juce::Image::ARGB, viewer.getWidth (), viewer.getHeight (), true);
    ASSERT_TRUE (test::runMessageLoopUntil (
        [&]
        {
            juce::Graphics g (image);
            viewer.paintEntireComponent (g, false);
            return ready ();
        }));
}

juce::Image snapshot (juce::Component& viewer)
{
    juce::Image image (juce::Image::ARGB, viewer.getWidth (), viewer.getHeight (), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff1e1e1e));
    viewer.paintEntireComponent (g, false);
    return image;
}

/** Points of a path in order (lines only). */
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    // Curves and closing elements are passed over, so the size can be checked exactly against an
    // expected number of points.
    for (juce::Path::Iterator it (path); it.next ();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back (it.x1, it.y1);
    return points;
}

class ParameterViewerTest : public test::OverviewFixture
{
protected:
    // Messages still queued when the test body returns get 50 ms to be delivered. The viewers
    // local to the body are gone by then, but the fixture's own members still exist.
    void TearDown () override { juce::MessageManager::getInstance ()->runDispatchLoopUntil (50); }
};
} // namespace

// The sample is a constant 0.5, so an output frame is 0.5 times the pan gain times the shape's
// gain, and dividing by the first two leaves the envelope alone to compare with the curve.
TEST_F (ParameterViewerTest, ShapeCurveIsTheGainTheVoiceApplies)
{
    auto sound = addPad (0, constant (second, 0.5f), rate);
    settleAnalyses ();
    processor->prepareToPlay (rate, 256);

    OverviewShapeViewer viewer (*processor);
    viewer.setSize (width, height);
    viewer.setSound (sound);

    for (float shape : {0.0f, 0.1f, 0.3f, 0.5f, 0.7f, 1.0f})
    {
        setParameter (0, Keys::shape, shape);
        const auto value = parameter (0, Keys::shape);
        const auto out = play (0, second + 256);
        const auto curve = OverviewShapeViewer::envelopeCurve (value, sound->regionDuration (), width, height);
        ASSERT_EQ ((int)curve.size (), width + 1);

        for (const auto& p : curve)
        {
            // Pixel x stands for x * D / width seconds; the voice's gain there, between frames.
            const double frame = p.x / width * second;
            // At the right edge x = 400 gives frame 48000, past the region's last frame: i stops
            // at 47994 and f at 1, so the last frame used is 47995. Elsewhere f is the fraction by
            // which two neighbouring frames are blended.
            const int i = std::min ((int)frame, second - 6);
            const double f = std::min (1.0, frame - i);
            const double voiceGain = ((1.0 - f) * out[(size_t)i] + f * out[(size_t)i + 1]) / (0.5 * centre);
            // y grows downwards, so a point on the top edge is gain 1 and one on the bottom edge
            // is gain 0.
            const double drawnGain = (height - p.y) / height;
            ASSERT_NEAR (drawnGain, voiceGain, 1e-3) << "shape " << value << " at x " << p.x;
        }
        // Short shapes end before the region: the curve stops where the sound does.
        if (value <= 0.1f)
        {
            // The number of points stays width + 1 even for a curve that ends early, so its end is
            // read from the last point's x, not from the size.
            EXPECT_LT (curve.back ().x, width * 0.5f) << value;
        }
        if (value >= 0.5f)
        {
            EXPECT_FLOAT_EQ (curve.back ().x, (float)width) << value;
        }
    }
}

TEST_F (ParameterViewerTest, ShapedWaveformIsWhatTheVoicePlaysForwardsAndReversed)
{
    // A decaying tone, loud at its start, so that playing order shows.
    const auto sample = sine (second / 2, 220.0, rate, 0.8f, 6.0);
    auto forwards = addPad (0, sample, rate);
    auto reversed =
        addPad (1, sample, rate, {{Keys::reversed, true}, {Keys::sampleStart, 2000}, {Keys::sampleEnd, 20000}});
    settleAnalyses ();
    processor->prepareToPlay (rate, 256);

    for (auto [pad, sound] : {std::pair{0, forwards}, std::pair{1, reversed}})
        for (float shape : {0.2f, 0.5f, 0.85f})
        {
            setParameter (pad, Keys::shape, shape);
            const auto value = parameter (pad, Keys::shape);
            const int n = sound->effectiveRegion ().end - sound->effectiveRegion ().start;
            const auto out = play (pad, n + 512);

            auto thumbnail = ShapeVisualisationJob::compute (*sound, width, value, [] { return false; });
            ASSERT_NE (thumbnail, nullptr);
            const int s = thumbnail->getFramesPerColumn ();
            // Zero frames per column is the per-frame mode of thumbnails; here it would leave the
            // inner loop empty, with lo and hi at their starting values.
            ASSERT_GT (s, 0);
            // The last column holds the frames the resampler keeps back.
            for (int c = 0; c < thumbnail->getNumColumns () - 1; ++c)
            {
                float lo = 1e9f, hi = -1e9f;
                for (int j = c * s; j < (c + 1) * s; ++j)
                {
                    // The output is in playing order, so column c is matched with the frames heard
                    // at that time even for the reversed pad. Dividing by the pan gain leaves
                    // sample times shape.
                    lo = std::min (lo, out[(size_t)j] / (float)centre);
                    hi = std::max (hi, out[(size_t)j] / (float)centre);
                }
                ASSERT_NEAR (thumbnail->getMin (c), lo, 1e-4) << "pad " << pad << " shape " << value << " column " << c;
                ASSERT_NEAR (thumbnail->getMax (c), hi, 1e-4) << "pad " << pad << " shape " << value << " column " << c;
            }
        }
}

TEST_F (ParameterViewerTest, CompressionGainIsTheCompressorsGain)
{
    // Loud, then quiet, then loud again: the compressor clamps down, releases, clamps.
    // Constant levels keep the output's ratio to the uncompressed output defined.
    juce::AudioBuffer<float> sample (1, second / 2);
    for (int i = 0; i < sample.getNumSamples (); ++i)
        sample.setSample (0, i, i < second / 8 ? 0.9f : i < second / 4 ? 0.05f : 0.6f);
    auto sound = addPad (0, sample, rate);
    settleAnalyses ();
    processor->prepareToPlay (rate, 256);
    const int n = sample.getNumSamples ();

    OverviewCompressionViewer viewer (*processor);
    viewer.setSize (width, height);
    viewer.setSound (sound);

    struct Case
    {
        float shape, amount;
    };
    for (const auto c : {Case{0.5f, 0.0f}, Case{0.5f, 0.4f}, Case{0.5f, 1.0f}, Case{0.8f, 1.0f}, Case{0.35f, 0.7f}})
    {
        setParameter (0, Keys::shape, c.shape);
        // The dry take uses the same shape and goes first. In the ratio wet / dry the sample,
        // shape and pan gain cancel, which leaves only the compressor's gain and its makeup.
        setParameter (0, Keys::compression, 0.0f);
        const auto dry = play (0, n + 512);
        setParameter (0, Keys::compression, c.amount);
        const auto amount = parameter (0, Keys::compression);
        const auto wet = play (0, n + 512);
        // The path shows the gain without makeup, so makeup is divided out below; at amount 0
        // there is none to divide out.
        const float makeup = amount == 0.0f ? 1.0f : sound->compressorSettingsFor (amount).makeupGain;
        const auto label = "shape " + std::to_string (c.shape) + " amount " + std::to_string (amount);

        // Let a job still running from the previous case deliver before looking for this one's.
        test::runMessageLoopFor (100);
        // Both results are cleared after that pause, because the wait below would otherwise end at
        // once on those of the previous case.
        viewer.setAppliedGainPath (nullptr);
        viewer.setCompressedThumbnail (nullptr);
        paintUntil (viewer, [&]
                    { return viewer.getAppliedGainPath () != nullptr && viewer.getCompressedThumbnail () != nullptr; });

        const auto points = pointsOf (*viewer.getAppliedGainPath ());
        // With n = 24000 and 400 pixels, b is 60 and the path has 1 + 400 points. The rounding up
        // in the check counts a final partial block when n is not a multiple of b.
        const int b = n / width;
        // The path is joined from its (0, 0) corner, then one point per block of b frames.
        ASSERT_EQ ((int)points.size (), 1 + (n + b - 1) / b) << label;
        int compared = 0;
        // Blocks that reach into the last 8 frames are left out, as the output may be incomplete
        // there: (k + 1) * 60 must stay below 23992, so the last block compared is 398 of 0 to
        // 399.
        for (int k = 0; k + 1 < (int)points.size () && (k + 1) * b < n - 8; ++k)
        {
            // -1 means that no frame of the block was loud enough to divide by; a real gain is not
            // negative. The threshold of 1e-4 keeps near-silent frames out of the ratio.
            float largest = -1.0f;
            for (int j = k * b; j < (k + 1) * b; ++j)
                if (std::abs (dry[(size_t)j]) > 1e-4f)
                    largest = std::max (largest, wet[(size_t)j] / dry[(size_t)j] / makeup);
            if (largest < 0.0f)
                continue; // silenced by the shape
            const auto& p = points[(size_t)k + 1];
            ASSERT_FLOAT_EQ (p.x, (float)k);
            ASSERT_NEAR ((height - p.y) / height, largest, 2e-4) << label << " block " << k;
            ++compared;
        }
        EXPECT_GT (compared, 3) << label;
        if (amount > 0.0f && c.shape == 0.5f)
        {
            // The loud first eighth of a second (blocks before n / 4 / b) is compressed.
            float lowest = 1.0f;
            // k counts points here: the loud part is 6000 frames or 100 blocks, and points 1 to 99
            // are its blocks 0 to 98. Point 0 is the corner, which would read as gain 1.
            for (int k = 1; k < n / 4 / b; ++k)
                lowest = std::min (lowest, (height - points[(size_t)k].y) / height);
            EXPECT_LT (lowest, 0.9f) << "the loud start is compressed";
        }

        // The compressed waveform is what the voice plays, less the pan gain. The viewer
        // has drawn it, which widened bands thinner than 0.7 px about their middle.
        const auto& thumbnail = *viewer.getCompressedThumbnail ();
        const int s = thumbnail.getFramesPerColumn ();
        const float k = height / 2.0f;
        for (int col = 0; col < thumbnail.getNumColumns () - 1; ++col)
        {
            float lo = 1e9f, hi = -1e9f;
            for (int j = col * s; j < (col + 1) * s; ++j)
            {
                // Makeup stays in this time, as the thumbnail shows what is heard, whereas the
                // path leaves it out.
                lo = std::min (lo, wet[(size_t)j] / (float)centre);
                hi = std::max (hi, wet[(size_t)j] / (float)centre);
            }
            // k is 50 pixels per unit of level. A band of height 0.01 is 0.5 px, so each side
            // moves out by (0.7 - 0.5) / 2 / 50 = 0.002; from 0.014 upwards nothing is added.
            const float widening = std::max (0.0f, (0.7f - (hi - lo) * k) / 2.0f) / k;
            ASSERT_NEAR (thumbnail.getMax (col), hi + widening, 2e-4) << label << " column " << col;
            ASSERT_NEAR (thumbnail.getMin (col), lo - widening, 2e-4) << label << " column " << col;
        }
    }
}

TEST_F (ParameterViewerTest, ToneResponseIsWhatTheToneStageDoes)
{
    constexpr double toneRate = 44100.0;
    const double frequencies[] = {50, 150, 400, 1000, 3000, 8000, 15000};
    const float tones[] = {0.0f, 0.15f, 0.3f, 0.4f, 0.6f, 0.7f, 0.85f, 1.0f};
    const int frames = (int)toneRate / 2;
    for (int pad = 0; pad < 7; ++pad)
        addPad (pad, sine (frames, frequencies[pad], toneRate, 0.5f), toneRate);
    settleAnalyses ();
    processor->prepareToPlay (toneRate, 256);

    // Steady state: whole periods from 0.1 s on, about 0.3 s of them.
    const auto level = [&] (const std::vector<float>& out, double f)
    {
        // Whole periods keep a cut-off cycle out of the amplitude measurement. For 50 Hz that is
        // 15 periods, 15 * 44100 / 50 = 13230 frames from frame 4410, which ends at 17640, inside
        // the 22050 frames of the sample.
        const int periods = (int)(0.3 * f);
        const int count = (int)std::lround (periods * toneRate / f);
        return test::amplitudeAt (out.data () + (int)(0.1 * toneRate), count, f, toneRate);
    };

    for (int pad = 0; pad < 7; ++pad)
    {
        const double f = frequencies[pad];
        // Keys::reserved1 is the setting the tone stage follows here. The level at 0.5 is the
        // reference, so sample level and pan gain cancel and measured is the change in dB against
        // that setting.
        setParameter (pad, Keys::reserved1, 0.5f);
        const double neutral = level (play (pad, frames + 256), f);
        for (float tone : tones)
        {
            setParameter (pad, Keys::reserved1, tone);
            const auto value = parameter (pad, Keys::reserved1);
            const double measured = test::toDb (level (play (pad, frames + 256), f) / neutral);
            const auto model = OverviewToneViewer::modelFor (dispatcher ().soundAt (pad).get (), value);
            const double drawn = OverviewToneViewer::responseDb (model, f);
            // Very low levels are not held to half a decibel: where the drawn response is -60 dB
            // or less, the measured one only has to be under -55 dB.
            if (drawn > -60.0)
                EXPECT_NEAR (drawn, measured, 0.5) << "tone " << value << " at " << f << " Hz";
            else
                EXPECT_LT (measured, -55.0) << "tone " << value << " at " << f << " Hz";
        }
    }

    // The drawn curve is that response at the pixel's frequency: 0 dB at mid-height.
    const auto model = OverviewToneViewer::modelFor (nullptr, 0.0f);
    const auto curve = OverviewToneViewer::responseCurve (model, width);
    for (int x = 0; x < width; x += 37)
        EXPECT_DOUBLE_EQ (curve[(size_t)x],
                          OverviewToneViewer::responseDb (model, OverviewSpectralComponent::frequencyForX (x, width)));
    EXPECT_FLOAT_EQ (OverviewToneViewer::yForLevel (0.0, height), height / 2.0f);
    EXPECT_FLOAT_EQ (OverviewToneViewer::yForLevel (24.0, height), 0.0f);
}

TEST_F (ParameterViewerTest, TuningShiftIsThePlayedFrequencyRatio)
{
    constexpr double f0 = 1000.0;
    auto sound = addPad (0, sine (second, f0, rate, 0.5f), rate);
    settleAnalyses ();
    processor->prepareToPlay (rate, 256);

    OverviewTuningViewer viewer (*processor);
    viewer.setSize (800, height);
    viewer.setSound (sound);

    // The unshifted spectrum peaks at the sample's frequency.
    const auto points = pointsOf (viewer.getSpectrumPath ());
    ASSERT_FALSE (points.empty ());
    // Stronger is larger y in this path, with the peak at 1, so it is not in screen coordinates
    // like the shape and gain curves; the largest y marks the strongest frequency.
    const auto peak = std::max_element (points.begin (), points.end (), [] (auto a, auto b) { return a.y < b.y; });
    EXPECT_FLOAT_EQ (peak->y, 1.0f);
    EXPECT_NEAR (peak->x, OverviewSpectralComponent::xForFrequency (f0, 800), 2.0);

    for (float cents : {-1200.0f, -500.0f, 0.0f, 700.0f, 1200.0f})
    {
        setParameter (0, Keys::tuning, cents);
        const auto value = parameter (0, Keys::tuning);
        const auto out = play (0, second / 4);

        // Played frequency from the rising zero crossings, first to last.
        int first = -1, last = -1, count = 0;
        for (int i = 1000; i < (int)out.size (); ++i)
            if (out[(size_t)i - 1] < 0.0f && out[(size_t)i] >= 0.0f)
            {
                // The crossing is placed by a straight line between two frames: from -0.03 to 0.01
                // it lies 0.01 / 0.04 = 0.25 of a frame before i. Positions are then kept as whole
                // thousandths of a frame.
                const double at = i - out[(size_t)i] / (out[(size_t)i] - out[(size_t)i - 1]);
                if (first < 0)
                    first = (int)std::lround (at * 1000);
                last = (int)std::lround (at * 1000);
                ++count;
            }
        ASSERT_GT (count, 10);
        // The crossings enclose count - 1 periods. At 1000 Hz a period is 48 frames, so 11
        // crossings span 480 frames or 0.01 s, and 10 / 0.01 gives 1000.
        const double played = (count - 1) / ((last - first) / 1000.0 / rate);

        const double shift = OverviewTuningViewer::shiftForCents (value, 800);
        // The shift is in pixels and does not depend on the frequency. Moving the x of f0 by it
        // and mapping back gives the frequency ratio the picture shows, about 2 at +1200 cents.
        const double drawnRatio =
            OverviewSpectralComponent::frequencyForX (OverviewSpectralComponent::xForFrequency (f0, 800) + shift, 800) /
            f0;
        EXPECT_NEAR (drawnRatio, played / f0, 1e-3 * drawnRatio) << "tuning " << value;
    }
}

TEST_F (ParameterViewerTest, SnapshotsOfEachViewerOverALoop)
{
    // A two-bar loop of decaying kicks and noisy hats.
    const int frames = 2 * second;
    juce::AudioBuffer<float> loop (1, frames);
    loop.clear ();
    juce::Random random (7);
    for (int hit = 0; hit < 8; ++hit)
    {
        const int start = hit * frames / 8;
        const bool kick = hit % 2 == 0;
        for (int i = 0; i < frames / 8; ++i)
        {
            // t starts again with each hit of 12000 frames (0.25 s). The kick's phase factor 1 + 2
            // * exp(-30 t) makes it begin near 165 Hz and fall towards 55 Hz.
            const double t = i / rate;
            const float v =
                kick ? (float)(0.9 * std::sin (2 * M_PI * 55 * t * (1 + 2 * std::exp (-t * 30))) * std::exp (-t * 8))
                     : (float)((random.nextFloat () * 2 - 1) * 0.4 * std::exp (-t * 40));
            loop.setSample (0, start + i, loop.getSample (0, start + i) + v);
        }
    }
    auto sound = addPad (0, loop, rate);
    settleAnalyses ();
    setParameter (0, Keys::shape, 0.3f);
    setParameter (0, Keys::compression, 0.8f);
    setParameter (0, Keys::tuning, 300.0f);
    setParameter (0, Keys::reserved1, 0.7f);

    OSDLookAndFeel look;
    auto dry = std::make_shared<SampledSoundThumbnail> (sound, 600 - 8, true);

    OverviewShapeViewer shape (*processor);
    shape.setSize (592, 142);
    shape.setLookAndFeel (&look);
    shape.setSound (sound);
    shape.setThumbnail (dry);
    paintUntil (shape, [&] { return shape.getShapedThumbnail () != nullptr; });
    EXPECT_TRUE (test::savePng (snapshot (shape), "ShapeViewer"));

    OverviewCompressionViewer compression (*processor);
    compression.setSize (592, 142);
    compression.setSound (sound);
    compression.setThumbnail (dry);
    paintUntil (
        compression, [&]
        { return compression.getAppliedGainPath () != nullptr && compression.getCompressedThumbnail () != nullptr; });
    EXPECT_TRUE (test::savePng (snapshot (compression), "CompressionViewer"));

    OverviewTuningViewer tuning (*processor);
    tuning.setSize (592, 142);
    tuning.setSound (sound);
    // The spectrum is there once setSound returns, which the tuning test relies on too, so no job
    // is waited for.
    EXPECT_TRUE (test::savePng (snapshot (tuning), "TuningViewer"));

    OverviewToneViewer tone (*processor);
    tone.setSize (592, 142);
    tone.setSound (sound);
    EXPECT_TRUE (test::savePng (snapshot (tone), "ToneViewer"));

    juce::Image waveform (juce::Image::ARGB, 600, 150, true);
    {
        juce::Graphics g (waveform);
        g.fillAll (juce::Colour (0xff1e1e1e));
        SampledSoundThumbnail (sound, 592, false)
            .draw (g, {4.0f, 4.0f, 592.0f, 142.0f}, OverviewColours::lightenedAccent.withAlpha ((juce::uint8)204));
    }
    EXPECT_TRUE (test::savePng (waveform, "SampleThumbnail"));
    // JUCE does not take ownership of a look and feel, so the viewer lets go of it before look is
    // destroyed.
    shape.setLookAndFeel (nullptr);

    // The grid names exactly the ten frequencies, only 10 kHz with its unit.
    const juce::StringArray labels{"20", "40", "100", "200", "500", "1k", "2k", "5k", "10 kHz", "20k"};
    EXPECT_EQ (OverviewSpectralComponent::gridLabels (), labels);
}
