// A voice's behaviour heard through the processor: pads hold synthesised samples, notes
// go in through processBlock, and the output is compared with levels, envelopes, rates
// and filter responses worked out here from their formulas.

#include "engine/SampledSound.h"
#include "engine/VoiceDispatcher.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"
#include "SineProbe.h"

#include <cmath>
#include <functional>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int oneSecond = 48000;

/** The pan law's gains, from its formula (the engine uses tables). */
double panLeft (double q) { return 1.1 - 1.1 * std::pow (q, 2.9); }
// Mirror image of panLeft: panRight (q) equals panLeft (1 - q). q runs from 0, hard left, where
// the left gain is 1.1 and the right gain 0, to 1, hard right.
double panRight (double q) { return 1.1 - 1.1 * std::pow (1.0 - q, 2.9); }
// The gain of either channel at q = 0.5 is 1.1 - 1.1 * 0.5^2.9, about 0.953 and not 1, so the
// expected levels of pads left in the middle carry this factor.
const double centre = panLeft (0.5);

// Each level fills one channel, so { 0.5f } makes a mono sample and { 0.2f, 0.6f } a stereo one.
// With a steady sample, every output frame shows directly the gain the voice applied.
juce::AudioBuffer<float> constant (int frames, std::initializer_list<float> levels)
{
    juce::AudioBuffer<float> buffer ((int) levels.size(), frames);
    int ch = 0;
    for (auto level : levels)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch++), level, frames);
    return buffer;
}

// Mono and starting at phase zero; writeSine makes a unit sine, so the gain applied afterwards is
// the peak amplitude.
juce::AudioBuffer<float> sine (int frames, double frequency, double sampleRate, float amplitude)
{
    juce::AudioBuffer<float> buffer (1, frames);
    test::writeSine (buffer.getWritePointer (0), frames, frequency, sampleRate);
    buffer.applyGain (amplitude);
    return buffer;
}

/** A processor for a host that offers mono outputs. */
class MonoCapableProcessor : public AudioProcessor
{
public:
    MonoCapableProcessor() : AudioProcessor (false, false) {}
    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        return isLayoutSupported (layout, true);
    }
};

// Each test gets its own processor and folder. The usual order is addPad, waitUntilReady,
// prepareToPlay, play; waitUntilReady must follow the last addPad, because it replaces the
// analyses of just the pads present at that moment. Pad n answers to note 36 + n. No note-off is
// sent, so a voice ends with its region or by a choke.
class SampledVoiceTest : public ::testing::Test
{
protected:
    void SetUp() override { processor = test::makeProcessor(); }

    VoiceDispatcher& dispatcher() { return processor->getVoiceDispatcher(); }
    // A juce::ValueTree refers to shared data, so appending to the returned copy changes the
    // processor's own state.
    juce::ValueTree sounds() { return processor->getStateTree().getChildWithName (Keys::sounds); }

    /** Adds a pad holding `sample` (written as a float WAV) with extra `sound` properties. */
    juce::ValueTree addPad (int pad, const juce::AudioBuffer<float>& sample, double sampleRate = rate,
                            std::initializer_list<std::pair<juce::Identifier, juce::var>> properties = {})
    {
        const auto file = folder["pad" + juce::String (pad) + ".wav"];
        // EXPECT rather than ASSERT, because the ASSERT macros need a function returning void and
        // this one returns the node.
        EXPECT_TRUE (test::writeAudioFile (file, sample, sampleRate, 32));

        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, pad, nullptr);
        node.setProperty (Keys::location, juce::URL (file).toString (false), nullptr);
        // The extras are set before the node joins the tree, so listeners of the tree meet a pad
        // whose trims and flags are already complete.
        for (const auto& [key, value] : properties)
            node.setProperty (key, value, nullptr);
        sounds().appendChild (node, nullptr);
        return node;
    }

    /** Waits until every pad is loaded and analysed, then gives every sound the same
        known analyses (flat make-ups of 1, the default tone corners, a -20 dB threshold),
        so that the levels below follow from the parameters alone. */
    void waitUntilReady()
    {
        ASSERT_TRUE (test::runMessageLoopUntil ([this] {
            for (const auto& node : sounds())
            {
                auto sound = dispatcher().soundAt ((int) node[Keys::slot]);
                // The null check comes first because the other conditions go through the pointer.
                // A trim end of 0 counts as a region that has not been set yet.
                if (sound == nullptr || ! sound->isLoaded() || sound->getTrimRange().end == 0
                    || ! sound->hasAllAnalysisResults())
                    return false;
            }
            return true;
        }));

        SampledSound::MakeupCurve flat;
        // Spreads the points evenly from 0 to exactly 1; the cast keeps the division from being
        // done in integers.
        for (int i = 0; i < flat.size(); ++i)
            flat[i] = { (double) i / (flat.size() - 1), 1.0f, 1.0 };

        // This happens only once all results are in, so that an analysis still running cannot put
        // its own figures over these.
        for (const auto& node : sounds())
        {
            auto sound = dispatcher().soundAt ((int) node[Keys::slot]);
            sound->publishShapeMakeup (flat);
            sound->publishCompressionMakeup (flat);
            sound->publishToneResult ({});
            sound->setCompressionThreshold (-20.0f);
        }
    }

    void setParameter (int pad, const juce::Identifier& name, float value)
    {
        // setValueNotifyingHost expects a normalised value from 0 to 1, so a plain one such as
        // cents or decibels goes through the parameter's own range first.
        auto* p = processor->getParameterState().getParameter (parameterId (pad, name));
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** The value the engine reads, after the parameter's own rounding. */
    float parameter (int pad, const juce::Identifier& name)
    {
        return processor->getParameterState().getRawParameterValue (parameterId (pad, name))->load();
    }

    // The default velocity of 127 gives a velocity gain of 1, so tests that do not vary it can
    // leave it out of their expected levels.
    static juce::MidiBuffer noteOn (int note, int position = 0, int velocity = 127)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), position);
        return midi;
    }

    /** Plays `frames` frames in blocks, with `firstBlock` as the MIDI of the first one and
        `beforeBlock` called with each block's index; returns the first bus's output. */
    juce::AudioBuffer<float> play (const juce::MidiBuffer& firstBlock, int frames,
                                   const std::function<juce::MidiBuffer (int)>& beforeBlock = {})
    {
        // The processor renders all its output buses into one buffer with the first bus's channels
        // in front, so the result takes only those leading channels.
        const int mainChannels = processor->getBus (false, 0)->getNumberOfChannels();
        juce::AudioBuffer<float> result (mainChannels, frames);
        juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), block);

        // The processor always renders whole blocks, even when the result ends inside one: 48000
        // frames take 188 blocks, which moves the voices on by 48128 frames.
        for (int done = 0, index = 0; done < frames; done += block, ++index)
        {
            auto midi = index == 0 ? firstBlock : juce::MidiBuffer();
            // The callback runs before its block is rendered, so a parameter it sets or a voice it
            // inspects is seen at the boundary between two blocks. Its events are added to the
            // first block's MIDI, not put in its place.
            if (beforeBlock)
                midi.addEvents (beforeBlock (index), 0, block, 0);
            buffer.clear();
            processor->processBlock (buffer, midi);
            for (int ch = 0; ch < mainChannels; ++ch)
                result.copyFrom (ch, done, buffer, ch, 0, std::min (block, frames - done));
        }
        return result;
    }

    bool anyVoicePlays (int pad)
    {
        // hasSound is tested first, since an idle voice has no sound whose slot could be read.
        for (int i = 0; i < VoiceDispatcher::numVoices; ++i)
            if (dispatcher().getVoice (i).hasSound() && dispatcher().getVoice (i).getSound()->getSlot() == pad)
                return true;
        return false;
    }

    // Declared before the processor and therefore destroyed after it, so the folder holding the
    // pads' sample files outlives the processor that loads them.
    test::TemporaryFolder folder;
    std::unique_ptr<AudioProcessor> processor;
};
} // namespace

TEST_F (SampledVoiceTest, ShapeSetsTheEnvelopeOverTheRegion)
{
    struct Case
    {
        float shape;
        // Multiplied by the sample's 0.5 and the centre pan gain to give the expected output. For
        // shape 0, frame 984 is at 20.5 ms, half-way down the decay, so the gain is (1 - 0.5)^2 =
        // 0.25.
        std::function<double (double)> envelope; // seconds since the start to gain
    };
    const Case cases[] = {
        { 0.5f, [] (double) { return 1.0; } },
        // Fades in along the whole one-second region.
        { 1.0f, [] (double t) { return t; } },
        // Holds 20 ms, then falls to silence within 1 ms along (1 - f)^2.
        { 0.0f, [] (double t) { return t < 0.02 ? 1.0 : t < 0.021 ? std::pow (1.0 - (t - 0.02) / 0.001, 2.0) : 0.0; } },
    };
    addPad (0, constant (oneSecond, { 0.5f }));
    waitUntilReady();
    processor->prepareToPlay (rate, block);

    for (const auto& c : cases)
    {
        setParameter (0, Keys::shape, c.shape);
        // One block more than the region, so the frames from oneSecond on must be exactly silent
        // and the voice must have let go of its sound before the next shape is played.
        const auto out = play (noteOn (36), oneSecond + block);
        // The last frames are lost to the resampler reading ahead of what it delivers.
        for (int i = 0; i < oneSecond - 4; ++i)
            ASSERT_NEAR (out.getSample (0, i), 0.5 * centre * c.envelope (i / rate), 1e-4)
                << "shape " << c.shape << " frame " << i;
        EXPECT_EQ (out.getMagnitude (0, oneSecond, block), 0.0f) << "shape " << c.shape;
        EXPECT_FALSE (anyVoicePlays (0));
    }
}

TEST_F (SampledVoiceTest, SlicesLoseTheirLast15Milliseconds)
{
    struct Case
    {
        int trimEnd;
        bool sliced;
        // 15 ms are 720 frames at 48 kHz: 1440 - 720 leaves 720, while 480 is less than the cut
        // and leaves nothing.
        int soundingFrames;
    };
    const Case cases[] = {
        { 480, true, 0 },     // a 10 ms slice is all cut
        { 480, false, 480 },  // the same trim unsliced plays
        { 1440, true, 720 },  // 30 ms slice plays 15 ms
    };

    for (int pad = 0; pad < 3; ++pad)
        addPad (pad, constant (oneSecond, { 0.5f }), rate,
                { { Keys::sampleEnd, cases[pad].trimEnd }, { Keys::sliced, cases[pad].sliced } });
    waitUntilReady();
    processor->prepareToPlay (rate, block);

    for (int pad = 0; pad < 3; ++pad)
    {
        const auto& c = cases[pad];
        const auto out = play (noteOn (36 + pad), 2048);
        // With no sounding frames this covers the whole output, so the slice that is all cut may
        // not let even one frame through.
        EXPECT_EQ (out.getMagnitude (0, c.soundingFrames, 2048 - c.soundingFrames), 0.0f) << pad;
        if (c.soundingFrames > 0)
        {
            // Only the first frame is compared with the full level: both pads that sound end
            // inside their sample and play for less than the 960 frames of the end fade measured
            // in the next test.
            EXPECT_NEAR (out.getSample (0, 0), 0.5 * centre, 1e-4) << pad;
        }
        EXPECT_FALSE (anyVoicePlays (pad)) << pad;
    }
}

TEST_F (SampledVoiceTest, RegionEndingInsideTheSampleFadesOverItsLast20Milliseconds)
{
    // Pad 0 ends half-way through the sample, pad 1 plays its second half to the end.
    addPad (0, constant (oneSecond, { 0.5f }), rate, { { Keys::sampleEnd, oneSecond / 2 } });
    addPad (1, constant (oneSecond, { 0.5f }), rate, { { Keys::sampleStart, oneSecond / 2 } });
    waitUntilReady();
    processor->prepareToPlay (rate, block);

    const int half = oneSecond / 2, fade = 960;
    auto inside = play (noteOn (36), half + block);
    for (int i = 0; i < half; ++i)
    {
        // The region ends at 0.5 s, so the fade starts at 0.48 s, frame 23040. At frame 23520 f is
        // 0.5 and the gain 0.5^2.5, about 0.18; before the fade, max holds f at 0 and the gain at
        // 1.
        const auto f = std::max (0.0, (i / rate - 0.48) / 0.02);
        ASSERT_NEAR (inside.getSample (0, i), 0.5 * centre * std::pow (1.0 - f, 2.5), 1e-4) << i;
    }
    // Half-way through the fade a straight line would be at half the level, so this tells the
    // curved fade from a linear one without using the formula above.
    EXPECT_LT (inside.getSample (0, half - fade / 2), 0.5 * 0.5 * centre);

    // This region stops where the sample itself stops, so no fade is expected and the level holds
    // up to the few frames lost to the resampler.
    auto atEnd = play (noteOn (37), half + block);
    for (int i = 0; i < half - 4; ++i)
        ASSERT_NEAR (atEnd.getSample (0, i), 0.5 * centre, 1e-4) << i;
}

TEST_F (SampledVoiceTest, PanLawAndFiveMillisecondPanRamp)
{
    addPad (0, constant (oneSecond, { 0.5f }));
    waitUntilReady();
    processor->prepareToPlay (rate, block);

    // Set before the note starts, so the voice begins hard left without a ramp: q is 0, which
    // gives 0.5 * 1.1 = 0.55 on the left and silence on the right.
    setParameter (0, Keys::pan, -50.0f);
    auto hardLeft = play (noteOn (36), block);
    for (int i = 0; i < block; ++i)
    {
        ASSERT_NEAR (hardLeft.getSample (0, i), 0.5 * 1.1, 1e-4) << i;
        ASSERT_NEAR (hardLeft.getSample (1, i), 0.0, 1e-4) << i;
    }
    play ({}, oneSecond); // let it end

    // Centre, then hard left from block 2: 240 frames (5 ms) move it across.
    setParameter (0, Keys::pan, 0.0f);
    const int moveAt = 2 * block, steps = 240;
    // The pan changes just before block 2 is rendered, so the ramp begins on that block's first
    // frame, frame 512.
    auto moving = play (noteOn (36), 4 * block, [&] (int index) {
        if (index == 2)
            setParameter (0, Keys::pan, -50.0f);
        return juce::MidiBuffer();
    });
    for (int i = 0; i < moveAt; ++i)
        ASSERT_NEAR (moving.getSample (0, i), 0.5 * centre, 1e-4) << i;
    for (int k = 0; k < 2 * block; ++k)
    {
        // Dividing by steps - 1 puts both ends on the ramp: k = 0 is still at the centre and k =
        // 239 is already hard left, where q then stays.
        const auto q = k < steps ? 0.5 - 0.5 * k / (steps - 1) : 0.0;
        ASSERT_NEAR (moving.getSample (0, moveAt + k), 0.5 * panLeft (q), 1e-4) << k;
        ASSERT_NEAR (moving.getSample (1, moveAt + k), 0.5 * panRight (q), 1e-4) << k;
    }
}

TEST_F (SampledVoiceTest, TuningAndSampleRatesSetThePlaybackRate)
{
    struct Case
    {
        double sampleRate, outputRate;
        float cents;
        double heardFrequency; // of a 1 kHz sine in the sample
    };
    const Case cases[] = {
        { 48000.0, 48000.0, 1200.0f, 2000.0 },
        { 48000.0, 44100.0, 0.0f, 1000.0 },
        { 44100.0, 48000.0, -1200.0f, 500.0 },
        { 48000.0, 48000.0, 700.0f, 1000.0 * std::pow (2.0, 700.0 / 1200.0) },
    };

    for (int pad = 0; pad < 4; ++pad)
    {
        const auto& c = cases[pad];
        addPad (pad, sine ((int) c.sampleRate, 1000.0, c.sampleRate, 0.5f), c.sampleRate);
        setParameter (pad, Keys::tuning, c.cents);
    }
    waitUntilReady();

    for (int pad = 0; pad < 4; ++pad)
    {
        const auto& c = cases[pad];
        // Prepared again for each pad, because the output rate is part of the case.
        processor->prepareToPlay (c.outputRate, block);

        // One second of sample frames at sampleRate * 2^(cents/1200) frames per second.
        const auto ratio = std::pow (2.0, parameter (pad, Keys::tuning) / 1200.0) * c.sampleRate / c.outputRate;
        // The sample has c.sampleRate frames, and each output frame uses up `ratio` of them. An
        // octave up at equal rates gives 48000 / 2 = 24000 frames; 44.1 kHz an octave down into 48
        // kHz gives 44100 / 0.459375 = 96000.
        const auto expectedLength = c.sampleRate / ratio;
        const auto out = play (noteOn (36 + pad), (int) expectedLength + 4 * block);

        // Counts back over exact zeros to the last sounding frame. The tolerance of 16 frames
        // leaves room for those lost at the end of the sample.
        int length = out.getNumSamples();
        while (length > 0 && out.getSample (0, length - 1) == 0.0f)
            --length;
        EXPECT_NEAR (length, expectedLength, 16.0) << pad;

        // Fifty periods of the expected pitch, since the projection is exact only over whole
        // periods: 2 kHz at 48 kHz gives 1200 frames. A voice at another pitch would show a much
        // smaller amplitude here.
        const auto window = (int) std::round (50.0 * c.outputRate / c.heardFrequency);
        const auto amplitude = test::amplitudeAt (out.getReadPointer (0, 4000), window, c.heardFrequency, c.outputRate);
        EXPECT_NEAR (amplitude, 0.5 * centre, 0.01) << pad;
    }
}

TEST_F (SampledVoiceTest, VelocityGainIsItsSquare)
{
    addPad (0, constant (oneSecond, { 0.5f }));
    waitUntilReady();
    processor->prepareToPlay (rate, block);

    for (int velocity : { 127, 100, 64, 1 })
    {
        const auto out = play (noteOn (36, 0, velocity), block);
        const auto v = velocity / 127.0;
        // Velocity 100 gives (100 / 127)^2, about 0.62. The tolerance has to be this small because
        // velocity 1 leaves a level of only about 0.00003, which must still differ from silence.
        EXPECT_NEAR (out.getSample (0, 100), 0.5 * v * v * centre, 1e-5) << velocity;
        // Lets the one-second sample run out, so that the next velocity is not mixed with this
        // voice.
        play ({}, oneSecond);
    }
}

TEST_F (SampledVoiceTest, CompressionZeroLeavesTheSignalAndOneCompressesAsItsCurveSays)
{
    const auto loud = test::makeDecayingSine (1, oneSecond / 2, rate, 0, 0.9f);
    addPad (0, loud);
    // A steady level lets the compressor settle on one gain, which can then be compared with its
    // static curve.
    addPad (1, constant (oneSecond / 2, { 0.5f }));
    waitUntilReady();
    processor->prepareToPlay (rate, block);

    setParameter (0, Keys::compression, 0.0f);
    const auto untouched = play (noteOn (36), oneSecond / 2);
    for (int i = 0; i < oneSecond / 2 - 4; ++i)
        ASSERT_NEAR (untouched.getSample (0, i), loud.getSample (0, i) * centre, 1e-5) << i;

    // Amount 1: threshold -20 dB, ratio 6; a steady 0.5 (-6 dB) lies above the 6 dB knee.
    setParameter (1, Keys::compression, 1.0f);
    const auto compressed = play (noteOn (37), oneSecond / 2);
    const auto levelDb = 20.0 * std::log10 (0.5);
    // Above the knee the output level is threshold + (level - threshold) / ratio, here -20 + 13.98
    // / 6 = -17.67 dB. Less the input's -6.02 dB, that is a gain of -11.65 dB, and the flat
    // make-up curve adds nothing.
    const auto gainDb = (levelDb + 20.0) / 6.0 - 20.0 - levelDb;
    // Starts 100 ms in, so the compressor's way down to its steady gain is not compared.
    for (int i = 4800; i < oneSecond / 2 - 4; ++i)
        ASSERT_NEAR (compressed.getSample (0, i), 0.5 * std::pow (10.0, gainDb / 20.0) * centre, 1e-4) << i;
}

TEST_F (SampledVoiceTest, MonoOutputReceivesTheAverageOfAStereoSample)
{
    {
        // JUCE's AudioProcessor takes its wrapper type while it is being constructed, so the scope
        // needs to cover only the construction.
        test::ScopedWrapperType wrapper (juce::AudioProcessor::wrapperType_VST3);
        processor = std::make_unique<MonoCapableProcessor>();
    }
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    // A layout has to describe every bus, so the other fifteen outputs are listed as disabled and
    // the single mono channel is all that is rendered.
    for (int bus = 1; bus < 16; ++bus)
        layout.outputBuses.add (juce::AudioChannelSet::disabled());
    ASSERT_TRUE (processor->setBusesLayout (layout));

    addPad (0, constant (oneSecond, { 0.2f, 0.6f }));
    setParameter (0, Keys::pan, -30.0f); // pan has no meaning on one channel
    waitUntilReady();
    processor->prepareToPlay (rate, block);
    ASSERT_EQ (dispatcher().getNumOutputChannels(), 1);

    const auto out = play (noteOn (36), 4 * block);
    ASSERT_EQ (out.getNumChannels(), 1);
    // (0.2 + 0.6) / 2 = 0.4, without the centre pan gain that the stereo tests multiply by.
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.4, 1e-5) << i;
}

TEST_F (SampledVoiceTest, ChokeFadesOver5MillisecondsAndEndsWithin10)
{
    // Pad 1 is silent and chokes pad 0, so the output is pad 0's voice alone.
    addPad (0, constant (oneSecond, { 0.4f }));
    auto choker = addPad (1, constant (oneSecond, { 0.0f }));
    // The choke group sits on the pad that does the choking, and each item names by index a pad
    // that it silences.
    juce::ValueTree item (Keys::item);
    item.setProperty (Keys::index, 0, nullptr);
    choker.getOrCreateChildWithName (Keys::chokeGroup, nullptr).appendChild (item, nullptr);
    waitUntilReady();
    processor->prepareToPlay (rate, block);

    // The choking note falls 100 frames into block 2, at frame 612. The fade then ends at frame
    // 852, and the voice must be gone by frame 1092.
    const int chokeAt = 2 * block + 100, fade = 240, end = 480;
    // Starts as true so that the test fails if the callback never reaches block 5 to look.
    bool playedAfterEnd = true;
    const auto out = play (noteOn (36), 6 * block, [&] (int index) {
        if (index == 2)
            return noteOn (37, 100);
        if (index == 5) // the previous block ran past chokeAt + 10 ms
            playedAfterEnd = anyVoicePlays (0);
        return juce::MidiBuffer();
    });

    for (int i = 0; i < chokeAt; ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.4 * centre, 1e-5) << i;
    // The frame of the choke is already one step down, at 239/240 of the level, and the 240th
    // frame is exactly zero.
    for (int k = 0; k < fade; ++k)
        ASSERT_NEAR (out.getSample (0, chokeAt + k), 0.4 * centre * (1.0 - (k + 1.0) / fade), 1e-5) << k;
    EXPECT_EQ (out.getMagnitude (0, chokeAt + fade, 6 * block - chokeAt - fade), 0.0f);
    // Checks the test's own timing: the 10 ms limit must lie before block 5, frame 1280, where the
    // voices are inspected.
    EXPECT_LT (chokeAt + end, 5 * block);
    EXPECT_FALSE (playedAfterEnd);
}

TEST_F (SampledVoiceTest, PreviewKeepsOnlyVolumeAndPan)
{
    const auto tone = sine (oneSecond, 1000.0, rate, 0.5f);
    addPad (0, tone);
    // Tuning, shape, compression and tone are set far from neutral, so any of them reaching the
    // preview would spoil the comparison with the plain sine below.
    setParameter (0, Keys::tuning, 1200.0f);
    setParameter (0, Keys::shape, 0.0f);
    setParameter (0, Keys::compression, 1.0f);
    setParameter (0, Keys::tone, 0.0f);
    setParameter (0, Keys::volume, -6.0f);
    setParameter (0, Keys::pan, -25.0f);
    waitUntilReady();
    processor->prepareToPlay (rate, block);

    // The preview is triggered before any block is rendered and play gets no MIDI, so what is
    // heard comes from the preview alone.
    dispatcher().preview (0, 0, 0);
    const auto out = play ({}, oneSecond + block);

    // Editor triggers have velocity 0.8.
    const auto q = (parameter (0, Keys::pan) + 50.0) / 100.0;
    // Velocity gives 0.8^2 = 0.64 and -6 dB about 0.501, together about 0.32. Volume and pan are
    // read back, so the parameters' own rounding is included.
    const auto gain = 0.8 * 0.8 * std::pow (10.0, parameter (0, Keys::volume) / 20.0);
    for (int i = 0; i < oneSecond - 4; ++i)
    {
        ASSERT_NEAR (out.getSample (0, i), tone.getSample (0, i) * gain * panLeft (q), 1e-4) << i;
        ASSERT_NEAR (out.getSample (1, i), tone.getSample (0, i) * gain * panRight (q), 1e-4) << i;
    }
    EXPECT_EQ (out.getMagnitude (0, oneSecond, block), 0.0f);
}

TEST_F (SampledVoiceTest, ReversedPlaysItsRegionBackwards)
{
    // A decaying sine played backwards grows louder, so playback in the wrong direction cannot
    // pass.
    const auto sample = test::makeDecayingSine (1, oneSecond, rate, 0, 0.8f);
    addPad (0, sample, rate, { { Keys::reversed, true } });
    // Trims count in playing direction: frames 1000 … 5000 of the reversed sample.
    addPad (1, sample, rate, { { Keys::reversed, true }, { Keys::sampleStart, 1000 }, { Keys::sampleEnd, 5000 } });
    waitUntilReady();
    processor->prepareToPlay (rate, block);

    // Pad 1 sounds for 4000 frames and its fade takes the last 960, so the first 3000 are still at
    // full level. Its first frame is sample frame 47999 - 1000 = 46999.
    const struct
    {
        int pad, start, checked;
    } cases[] = { { 0, 0, oneSecond - 4 }, { 1, 1000, 3000 } }; // pad 1 fades out over its last 20 ms

    for (const auto& c : cases)
    {
        const auto out = play (noteOn (36 + c.pad), oneSecond);
        for (int i = 0; i < c.checked; ++i)
            ASSERT_NEAR (out.getSample (0, i), sample.getSample (0, oneSecond - 1 - (c.start + i)) * centre, 1e-5)
                << "pad " << c.pad << " frame " << i;
    }
}

TEST_F (SampledVoiceTest, ToneZeroFiltersWithTheFortyHertzLowPass)
{
    // Tone 0: a second-order Butterworth low-pass at 40 Hz and high-pass at 1 Hz, both
    // bilinear with prewarping, so their magnitudes are those of the analog prototypes
    // at the warped frequency.
    auto warped = [] (double f, double corner) { return std::tan (M_PI * f / rate) / std::tan (M_PI * corner / rate); };
    // The product of both filters. At 40 Hz the low-pass is at its corner and gives 1 / sqrt (2),
    // about -3 dB; at 200 Hz the ratio is about 5 and the gain about -28 dB. The high-pass hardly
    // changes either.
    auto expectedGain = [&] (double f) {
        const auto low = warped (f, 40.0), high = warped (f, 1.0);
        return 1.0 / std::sqrt (1.0 + std::pow (low, 4.0)) * high * high / std::sqrt (1.0 + std::pow (high, 4.0));
    };

    const double frequencies[] = { 40.0, 200.0 };
    for (int pad = 0; pad < 2; ++pad)
    {
        addPad (pad, sine (oneSecond, frequencies[pad], rate, 0.5f));
        setParameter (pad, Keys::tone, 0.0f);
    }
    waitUntilReady();
    processor->prepareToPlay (rate, block);

    for (int pad = 0; pad < 2; ++pad)
    {
        const auto f = frequencies[pad];
        const auto out = play (noteOn (36 + pad), oneSecond);
        // Half a second of whole periods after the filters have settled.
        const auto amplitude = test::amplitudeAt (out.getReadPointer (0, 12000), 24000, f, rate);
        // Dividing by the sample's level and the centre pan gain leaves the filters' gain alone,
        // which is compared in decibels.
        EXPECT_NEAR (test::toDb (amplitude / (0.5 * centre)), test::toDb (expectedGain (f)), 0.1) << f << " Hz";
    }
}
