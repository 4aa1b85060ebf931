/*
 * Follows an SFZ kit all the way from text to sound. Six takes of different pitch are written as
 * WAV files beside an SFZ file, which is imported, written as a kit and opened in a processor;
 * MIDI notes are then rendered and each hit is named by the take it resembles most. Samples arrive
 * while the message loop runs, so the test waits for every layer of both pads before it renders.
 * The hits must keep their order, because the sequence moves on with each one.
 */
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/KitFixtures.h"
#include "kit/KitImportWriter.h"
#include "kit/SfzKitReader.h"
#include "kit/StateLoader.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
constexpr double rate = 44100.0;
// A take lasts 0.1 s, and the block below covers about 0.19 s at the same rate.
constexpr int sampleFrames = 4410;
constexpr int blockFrames = 8192; // a hit rings out within its block

/** A decaying sine of its own pitch per take, so that a rendered hit names its take. */
juce::AudioBuffer<float> take (double hz)
{
    juce::AudioBuffer<float> buffer (1, sampleFrames);
    for (int i = 0; i < sampleFrames; ++i)
        buffer.setSample (0, i,
                          0.7f * (float)(std::sin (juce::MathConstants<double>::twoPi * hz * i / rate) *
                                         std::exp (-3.0 * i / sampleFrames)));
    return buffer;
}

double correlation (const float* a, const float* b, int n)
{
    double ab = 0, aa = 0, bb = 0;
    for (int i = 0; i < n; ++i)
    {
        ab += (double)a[i] * b[i];
        aa += (double)a[i] * a[i];
        bb += (double)b[i] * b[i];
    }
    // Dividing by both energies makes the score independent of level, so velocity and gain do not
    // affect which take wins. A signal without energy scores 0 instead of dividing by zero.
    return aa > 0 && bb > 0 ? ab / std::sqrt (aa * bb) : 0.0;
}

/** The take whose sample the block's left channel resembles most, "silent" when it holds nothing. */
juce::String heardTake (const juce::AudioBuffer<float>& block,
                        const std::map<juce::String, juce::AudioBuffer<float>>& takes)
{
    // Has to come before the comparison: a silent block scores 0 against every take, which beats
    // the starting -1, and the first name in the map would be reported.
    if (block.getMagnitude (0, 0, block.getNumSamples()) < 1.0e-7f)
        return "silent";
    juce::String best;
    double bestScore = -1;
    for (const auto& [name, samples] : takes)
        if (const auto score = correlation (block.getReadPointer (0), samples.getReadPointer (0), sampleFrames);
            score > bestScore)
        {
            best = name;
            bestScore = score;
        }
    return best;
}
} // namespace

TEST (SfzKitPlayback, EachVelocityAndEachHitOfASequencePlaysItsTakeOnItsKey)
{
    test::ScopedKitFolders folders;
    test::TemporaryFolder source;
    std::map<juce::String, juce::AudioBuffer<float>> takes;
    double hz = 180.0;
    for (const auto* name : {"soft", "mid", "hard", "rr1", "rr2", "rr3"})
    {
        // Multiplies before use, so soft gets 246.6 Hz, mid about 338 Hz and so on up to about
        // 1190 Hz for rr3. The spacing keeps the takes from resembling each other.
        takes[name] = take (hz *= 1.37);
        ASSERT_TRUE (test::writeAudioFile (source[juce::String (name) + ".wav"], takes[name], rate, 24));
    }
    const auto sfz = source["Kit.sfz"];
    // The notation puts d2 at 38. The sequence lists position 2 before position 1, so playing in
    // file order would be noticed.
    ASSERT_TRUE (sfz.replaceWithText (R"(
        <group> key=36
        <region> hivel=40 sample=soft.wav
        <region> lovel=41 hivel=90 sample=mid.wav
        <region> lovel=91 sample=hard.wav
        <group> key=d2 seq_length=3
        <region> seq_position=2 sample=rr2.wav
        <region> seq_position=1 sample=rr1.wav
        <region> seq_position=3 sample=rr3.wav
    )"));

    const auto import = SfzKitReader::read (sfz);
    ASSERT_FALSE (import.failed()) << import.getError();
    const auto kitFile = folders["kits/Kit.korvel"];
    ASSERT_TRUE (kitFile.getParentDirectory().createDirectory());
    const auto written = KitImportWriter::write (import, kitFile);
    ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();

    // Opened with the General MIDI map active, the kit's own notes play its pads.
    auto processor = test::makeProcessor();
    // Set before the kit is opened, so that the notes the kit brings along are the ones in force.
    processor->getStateTree()
        .getChildWithName (Keys::mapping)
        .setProperty (Keys::preset, "generalMidiMapping", nullptr);
    auto kit = std::make_shared<Kit> (kitFile);
    ASSERT_TRUE (kit->load (nullptr));
    auto stream = kit->createStateStream();
    ASSERT_NE (stream, nullptr);
    StateLoader loader (processor->getStateTree(), processor->getKitManager(), StateLoader::Options::openKit());
    ASSERT_TRUE (loader.restoreState (*stream, kit)) << loader.getStatusMessage();
    ASSERT_TRUE (test::runMessageLoopUntil (
        [&]
        {
            for (int pad = 0; pad < 2; ++pad)
            {
                const auto sound = processor->getVoiceDispatcher().soundAt (pad);
                // There is no sound on the pad, or one with fewer layers, until loading has come
                // far enough, so both count as "not yet".
                if (sound == nullptr || sound->getNumLayers() != 3)
                    return false;
                for (int i = 0; i < 3; ++i)
                    if (!sound->getLayer (i).isLoaded())
                        return false;
            }
            return true;
        }));

    processor->prepareToPlay (rate, blockFrames);
    juce::AudioBuffer<float> block (32, blockFrames);
    const auto hit = [&] (int note, int velocity)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8)velocity), 0);
        // The buffer is used again for every hit; what the last one left must not be taken for
        // this one.
        block.clear();
        processor->processBlock (block, midi);
        return heardTake (block, takes);
    };

    // Velocities sit on both sides of each border, 40/41 and 90/91. The hits on 38 vary in
    // velocity on purpose: only their count moves the sequence, so the fourth is back at rr1.
    const struct
    {
        int note, velocity;
        const char* heard;
    } hits[] =
        {
            {36, 1, "soft"},  {36, 40, "soft"},  {36, 41, "mid"},     {36, 90, "mid"},
            {36, 91, "hard"}, {36, 127, "hard"}, {38, 100, "rr1"},    {38, 10, "rr2"},
            {38, 127, "rr3"}, {38, 64, "rr1"},   {37, 100, "silent"}, // the chromatic map would have played pad 2 here
        };
    for (const auto& h : hits)
        EXPECT_EQ (hit (h.note, h.velocity), juce::String (h.heard)) << "note " << h.note << " velocity " << h.velocity;
}
