/*
 * Drives pads with several sample layers through a whole processor and checks which layer answers
 * a hit, at what level and for how long. Pads are described as ValueTree nodes added to the
 * processor's state; the dispatcher then holds a SampledSound for the pad's slot, whose loading is
 * awaited on the message loop. Most samples are constant, so one output value identifies the layer
 * and its gain. The tests either ask the sound for its choices directly or render note-ons for pad
 * 2 and measure the output. Layer edits go to the same tree afterwards and have to reach the sound
 * already in use. The last test checks LayerTable alone, without a processor.
 */
#include "engine/LayerTable.h"
#include "engine/SampledSound.h"
#include "engine/VoiceDispatcher.h"
#include "engine/VoiceGain.h"
#include "kit/Keys.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <functional>
#include <vector>

using namespace korvel;

namespace
{
// The sample files are written at this rate too, so an untuned sample plays one file frame per
// output frame and soundingFrames() can be compared with file lengths directly.
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int snareNote = 38;           // pad 2 in the default map
constexpr float centreGain = 0.952632f; // the shape stage at its centre: 1.1 - 1.1 * 0.5^2.9

// The cases fill this by position, as in {1, 127, 0.1f, 0.0, true}, so the order of the fields
// matters. An empty {} is a layer over the full velocity range at level 0.1 whose file exists.
struct LayerSpec
{
    int low = 1, high = 127;
    float level = 0.1f; // the layer's constant sample value
    double gainDb = 0.0;
    bool missing = false; // its file does not exist
};

/** A processor whose pads hold layers of constant-level samples, so that every output
    value tells which layer sounds and at what gain. */
class PadLayersTest : public ::testing::Test
{
protected:
    // Runs before each test, so no pad, round robin count or sounding voice carries over from one
    // test to the next.
    void SetUp() override
    {
        processor = test::makeProcessor();
        processor->prepareToPlay (rate, block);
    }

    // A ValueTree is a handle to shared data: adding to or removing from the returned copy changes
    // the processor's own state.
    juce::ValueTree sounds() { return processor->getStateTree().getChildWithName (Keys::sounds); }
    VoiceDispatcher& dispatcher() { return processor->getVoiceDispatcher(); }

    // Gives the URL of a mono file holding one constant value. For a missing layer the name is
    // made up but no file is written, so loading it has to fail; the conditional evaluates just
    // the branch it takes.
    juce::String sampleUrl (float level, bool missing)
    {
        juce::AudioBuffer<float> sample (1, sampleFrames);
        juce::FloatVectorOperations::fill (sample.getWritePointer (0), level, sample.getNumSamples());
        return missing ? juce::URL (folder["missing" + juce::String (++files) + ".wav"]).toString (false)
                       : sampleUrl (sample);
    }

    // The count is raised before use, so names start at 1 and do not repeat within a test. A
    // replaced sample therefore has a new URL, never the old one with other contents.
    juce::String sampleUrl (const juce::AudioBuffer<float>& sample)
    {
        const auto file = folder["sample" + juce::String (++files) + ".wav"];
        EXPECT_TRUE (test::writeAudioFile (file, sample, rate, 32));
        return juce::URL (file).toString (false);
    }

    // Builds the pad's node, adds it to the state and returns its sound once loading has settled,
    // which includes a layer whose file is missing. The layers must not be empty, as the first one
    // is read for the pad's own sample.
    std::shared_ptr<SampledSound> addPad (int pad, const std::vector<LayerSpec>& layers, const juce::String& selection)
    {
        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, pad, nullptr);
        node.setProperty (Keys::name, "pad " + juce::String (pad), nullptr);
        node.setProperty (Keys::layerSelection, selection, nullptr);
        // Layer 0 has no location of its own: its sample is the one named on the pad's node, and
        // its child below carries just the range and the gain.
        node.setProperty (Keys::location, sampleUrl (layers.front().level, layers.front().missing), nullptr);

        juce::ValueTree layersNode (Keys::layers);
        for (size_t i = 0; i < layers.size(); ++i)
        {
            juce::ValueTree layer (Keys::layer);
            if (i > 0)
                layer.setProperty (Keys::location, sampleUrl (layers[i].level, layers[i].missing), nullptr);
            layer.setProperty (Keys::velocityLow, layers[i].low, nullptr);
            layer.setProperty (Keys::velocityHigh, layers[i].high, nullptr);
            layer.setProperty (Keys::gainDb, layers[i].gainDb, nullptr);
            layersNode.appendChild (layer, nullptr);
        }
        node.appendChild (layersNode, nullptr);
        // The node joins the state when it is complete, so the sound is made from all its layers
        // at once. It must exist as soon as this returns, since the next line asks for it without
        // running the message loop.
        sounds().appendChild (node, nullptr);

        auto sound = dispatcher().soundAt (pad);
        EXPECT_NE (sound, nullptr);
        // A null sound keeps the condition false, so the helper reports a failure instead of the
        // lambda dereferencing null. Callers that go on to use the sound check it themselves.
        EXPECT_TRUE (test::runMessageLoopUntil ([&] { return sound != nullptr && sound->hasSettledLoading(); }));
        return sound;
    }

    /** Layers chosen by hits at the velocities, one after the other. */
    static std::vector<int> choices (SampledSound& sound, const std::vector<int>& velocities)
    {
        // Choosing a layer can move the round robin or random sequence on, so the result depends
        // on the order of the velocities and on earlier choices from the same sound.
        std::vector<int> chosen;
        for (auto v : velocities)
            chosen.push_back (sound.chooseLayer (v));
        return chosen;
    }

    /** One block with a note at frame 0, rendered as a host's audio thread would; then
        the voice is played out, so that the next hit sounds alone. */
    juce::AudioBuffer<float> hit (int velocity)
    {
        juce::AudioBuffer<float> buffer (32, block);
        juce::MidiBuffer midi;
        const auto seen = test::renderOnAudioThread (
            *processor, buffer, midi,
            [velocity] (juce::MidiBuffer& m)
            { m.addEvent (juce::MidiMessage::noteOn (1, snareNote, (juce::uint8)velocity), 0); });
        EXPECT_EQ (seen.heapCalls, 0);
        EXPECT_EQ (seen.lockCalls, 0);

        // The returned buffer holds the first block alone; what follows goes to a second buffer.
        // 1000 blocks are 256000 frames, far beyond the 24000 of an untuned sample, so the limit
        // is reached only if the voice fails to end.
        juce::AudioBuffer<float> rest (32, block);
        for (int i = 0; i < 1000; ++i)
        {
            // Without this the note could still be in the buffer and start again in the next
            // block.
            midi.clear();
            processor->processBlock (rest, midi);
            if (rest.getMagnitude (0, 0, block) == 0.0f)
                break;
        }
        EXPECT_EQ (rest.getMagnitude (0, 0, block), 0.0f);
        return buffer;
    }

    /** Frames a hit sounds for, from its note to the end of its voice. */
    int soundingFrames (int velocity)
    {
        juce::AudioBuffer<float> buffer (32, block);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, snareNote, (juce::uint8)velocity), 0);
        int frames = 0;
        // Counts the frames of channel 0 above a small threshold and stops at the first block with
        // none. The longest case, an octave down, needs about 48000 frames, or 188 blocks of the
        // 1000 allowed.
        for (int i = 0; i < 1000; ++i)
        {
            processor->processBlock (buffer, midi);
            midi.clear();
            int sounding = 0;
            for (int f = 0; f < block; ++f)
                sounding += std::abs (buffer.getSample (0, f)) > 1e-6f ? 1 : 0;
            if (sounding == 0)
                break;
            frames += sounding;
        }
        return frames;
    }

    // Half a second at 48 kHz, long enough for a constant sample to fill the whole first block
    // that hit() returns.
    static constexpr int sampleFrames = 24000;
    // Declared before the processor, so it is destroyed after it: the processor is gone before the
    // folder holding its samples.
    test::TemporaryFolder folder;
    int files = 0;
    std::unique_ptr<AudioProcessor> processor;
};
} // namespace

TEST_F (PadLayersTest, HitsChooseTheLayerTheirVelocityAndTheSelectionName)
{
    const std::vector<int> sweep{1, 30, 31, 40, 60, 61, 90, 100, 127};
    struct Case
    {
        const char* what;
        std::vector<LayerSpec> layers;
        const char* selection;
        std::vector<int> velocities;
        std::vector<int> expected;
    };
    // In the gaps case, velocity 40 is 10 away from both 30 and 50 and goes to the first; 41 is 11
    // and 9 away and goes to the second. Reversed ends 200 and 64 become 64 to 127. Round robin
    // keeps one count for all velocities: with hits 100, 100, 20, 100, 100 the counts 0 to 4 fall
    // on two, two, one, two and two candidates, giving layers 1, 2, 0, 2, 1. A failed layer is no
    // candidate, so three takes with the middle one missing alternate 0, 2.
    const Case cases[] = {
        {"touching ranges", {{1, 30}, {31, 60}, {61, 127}}, "velocity", sweep, {0, 0, 1, 1, 1, 2, 2, 2, 2}},
        {"overlapping ranges: the first that holds it",
         {{1, 60}, {40, 127}, {1, 127}},
         "velocity",
         sweep,
         {0, 0, 0, 0, 0, 1, 1, 1, 1}},
        {"gaps: the nearest range, the first of equals",
         {{20, 30}, {50, 60}, {90, 100}},
         "velocity",
         {1, 40, 41, 45, 75, 76, 127},
         {0, 0, 1, 1, 1, 2, 2}},
        {"reversed and out-of-range ends are clamped",
         {{200, 64}, {0, 63}},
         "velocity",
         {1, 63, 64, 127},
         {1, 1, 0, 0}},
        {"round robin over three takes, twelve hits",
         {{}, {}, {}},
         "roundRobin",
         std::vector<int> (12, 100),
         {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}},
        {"round robin among the layers that hold the velocity",
         {{1, 64}, {65, 127}, {65, 127}},
         "roundRobin",
         {100, 100, 20, 100, 100},
         {1, 2, 0, 2, 1}},
        {"a layer that failed is skipped by round robin",
         {{}, {1, 127, 0.1f, 0.0, true}, {}},
         "roundRobin",
         {90, 90, 90, 90},
         {0, 2, 0, 2}},
        {"a failed layer's velocities go to the nearest playable one",
         {{1, 40}, {41, 80, 0.1f, 0.0, true}, {81, 127}},
         "velocity",
         {30, 50, 75, 100},
         {0, 0, 2, 2}},
    };

    int pad = 0;
    for (const auto& c : cases)
    {
        // A slot of its own gives each case a new sound, whose round robin count starts at zero.
        auto sound = addPad (pad++, c.layers, c.selection);
        ASSERT_NE (sound, nullptr) << c.what;
        EXPECT_EQ (choices (*sound, c.velocities), c.expected) << c.what;
    }
}

TEST_F (PadLayersTest, RandomSelectionRepeatsAfterARenderStartsAndDiffersBetweenPads)
{
    // Three layers over the full range, so any hit may choose any of them. Both pads get the same
    // layers, which leaves the pad as the reason for a different sequence.
    const std::vector<LayerSpec> takes (3);
    auto first = addPad (0, takes, "random");
    auto second = addPad (1, takes, "random");
    const std::vector<int> hits (12, 100);

    // These must be the first choices since SetUp() prepared the processor, because they are
    // compared with the first ones after it is prepared again below.
    const auto firstRun = choices (*first, hits);
    const auto secondPad = choices (*second, hits);
    // A new render starts from the same point.
    processor->releaseResources();
    // Twice the rate: the sequence must not depend on it.
    processor->prepareToPlay (rate * 2, block);
    EXPECT_EQ (choices (*first, hits), firstRun);
    EXPECT_NE (firstRun, secondPad);
    // A selection stuck on one layer would pass the repeat check, so the twelve hits must also
    // have reached all three.
    for (int layer = 0; layer < 3; ++layer)
        EXPECT_NE (std::find (firstRun.begin(), firstRun.end(), layer), firstRun.end()) << layer;
}

TEST_F (PadLayersTest, FourLayerPadPlaysEachVelocityFromItsLayerAtItsGain)
{
    const std::vector<LayerSpec> layers{
        {1, 40, 0.1f, 0.0}, {41, 80, 0.2f, -6.0}, {81, 110, 0.3f, 3.0}, {111, 127, 0.25f, -2.5}};
    // Pad 2 is the one that the note sent by hit() plays.
    addPad (2, layers, "velocity");
    const std::vector<std::pair<int, int>> velocityAndLayer{{20, 0}, {60, 1}, {90, 2}, {127, 3}};

    for (auto [velocity, index] : velocityAndLayer)
    {
        // The reference: the layer's own sample read back, its gain in dB, the velocity's
        // square and the shape stage's centre gain.
        const auto& layer = dispatcher().soundAt (2)->getLayer (index);
        // The value is constant through the file, so any frame would do. Reading it back takes in
        // whatever the file format did to the level. For velocity 127 the result is 0.25 at -2.5
        // dB, about 0.1875, times 1 for the velocity and the centre gain: about 0.1786.
        const auto sampleValue = test::readAudioFile (layer.getSource().getFile()).getSample (0, 100);
        const auto expected = sampleValue * juce::Decibels::decibelsToGain ((float)layers[(size_t)index].gainDb) *
                              VoiceGain::gainForVelocity ((float)velocity / 127.0f) * centreGain;

        const auto out = hit (velocity);
        // The last frame of the block is as far from the note's start as one block allows. The
        // mono sample must reach both channels at the same level.
        EXPECT_NEAR (out.getSample (0, block - 1), expected, 1e-4) << "velocity " << velocity;
        EXPECT_NEAR (out.getSample (1, block - 1), expected, 1e-4) << "velocity " << velocity;
    }
}

TEST_F (PadLayersTest, RoundRobinPadAlternatesItsTakesInTheOutput)
{
    addPad (2, {{1, 127, 0.1f}, {1, 127, 0.2f}, {1, 127, 0.4f}}, "roundRobin");
    // Two rounds of three takes, which shows the return to the first. At velocity 127 the velocity
    // gain is 1, so it is left out of the expected value.
    const float levels[] = {0.1f, 0.2f, 0.4f, 0.1f, 0.2f, 0.4f};
    for (auto level : levels)
        EXPECT_NEAR (hit (127).getSample (0, block - 1), level * centreGain, 1e-4);
}

TEST_F (PadLayersTest, PadWithoutLayersHasOneLayerEverywhere)
{
    juce::ValueTree node (Keys::sound);
    node.setProperty (Keys::slot, 2, nullptr);
    node.setProperty (Keys::location, sampleUrl (0.3f, false), nullptr);
    sounds().appendChild (node, nullptr);
    auto sound = dispatcher().soundAt (2);
    // Settled loading alone would also hold for a file that failed, hence the second condition.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return sound->hasSettledLoading() && sound->isLoaded(); }));

    EXPECT_EQ (sound->getNumLayers(), 1);
    EXPECT_EQ (choices (*sound, {1, 64, 127}), (std::vector<int>{0, 0, 0}));
    // The single layer exists in the sound alone: loading must not write a layers node into the
    // saved state. The local node shares its data with the state, so it would show one.
    EXPECT_FALSE (node.getChildWithName (Keys::layers).isValid());
    EXPECT_NEAR (hit (127).getSample (0, block - 1), 0.3f * centreGain, 1e-4);
}

TEST_F (PadLayersTest, LayerEditsTakeEffectWhileThePadPlaysOn)
{
    // Layer 0 (the pad's own sample) answers 1-63 at 0.1, layer 1 answers 64-127 at 0.2.
    const std::vector<LayerSpec> base{{1, 63, 0.1f}, {64, 127, 0.2f}};
    const auto level = [] (float value, double gainDb = 0.0)
    { return value * (float)juce::Decibels::decibelsToGain (gainDb); };
    struct Case
    {
        const char* what;
        using NewSample = std::function<juce::String (float level)>;
        // Receives a function that writes a new sample file and returns its URL, then the pad's
        // node and its layers node. Both are handles, so taking them by value still edits the
        // state.
        std::function<void (const NewSample&, juce::ValueTree sound, juce::ValueTree layers)> edit;
        std::vector<std::pair<int, float>> hits; // velocity, the layer's level times its gain
    };
    // In the first case layer 1 shrinks to start at 100, which leaves velocity 80 in a gap: 17
    // from layer 0's end at 63 and 20 from 100, so layer 0 answers. With layer 1 removed, velocity
    // 100 likewise falls to layer 0.
    const Case cases[] = {
        {"a range",
         [] (auto&, auto, auto l) { l.getChild (1).setProperty (Keys::velocityLow, 100, nullptr); },
         {{80, level (0.1f)}, {110, level (0.2f)}}},
        {"a layer's gain",
         [] (auto&, auto, auto l) { l.getChild (1).setProperty (Keys::gainDb, -6.0, nullptr); },
         {{100, level (0.2f, -6.0)}, {20, level (0.1f)}}},
        {"the own sample's gain",
         [] (auto&, auto, auto l) { l.getChild (0).setProperty (Keys::gainDb, 3.0, nullptr); },
         {{20, level (0.1f, 3.0)}, {100, level (0.2f)}}},
        {"the selection",
         [] (auto&, auto s, auto l)
         {
             // Layer 0 must hold velocity 100 too, or round robin would have a single candidate
             // there and nothing to alternate.
             l.getChild (0).setProperty (Keys::velocityHigh, 127, nullptr);
             s.setProperty (Keys::layerSelection, "roundRobin", nullptr);
         },
         {{100, level (0.1f)}, {100, level (0.2f)}, {100, level (0.1f)}}},
        {"a layer added between",
         [] (auto& newSample, auto, auto l)
         {
             juce::ValueTree layer (Keys::layer);
             layer.setProperty (Keys::location, newSample (0.4f), nullptr);
             layer.setProperty (Keys::velocityLow, 100, nullptr);
             // Put before the layer that answers 64 to 127: both hold 110 and the first one wins,
             // while 80 still goes to the old layer. Appended at the end, it would not be chosen
             // at 110.
             l.addChild (layer, 1, nullptr);
         },
         {{110, level (0.4f)}, {80, level (0.2f)}, {20, level (0.1f)}}},
        {"a layer removed", [] (auto&, auto, auto l) { l.removeChild (1, nullptr); }, {{100, level (0.1f)}}},
        {"a layer's sample replaced",
         [] (auto& newSample, auto, auto l) { l.getChild (1).setProperty (Keys::location, newSample (0.5f), nullptr); },
         {{100, level (0.5f)}, {20, level (0.1f)}}},
        {"a layer moved before another of the same range",
         [] (auto& newSample, auto, auto l)
         {
             juce::ValueTree layer (Keys::layer);
             layer.setProperty (Keys::location, newSample (0.4f), nullptr);
             layer.setProperty (Keys::velocityLow, 64, nullptr);
             l.appendChild (layer, nullptr);
             // Both ranges hold velocity 100, so the order decides. Until this move the 0.2 layer
             // comes first; afterwards the new one at 0.4 does.
             l.moveChild (2, 1, nullptr);
         },
         {{100, level (0.4f)}, {20, level (0.1f)}}},
    };

    for (const auto& c : cases)
    {
        // Leaves the pad as the only child, so that getChild (0) below is the one just added and
        // no earlier edit remains.
        sounds().removeAllChildren (nullptr);
        const auto sound = addPad (2, base, "velocity");
        ASSERT_NE (sound, nullptr);
        auto node = sounds().getChild (0);
        c.edit ([this] (float value) { return sampleUrl (value, false); }, node, node.getChildWithName (Keys::layers));
        // Some edits name a new file, which has to be loaded before a hit can play it.
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return sound->hasSettledLoading(); })) << c.what;

        // The pad's sound stays: what changed is taken over on the audio thread at the
        // next hit, without allocating or locking there.
        EXPECT_EQ (dispatcher().soundAt (2), sound) << c.what;
        for (auto [velocity, layerLevel] : c.hits)
            EXPECT_NEAR (hit (velocity).getSample (0, block - 1),
                         layerLevel * VoiceGain::gainForVelocity ((float)velocity / 127.0f) * centreGain, 1e-4)
                << c.what << ", velocity " << velocity;
    }
}

TEST_F (PadLayersTest, LayerTrimsAndTuningTakeEffectWhileThePadPlaysOn)
{
    struct Case
    {
        const char* what;
        juce::Identifier property;
        juce::var value;
        double expectedFrames;
    };
    // The sample has 24000 frames. Ending at 6000 or starting at 18000 leaves 6000; 1200 cents
    // reads twice as fast and gives 12000, -1200 half as fast and gives 48000. The checks allow 2
    // percent, which is 120 frames for 6000.
    const Case cases[] = {
        {"the end trim", Keys::sampleEnd, 6000, 6000.0},
        {"the start trim", Keys::sampleStart, 18000, 6000.0},
        {"an octave up", Keys::tuning, 1200.0, sampleFrames / 2.0},
        {"an octave down", Keys::tuning, -1200.0, sampleFrames * 2.0},
    };
    for (const auto& c : cases)
    {
        sounds().removeAllChildren (nullptr);
        const auto sound = addPad (2, {{1, 63, 0.1f}, {64, 127, 0.2f}}, "velocity");
        ASSERT_NE (sound, nullptr);
        // Played before the edit, so that the change has to reach a sound already in use.
        EXPECT_NEAR (soundingFrames (100), sampleFrames, sampleFrames * 0.02) << c.what;

        // Child 1 is the layer for 64 to 127, heard at velocity 100; velocity 20 plays the other.
        // The message loop is not run after the edit, so the next hit must already follow it.
        sounds().getChild (0).getChildWithName (Keys::layers).getChild (1).setProperty (c.property, c.value, nullptr);
        EXPECT_NEAR (soundingFrames (100), c.expectedFrames, c.expectedFrames * 0.02) << c.what;
        // The other layer is untouched.
        EXPECT_NEAR (soundingFrames (20), sampleFrames, sampleFrames * 0.02) << c.what;
    }
}

TEST_F (PadLayersTest, ALayerRemovedWhileItSoundsPlaysOutWithoutFreeingOnTheAudioThread)
{
    const auto sound = addPad (2, {{1, 63, 0.1f}, {64, 127, 0.2f}}, "velocity");
    ASSERT_NE (sound, nullptr);
    // Kept to compare addresses, never dereferenced.
    const auto* removedLayer = &sound->getLayer (1);

    juce::AudioBuffer<float> buffer (32, block);
    juce::MidiBuffer midi;
    // Rendered directly because hit() would play the voice to its end, and the layer has to be
    // removed while it sounds.
    test::renderOnAudioThread (*processor, buffer, midi,
                               [] (juce::MidiBuffer& m)
                               { m.addEvent (juce::MidiMessage::noteOn (1, snareNote, (juce::uint8)100), 0); });
    ASSERT_EQ (processor->getVoiceDispatcher().getVoice (0).getLayer(), removedLayer);

    sounds().getChild (0).getChildWithName (Keys::layers).removeChild (1, nullptr);
    EXPECT_EQ (sound->getNumLayers(), 1);

    // The voice plays the removed layer on; the blocks free nothing on the audio thread,
    // the one that ends the voice included.
    const auto expected = 0.2f * VoiceGain::gainForVelocity (100.0f / 127.0f) * centreGain;
    // The remaining sample lasts about 93 blocks. The heap and lock counts are checked before the
    // loop may break, so the silent block that ends it is covered as well.
    for (int i = 0; i < 1000; ++i)
    {
        const auto seen = test::renderOnAudioThread (*processor, buffer, midi, [] (juce::MidiBuffer&) {});
        EXPECT_EQ (seen.heapCalls, 0);
        EXPECT_EQ (seen.lockCalls, 0);
        if (i == 0)
        {
            EXPECT_NEAR (buffer.getSample (0, block - 1), expected, 1e-4);
        }
        if (buffer.getMagnitude (0, 0, block) == 0.0f)
            break;
    }
    // Silence is not enough: the voice must also have let go of the sound it played.
    EXPECT_FALSE (processor->getVoiceDispatcher().getVoice (0).hasSound());
    // Velocity 100 now goes to the nearest layer left.
    EXPECT_NEAR (hit (100).getSample (0, block - 1), 0.1f * VoiceGain::gainForVelocity (100.0f / 127.0f) * centreGain,
                 1e-4);
}

TEST_F (PadLayersTest, AnalysesReadTheLoudestLayerAndTheLayersKeepTheirLevels)
{
    // The same decaying hit, the second take 12 dB louder.
    const auto soft = test::makeDecayingSine (1, sampleFrames, rate, 0, 0.2f);
    auto loud = soft;
    loud.applyGain (juce::Decibels::decibelsToGain (12.0f));

    // One take makes a pad without a layers node; with more, the first answers 1 to 63 and the
    // others 64 to 127. It also waits for the analysis results, which the descriptions compared
    // below are drawn from.
    const auto addLayeredPad = [this] (int pad, const std::vector<const juce::AudioBuffer<float>*>& takes)
    {
        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, pad, nullptr);
        node.setProperty (Keys::location, sampleUrl (*takes.front()), nullptr);
        juce::ValueTree layersNode (Keys::layers);
        for (size_t i = 0; i < takes.size() && takes.size() > 1; ++i)
        {
            juce::ValueTree layer (Keys::layer);
            if (i > 0)
                layer.setProperty (Keys::location, sampleUrl (*takes[i]), nullptr);
            layer.setProperty (Keys::velocityLow, i == 0 ? 1 : 64, nullptr);
            layer.setProperty (Keys::velocityHigh, i == 0 ? 63 : 127, nullptr);
            layersNode.appendChild (layer, nullptr);
        }
        if (layersNode.getNumChildren() > 0)
            node.appendChild (layersNode, nullptr);
        sounds().appendChild (node, nullptr);
        auto sound = dispatcher().soundAt (pad);
        EXPECT_TRUE (test::runMessageLoopUntil (
            [&] { return sound->hasSettledLoading() && sound->isLoadCompleted() && sound->hasAllAnalysisResults(); }));
        return sound;
    };
    // The loud take comes second, so a pad that analysed its first layer would be told apart from
    // one that analyses its loudest.
    const auto layered = addLayeredPad (2, {&soft, &loud});
    const auto loudAlone = addLayeredPad (3, {&loud});
    const auto softAlone = addLayeredPad (4, {&soft});
    EXPECT_EQ (&layered->getAnalysedLayer(), &layered->getLayer (1));

    const auto described = [] (const SampledSound& sound)
    {
        return sound.describeCompression (0.8).toXmlString() + sound.describeShape (0.8).toXmlString() +
               sound.describeTone (0.8).toXmlString();
    };
    EXPECT_EQ (described (*layered), described (*loudAlone));
    // Else the comparison shows nothing: the compression's threshold follows the level.
    EXPECT_NE (described (*softAlone), described (*loudAlone));

    // The shape make-up of the louder take applies to both: they stay 12 dB apart.
    auto* shape = processor->getParameterState().getParameter ("2:shape");
    // The host-facing setter takes a value from 0 to 1, so 0.8 in the parameter's own range is
    // converted first. The prefix 2 selects the pad that hit() plays.
    shape->setValueNotifyingHost (shape->convertTo0to1 (0.8f));
    // Dividing by the velocity's gain leaves the take's level. Velocity 100 plays the loud take
    // and 20 the soft one, over the same first block, so the ratio should be 12 dB, about 3.98.
    const auto peakAt = [this] (int velocity)
    { return hit (velocity).getMagnitude (0, 0, block) / VoiceGain::gainForVelocity ((float)velocity / 127.0f); };
    EXPECT_NEAR (peakAt (100) / peakAt (20), juce::Decibels::decibelsToGain (12.0f), 1e-3);
}

TEST (LayerTable, KeepsAtMostTheLayerLimit)
{
    // Five ranges more than the table keeps, all holding velocity 64, so the number of choices
    // there equals the number of layers kept.
    std::vector<LayerTable::Range> ranges ((size_t)LayerTable::maximumLayers + 5, LayerTable::Range{1, 127});
    const LayerTable table (ranges, LayerTable::Selection::roundRobin);
    EXPECT_EQ (table.getNumLayers(), LayerTable::maximumLayers);
    EXPECT_EQ (table.numChoices (64), LayerTable::maximumLayers);
    // The highest count below the limit lands on the last layer, so the kept layers can all be
    // reached.
    EXPECT_EQ (table.pick (64, LayerTable::maximumLayers - 1, [] (int) { return true; }),
               LayerTable::maximumLayers - 1);
    // When no layer is playable the pick is -1, which a caller must handle before using it as an
    // index.
    EXPECT_EQ (table.pick (64, 0, [] (int) { return false; }), -1);
}
