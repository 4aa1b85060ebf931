/*
 * Tests how a position in a sample moves to the nearest sign change, and how a dragged trim handle
 * uses that search as a fallback after slice hints. Each test writes a signal with known signs to
 * a file, loads it as a sound and hands the sound to a finder. The reversed flag is set on the
 * sound's node between cases, so one loaded sound serves both directions.
 */
#include "analysis/AnalyzerTestSupport.h"
#include "analysis/SliceHints.h"
#include "analysis/SoundTestFixture.h"
#include "analysis/TrimHandleSnapping.h"
#include "analysis/ZeroCrossingFinder.h"

using namespace korvel;

namespace
{
/** A loaded 32-bit float sample whose sign changes are known exactly. */
class ZeroCrossingFinderTest : public test::SoundTest
{
protected:
    std::shared_ptr<SampledSound> loadSigns (const juce::AudioBuffer<float>& sample)
    {
        const auto file = folder["signs.wav"];
        EXPECT_TRUE (test::writeAudioFile (file, sample, 48000.0, 32));
        std::shared_ptr<SampledSound> sound = loadSound (soundNode (0, file));
        EXPECT_TRUE (sound->isLoaded());
        return sound;
    }

    static void setReversed (SampledSound& sound, bool reversed)
    {
        auto node = sound.getTree();
        node.setProperty (Keys::reversed, reversed, nullptr);
    }
};

struct FindCase
{
    bool reversed;
    int position;
    // A playback position, mirrored when reversed; when nothing is found it is the input limited
    // to the sample's length.
    int expected;
    bool found;
};
} // namespace

TEST_F (ZeroCrossingFinderTest, FindsTheNearestSignChangeWithinTheRadius)
{
    // + for [0, 300), - for [300, 600), exact zeros for [600, 700), + for [700, 1000).
    auto sound = loadSigns (test::makeSignal (1000, [] (int i) { return i < 300 ? 0.5f : i < 600 ? -0.5f : i < 700 ? 0.0f : 0.5f; }));
    const ZeroCrossingFinder finder (sound, 50);

    // A reversed position p stands for frame 1000 - p. Position 700 is frame 300, the nearest
    // change is at frame 299, and 1000 - 299 gives 701.
    const FindCase cases[] = {
        { false, 290, 299, true },   // ahead: the last frame before the change
        { false, 310, 299, true },   // behind: the last frame of the other sign
        { false, 150, 150, false },  // nothing within 50 frames
        { false, 640, 599, true },   // zeros differ from the negative frames before them
        { false, -5, 0, false },     // outside the sample: clamped
        { false, 1000, 1000, false },
        { false, 5000, 1000, false },
        { true, 700, 701, true },    // reversed: frame 300 is position 700; the change lies behind it
        { true, 0, 0, false },       // reversed start: searched from the last frame, which has none near
    };

    for (const auto& c : cases)
    {
        setReversed (*sound, c.reversed);
        // Starts as the opposite of the expected answer, so the check fails if find leaves the
        // flag unwritten.
        bool found = ! c.found;
        EXPECT_EQ (finder.find (c.position, found), c.expected) << c.position << (c.reversed ? " reversed" : "");
        EXPECT_EQ (found, c.found) << c.position << (c.reversed ? " reversed" : "");
    }
}

TEST_F (ZeroCrossingFinderTest, TrimHandlesSnapToNearHitsElseToZeroCrossingsUnlessShiftIsHeld)
{
    // + for [0, 1000), - for [1000, 3000), + after; ten samples per pixel.
    auto sound = loadSigns (test::makeSignal (4000, [] (int i) { return i < 1000 || i >= 3000 ? 0.5f : -0.5f; }));
    const ZeroCrossingFinder finder (sound, TrimHandleSnapping::zeroCrossingRadius);
    // Reversed, the end of each region becomes its start: 4000, 2040 and 2000 turn into 0, 1960
    // and 2000, while 500 is no longer a start.
    const SliceHints hints ({ 500, 2000, 2040 }, 4000); // reversed: 0, 1960, 2000
    const TrimHandleSnapping::PixelMapping mapping { [] (int sample) { return sample / 10.0; },
                                                     [] (double pixel) { return (int) std::lround (pixel * 10.0); } };

    struct Case
    {
        const char* what;
        double pixel;
        bool shift, snapToHints, withHints, reversed;
        int expected;
        bool fromHint;
    };
    // Pixel 203 is sample 2030, with hits at pixels 200 and 204, so the nearer 2040 wins. Pixel
    // 55.5 is past the 5 pixel reach of hit 500, and the sign change at 999 is 444 samples off, so
    // 555 stays. Reversed pixel 295 is frame 4000 - 2950 = 1050; the change at 999 maps back to
    // 3001.
    const Case cases[] = {
        { "a hit 2 px away", 52.0, false, true, true, false, 500, true },
        { "a hit exactly 5 px away", 55.0, false, true, true, false, 500, true },
        { "the nearer of two hits", 203.0, false, true, true, false, 2040, true },
        { "no hit within 5 px: zero crossing", 95.5, false, true, true, false, 999, false },
        { "no crossing within 200 samples either", 55.5, false, true, true, false, 555, false },
        { "Shift: no snapping at all", 52.0, true, true, true, false, 520, false },
        { "Shift near a crossing", 95.5, true, true, true, false, 955, false },
        { "snapping to hits switched off", 52.0, false, false, true, false, 520, false },
        { "no hints", 203.0, false, true, false, false, 2030, false },
        { "reversed hits", 197.0, false, true, true, true, 1960, true },
        { "reversed crossing", 295.0, false, true, true, true, 3001, false },
    };

    for (const auto& c : cases)
    {
        // The finder reads the direction from the sound, while snap is told it by argument, so
        // both must be set alike.
        setReversed (*sound, c.reversed);
        const auto result = TrimHandleSnapping::snap (c.pixel, c.shift, c.snapToHints, c.withHints ? &hints : nullptr,
                                                      c.reversed, mapping, finder);
        EXPECT_EQ (result.position, c.expected) << c.what;
        EXPECT_EQ (result.fromSliceHint, c.fromHint) << c.what;
        EXPECT_EQ (result.pixel, c.expected / 10.0) << c.what;
    }

    juce::ValueTree viewState (Keys::viewState);
    EXPECT_TRUE (TrimHandleSnapping::snapsToSliceHints (viewState)) << "absent counts as on";
    viewState.setProperty (Keys::snapToSliceHints, false, nullptr);
    EXPECT_FALSE (TrimHandleSnapping::snapsToSliceHints (viewState));
}
