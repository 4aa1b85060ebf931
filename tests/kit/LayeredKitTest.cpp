/*
 * Tests that pads with several layers survive saving and reopening, judged by the sound they
 * render. Author builds one pad with takes on disk, render() plays a fixed series of hits through
 * a processor, and the audio from before the save is compared byte for byte with that of a freshly
 * opened kit. Two tests cover takes stored in the archive and takes left beside it. The last
 * checks that a pad without layers gets no trace of them in its manifest, and that opening and
 * saving again changes nothing there.
 */
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/KitFixtures.h"
#include "kit/StateLoader.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;
constexpr int snareNote = 38; // pad 2 in the default map

// First waits for the sound as a whole, then for each layer to complete or fail. As in the other
// waits, a layer that failed counts as settled, so tests check isLoaded() where it matters.
bool settled (AudioProcessor& p, int pad)
{
    return test::runMessageLoopUntil (
        [&]
        {
            // Completed, not only playable: a layer's md5 comes in when its hash has ended,
            // which on a loaded machine may be well after its samples can play.
            const auto sound = p.getVoiceDispatcher().soundAt (pad);
            if (sound == nullptr || !sound->hasSettledLoading())
                return false;
            for (int i = 0; i < sound->getNumLayers(); ++i)
                if (!sound->getLayer (i).isLoadCompleted() && !sound->getLayer (i).hasLoadError())
                    return false;
            return true;
        });
}

/** Hits at the velocities, a block each, from a fresh start of rendering. */
juce::AudioBuffer<float> render (AudioProcessor& p, const std::vector<int>& velocities)
{
    // Both renders in a comparison must begin from the same state, or what earlier hits left
    // behind would show up as a difference.
    p.releaseResources();
    p.prepareToPlay (rate, block);
    // Only two channels are kept, although the processor is given 32 to fill. The eight hits make
    // 8 * 512 = 4096 frames.
    juce::AudioBuffer<float> all (2, block * (int)velocities.size()), buffer (32, block);
    for (size_t i = 0; i < velocities.size(); ++i)
    {
        juce::MidiBuffer midi;
        // The note falls on the first frame of its block, so hit i starts at frame i * 512, and a
        // take longer than a block can still sound under the next hits.
        midi.addEvent (juce::MidiMessage::noteOn (1, snareNote, (juce::uint8)velocities[i]), 0);
        // The buffer still holds the previous block's output.
        buffer.clear();
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            all.copyFrom (ch, (int)i * block, buffer, ch, 0, block);
    }
    return all;
}

bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t)a.getNumSamples()) != 0)
            return false;
    return a.getNumSamples() == b.getNumSamples() && a.getNumChannels() == b.getNumChannels();
}

juce::String manifestOf (const juce::File& kitFile)
{
    juce::ZipFile zip (kitFile);
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (zip.getIndexOfFileName (Kit::manifestEntry)));
    return in != nullptr ? in->readEntireStreamAsString() : juce::String ("<missing>");
}

/** An author's processor with pad 2 holding takes of different lengths and pitches. */
struct Author
{
    test::ScopedKitFolders folders;
    test::TemporaryFolder samples;
    std::unique_ptr<AudioProcessor> processor = test::makeProcessor();

    juce::String writeSample (const juce::String& name, int frames)
    {
        const auto file = samples[name];
        EXPECT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (2, frames, rate, name.length()), rate, 24));
        return juce::URL (file).toString (false);
    }

    // Builds the sound node for pad 2. With one layer there is no layers node and the selection is
    // ignored. With four, takes 0 and 1 share velocities 1 to 63 and takes 2 and 3 share 64 to
    // 127. Gain and tuning differ for each: take 3 gets -6 dB, a tuning of 150 and 3500 frames. A
    // wrong pick or a lost setting therefore changes the rendered audio.
    void addPad (int layers, const juce::String& selection)
    {
        juce::ValueTree sound (Keys::sound);
        sound.setProperty (Keys::slot, 2, nullptr);
        sound.setProperty (Keys::name, "Snare", nullptr);
        sound.setProperty (Keys::location, writeSample ("Snare.wav", 3000), nullptr);
        if (layers > 1)
        {
            sound.setProperty (Keys::layerSelection, selection, nullptr);
            juce::ValueTree layersNode (Keys::layers);
            for (int i = 0; i < layers; ++i)
            {
                juce::ValueTree layer (Keys::layer);
                // Layer 0 plays the sample named on the sound node, so it has no location of its
                // own.
                if (i > 0)
                    layer.setProperty (Keys::location, writeSample ("Take" + juce::String (i) + ".wav", 2000 + 500 * i),
                                       nullptr);
                layer.setProperty (Keys::velocityLow, i < 2 ? 1 : 64, nullptr);
                layer.setProperty (Keys::velocityHigh, i < 2 ? 63 : 127, nullptr);
                layer.setProperty (Keys::gainDb, -2.0 * i, nullptr);
                layer.setProperty (Keys::tuning, 50.0 * i, nullptr);
                layersNode.appendChild (layer, nullptr);
            }
            sound.appendChild (layersNode, nullptr);
        }
        // Attached only when complete, so the processor never sees the pad with some of its layers
        // missing.
        processor->getStateTree().getChildWithName (Keys::sounds).appendChild (sound, nullptr);
        EXPECT_TRUE (settled (*processor, 2));
    }
};

/** Opens the kit in a fresh processor as the editor does. */
std::unique_ptr<AudioProcessor> reopen (const std::shared_ptr<Kit>& kit)
{
    auto reopened = test::makeProcessor();
    auto stream = kit->createStateStream();
    EXPECT_NE (stream, nullptr);
    StateLoader loader (reopened->getStateTree(), reopened->getKitManager(), StateLoader::Options::openKit());
    EXPECT_TRUE (loader.restoreState (*stream, kit)) << loader.getStatusMessage();
    EXPECT_TRUE (settled (*reopened, 2));
    return reopened;
}

// Soft and loud hits take turns, four in each velocity range, so that the two takes of a range get
// the chance to alternate. 64 is the lowest velocity of the upper range.
const std::vector<int> hits{20, 100, 30, 90, 40, 127, 50, 64};
} // namespace

TEST (LayeredKit, SavedKitReopensElsewhereAndRendersTheSameBytes)
{
    for (const auto* selection : {"roundRobin", "random"})
    {
        Author author;
        author.addPad (4, selection);
        const auto before = render (*author.processor, hits);
        // Two silent renders would also be equal, so the comparison below needs proof that
        // something was heard.
        EXPECT_GT (before.getMagnitude (0, 0, before.getNumSamples()), 0.0f);

        const auto kitFile = author.folders["kits/Layered.korvel"];
        auto kit = std::make_shared<Kit> (kitFile);
        ASSERT_TRUE (author.processor->saveKit (kit, {true, false}));

        // Every take is stored under "Samples/" with its md5, and no layer keeps a location.
        const auto manifest = juce::ValueTree::fromXml (manifestOf (kitFile));
        const auto layers = manifest.getChildWithName (Keys::kit)
                                .getChildWithName (Keys::sounds)
                                .getChildWithProperty (Keys::slot, 2)
                                .getChildWithName (Keys::layers);
        ASSERT_EQ (layers.getNumChildren(), 4);
        // Starts at 1 because the sample of layer 0 is recorded on the sound node.
        for (int i = 1; i < 4; ++i)
        {
            const auto layer = layers.getChild (i);
            EXPECT_EQ (layer[Keys::internal].toString(), "Samples/Take" + juce::String (i) + ".wav") << i;
            // An md5 is 32 hex digits. It is there to be saved because settled() waited for each
            // layer to complete.
            EXPECT_EQ (layer[Keys::md5].toString().length(), 32) << i;
            EXPECT_FALSE (layer.hasProperty (Keys::location)) << i;
            EXPECT_FALSE (layer.hasProperty (Keys::origin)) << i;
        }

        // Another user: another home, the author's samples gone.
        author.samples.get().deleteRecursively();
        test::ScopedKitFolders otherUser;
        const auto copied = otherUser["Downloads/Layered.korvel"];
        ASSERT_TRUE (copied.getParentDirectory().createDirectory());
        ASSERT_TRUE (kitFile.copyFileTo (copied));
        auto reopened = reopen (std::make_shared<Kit> (copied));
        const auto sound = reopened->getVoiceDispatcher().soundAt (2);
        ASSERT_EQ (sound->getNumLayers(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE (sound->getLayer (i).isLoaded()) << i;

        // For "random" this also requires that both processors pick the same takes in the same
        // order after prepareToPlay.
        EXPECT_TRUE (sameAudio (render (*reopened, hits), before)) << selection;
    }
}

TEST (LayeredKit, RelativeLocationsKeepTheTakesBesideTheKit)
{
    Author author;
    // Three layers leave the upper velocity range to take 2 alone, while takes 0 and 1 still share
    // the lower one.
    author.addPad (3, "velocity");
    const auto before = render (*author.processor, hits);

    // The kit is saved in the folder that holds the takes, so their relative paths are bare file
    // names.
    const auto kitFile = author.samples["Layered.korvel"];
    auto kit = std::make_shared<Kit> (kitFile);
    ASSERT_TRUE (author.processor->saveKit (kit, {false, true}));

    const auto layers = juce::ValueTree::fromXml (manifestOf (kitFile))
                            .getChildWithName (Keys::kit)
                            .getChildWithName (Keys::sounds)
                            .getChildWithProperty (Keys::slot, 2)
                            .getChildWithName (Keys::layers);
    EXPECT_EQ (layers.getChild (1)[Keys::external].toString(), "Take1.wav");
    EXPECT_EQ (layers.getChild (2)[Keys::external].toString(), "Take2.wav");

    auto reopened = reopen (kit);
    // Here the source must be a file, the opposite of a take stored in the kit.
    EXPECT_TRUE (reopened->getVoiceDispatcher().soundAt (2)->getLayer (2).getSource().isFile());
    EXPECT_TRUE (sameAudio (render (*reopened, hits), before));
}

TEST (LayeredKit, KitWithoutLayersIsWrittenAgainByteForByte)
{
    Author author;
    author.addPad (1, {});
    auto kit = std::make_shared<Kit> (author.folders["one/Plain.korvel"]);
    ASSERT_TRUE (author.processor->saveKit (kit, {}));

    // Opened and saved twice, each time once the pad has loaded and been analysed.
    juce::StringArray manifests;
    // Each turn opens the kit the previous one wrote: "one" is saved as "two", then "two" as
    // "three". The manifests of the last two are compared, both written by a processor that had
    // opened a kit.
    for (const auto* folder : {"two", "three"})
    {
        auto reopened = reopen (kit);
        const auto sound = reopened->getVoiceDispatcher().soundAt (2);
        // reopen() does not wait for the analysis, so this second wait brings both saves to the
        // same stage.
        ASSERT_TRUE (
            test::runMessageLoopUntil ([&] { return sound->isLoadCompleted() && sound->hasAllAnalysisResults(); }));
        kit = std::make_shared<Kit> (author.folders[juce::String (folder) + "/Plain.korvel"]);
        ASSERT_TRUE (reopened->saveKit (kit, {}));
        manifests.add (manifestOf (kit->getFile()));
    }
    // A plain text search, so it catches any element or property with "layer" in its name.
    EXPECT_FALSE (manifests[0].contains ("layer")) << manifests[0];
    EXPECT_EQ (manifests[1], manifests[0]);
}
