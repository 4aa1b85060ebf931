// Thumbnail columns against minima and maxima worked out here from the sample, and the
// drawing's per-frame squares, mirroring and widening of thin bands.

#include "overview/SampledSoundThumbnail.h"
#include "OverviewFixture.h"

#include <cmath>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;

/** A sample whose frames are all different: a chirp-like ramp of varying sign. */
juce::AudioBuffer<float> ramp (int frames)
{
    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        buffer.setSample (0, i,
                          0.9f * std::sin (0.001f * (float)i * (float)i / (float)frames) * ((float)i / (float)frames));
        buffer.setSample (1, i, 0.0f);
    }
    return buffer;
}

struct Reference
{
    int framesPerColumn;
    std::vector<float> lo, hi;
};

/** Columns of frames [first, first + n) of channel 0, per the summary rule. */
Reference reference (const juce::AudioBuffer<float>& sample, int first, int n, int width)
{
    Reference r;
    if (n < width)
    {
        r.framesPerColumn = 0;
        for (int i = 0; i < n; ++i)
        {
            r.lo.push_back (sample.getSample (0, first + i));
            r.hi.push_back (sample.getSample (0, first + i));
        }
        return r;
    }
    r.framesPerColumn = (int)std::floor ((double)n / width + 0.5);
    const int columns = n / r.framesPerColumn;
    for (int c = 0; c < columns; ++c)
    {
        float lo = 1e9f, hi = -1e9f;
        for (int j = 0; j < r.framesPerColumn; ++j)
        {
            const float v = sample.getSample (0, first + c * r.framesPerColumn + j);
            lo = std::min (lo, v);
            hi = std::max (hi, v);
        }
        r.lo.push_back (lo);
        r.hi.push_back (hi);
    }
    return r;
}

void expectColumns (SampledSoundThumbnail& thumbnail, const Reference& expected, const std::string& label)
{
    thumbnail.summariseNow ();
    ASSERT_EQ (thumbnail.getFramesPerColumn (), expected.framesPerColumn) << label;
    ASSERT_EQ (thumbnail.getNumColumns (), (int)expected.lo.size ()) << label;
    ASSERT_TRUE (thumbnail.isComplete ()) << label;
    for (int c = 0; c < thumbnail.getNumColumns (); ++c)
    {
        ASSERT_EQ (thumbnail.getMin (c), expected.lo[(size_t)c]) << label << " column " << c;
        ASSERT_EQ (thumbnail.getMax (c), expected.hi[(size_t)c]) << label << " column " << c;
    }
}

class SampledSoundThumbnailTest : public test::OverviewFixture
{
};
} // namespace

TEST_F (SampledSoundThumbnailTest, ColumnsHoldMinimumAndMaximumOfTheirFrames)
{
    struct Case
    {
        int frames;
        int width;
        int start, end; // trims
        bool reversed;
        bool trimmed;
    };
    const Case cases[] = {
        {48000, 500, 0, 48000, false, false},    // 96 frames per column exactly
        {48000, 700, 0, 48000, false, false},    // 68.57 rounds to 69; the remainder is dropped
        {1499, 1000, 0, 1499, false, false},     // 1.499 rounds to 1: more columns than pixels
        {48000, 640, 1000, 30000, false, true},  // trimmed region
        {48000, 640, 1000, 30000, true, true},   // reversed: the mirrored frames in file order
        {48000, 640, 1000, 30000, true, false},  // whole sample, reversed only in drawing
        {48000, 640, 20000, 20300, false, true}, // fewer frames than columns: per frame
        {48000, 640, 20000, 20300, true, true},
    };

    int pad = 0;
    for (const auto& c : cases)
    {
        const auto sample = ramp (c.frames);
        auto sound = addPad (pad, sample, rate,
                             {{Keys::sampleStart, c.start}, {Keys::sampleEnd, c.end}, {Keys::reversed, c.reversed}});
        ASSERT_NE (sound, nullptr);
        ASSERT_EQ (sound->getTrimRange ().start, c.start);
        ASSERT_EQ (sound->getTrimRange ().end, c.end);

        const int first = !c.trimmed ? 0 : c.reversed ? c.frames - c.end : c.start;
        const int n = c.trimmed ? c.end - c.start : c.frames;
        SampledSoundThumbnail thumbnail (sound, c.width, c.trimmed);
        EXPECT_EQ (thumbnail.isReversed (), c.reversed);
        EXPECT_EQ (thumbnail.getFirstFrame (), first);
        expectColumns (thumbnail, reference (sample, first, n, c.width),
                       "case " + std::to_string (c.frames) + "/" + std::to_string (c.width) + "/" +
                           std::to_string (c.start) + "/" + std::to_string (c.reversed) + "/" +
                           std::to_string (c.trimmed));
        pad = (pad + 1) % 16;
    }
}

TEST_F (SampledSoundThumbnailTest, ThinBandsAreWidenedToSevenTenthsOfAPixelExceptTheLastColumn)
{
    juce::AudioBuffer<float> sample (1, 4800);
    sample.clear ();
    for (int i = 2400; i < 4800; ++i)
        sample.setSample (0, i, 0.5f * std::sin ((float)i * 0.3f));
    auto sound = addPad (0, sample, rate);
    SampledSoundThumbnail thumbnail (sound, 100, false);

    const juce::Rectangle<float> area (0.0f, 0.0f, 100.0f, 40.0f);
    const float k = 20.0f;
    const auto path = thumbnail.getBandPath (area);
    ASSERT_EQ (thumbnail.getNumColumns (), 100);
    // Silent columns: min = max = 0 widened to ±0.35 px (except the last, never widened,
    // which is loud here anyway); loud columns stay as they were.
    for (int c = 0; c < 50; ++c)
    {
        EXPECT_NEAR (thumbnail.getMin (c) * k, -0.35f, 1e-5f) << c;
        EXPECT_NEAR (thumbnail.getMax (c) * k, 0.35f, 1e-5f) << c;
    }
    for (int c = 50; c < 100; ++c)
        EXPECT_GT ((thumbnail.getMax (c) - thumbnail.getMin (c)) * k, 10.0f) << c;

    // Widening is stored: a second pass leaves the columns as they are.
    const float before = thumbnail.getMax (0);
    thumbnail.getBandPath (area);
    EXPECT_NEAR (thumbnail.getMax (0), before, 1e-6f);
    EXPECT_EQ (path.getBounds ().getX (), 0.0f);
    EXPECT_EQ (path.getBounds ().getRight (), 100.0f);

    // A thumbnail of one column is a flat line through the middle: its only column is
    // the last one, which is never widened.
    juce::AudioBuffer<float> flat (1, 100);
    flat.clear ();
    auto quiet = addPad (1, flat, rate);
    SampledSoundThumbnail one (quiet, 1, false);
    one.getBandPath (area);
    EXPECT_EQ (one.getMin (0), 0.0f);
    EXPECT_EQ (one.getMax (0), 0.0f);
}

TEST_F (SampledSoundThumbnailTest, DrawingPutsTheSoundWhereItPlaysAndFramesAsSquares)
{
    // Loud in the first quarter only.
    juce::AudioBuffer<float> sample (1, 40000);
    sample.clear ();
    for (int i = 0; i < 10000; ++i)
        sample.setSample (0, i, (i % 2 == 0) ? 0.8f : -0.8f);

    const auto inkInColumns = [] (const juce::Image& image, int from, int to)
    {
        int ink = 0;
        for (int x = from; x < to; ++x)
            for (int y = 0; y < image.getHeight (); ++y)
                ink += image.getPixelAt (x, y).getAlpha () > 128 ? 1 : 0;
        return ink;
    };

    for (bool reversed : {false, true})
    {
        auto sound = addPad (reversed ? 1 : 0, sample, rate, {{Keys::reversed, reversed}});
        SampledSoundThumbnail thumbnail (sound, 200, false);
        juce::Image image (juce::Image::ARGB, 200, 60, true);
        juce::Graphics g (image);
        thumbnail.draw (g, image.getBounds ().toFloat (), juce::Colours::white);

        const int loudFrom = reversed ? 152 : 0, loudTo = reversed ? 200 : 48;
        const int quietFrom = reversed ? 0 : 52, quietTo = reversed ? 148 : 200;
        EXPECT_GT (inkInColumns (image, loudFrom, loudTo), 48 * 40) << "reversed " << reversed;
        // Only the middle line (widened to 0.7 px) remains elsewhere.
        EXPECT_LT (inkInColumns (image, quietFrom, quietTo), (quietTo - quietFrom) * 3) << "reversed " << reversed;
    }

    // Per-frame mode: four frames across 100 px draw four 2 x 2 squares at
    // (round(i * w / M) - 1, round(k - k v) - 1).
    juce::AudioBuffer<float> four (1, 4);
    const float values[] = {1.0f, 0.5f, 0.0f, -1.0f};
    for (int i = 0; i < 4; ++i)
        four.setSample (0, i, values[i]);
    auto sound = addPad (2, four, rate);
    SampledSoundThumbnail thumbnail (sound, 100, false);
    ASSERT_TRUE (thumbnail.isPerFrame ());
    juce::Image image (juce::Image::ARGB, 100, 40, true);
    {
        juce::Graphics g (image);
        thumbnail.draw (g, image.getBounds ().toFloat (), juce::Colours::white);
    }
    int inked = 0;
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 40; ++y)
            inked += image.getPixelAt (x, y).getAlpha () > 0 ? 1 : 0;
    const int expectedX[] = {-1, 24, 49, 74};
    const int expectedY[] = {-1, 9, 19, 39};
    int expectedInk = 0;
    for (int i = 0; i < 4; ++i)
        for (int dx = 0; dx < 2; ++dx)
            for (int dy = 0; dy < 2; ++dy)
            {
                const int x = expectedX[i] + dx, y = expectedY[i] + dy;
                if (x < 0 || y < 0 || x >= 100 || y >= 40)
                    continue;
                ++expectedInk;
                EXPECT_EQ (image.getPixelAt (x, y).getAlpha (), 255) << "frame " << i << " at " << x << "," << y;
            }
    EXPECT_EQ (inked, expectedInk);
}
