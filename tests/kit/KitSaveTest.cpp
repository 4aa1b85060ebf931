/*
 * Tests saving pads to a kit file and opening that file again. KitSaveFixture writes samples to a
 * temporary folder and puts them on a processor's pads by editing its state tree, then waits on
 * the message loop until they have loaded or failed. After a save the tests read the archive
 * directly for entry names, bytes and manifest properties, and most reopen or decode it to compare
 * the audio. The last test skips the processor and calls Kit::saveKit on a state tree built by
 * hand, to control exactly which entries of an existing kit are in use.
 */
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/KitFixtures.h"
#include "kit/KitManager.h"
#include "kit/RecentlyUsedList.h"
#include "kit/StateLoader.h"
#include "engine/SampledSound.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
/** A processor whose pads hold samples written to a temporary folder. */
struct KitSaveFixture
{
    test::ScopedKitFolders folders;
    test::TemporaryFolder samples;
    // Declared after the folders, so it is destroyed before them and is gone when they are cleaned
    // up.
    std::unique_ptr<AudioProcessor> processor = test::makeProcessor();

    juce::File writeSample (const juce::String& path, int channels, int frames, int bits)
    {
        auto buffer = test::makeDecayingSine (channels, frames, 44100.0, path.length());
        if (path.endsWith (".flac"))
            test::makeNonNegative (buffer);
        const auto file = samples[path];
        // Paths such as "a/Kick.wav" name subfolders that do not exist yet in the temporary
        // folder.
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (test::writeAudioFile (file, buffer, 44100.0, bits));
        return file;
    }

    // Adds a sound node to the live state tree, which is what makes the processor load the file.
    // Loading goes on after this returns, so call settled() before relying on the pad. The
    // location is a file URL, not a plain path.
    void putSample (int pad, const juce::File& file)
    {
        juce::ValueTree sound (Keys::sound);
        sound.setProperty (Keys::slot, pad, nullptr);
        sound.setProperty (Keys::location, juce::URL (file).toString (false), nullptr);
        sound.setProperty (Keys::name, file.getFileNameWithoutExtension(), nullptr);
        processor->getStateTree().getChildWithName (Keys::sounds).appendChild (sound, nullptr);
    }

    // Waits until each listed pad has a sound that either loaded or reported an error. Accepting
    // errors lets the tests with bad files go on, so a true result does not mean the audio is
    // there; check isLoaded() for that.
    static bool settled (AudioProcessor& p, std::initializer_list<int> pads)
    {
        return test::runMessageLoopUntil ([&]
        {
            for (auto pad : pads)
            {
                // Fetched anew at each poll, because the pad may have no sound yet when waiting
                // starts.
                const auto sound = p.getVoiceDispatcher().soundAt (pad);
                if (sound == nullptr || ! (sound->isLoaded() || sound->hasLoadError()))
                    return false;
            }
            return true;
        });
    }

    /** Opens the kit in a fresh processor the way the editor does and waits for its pads. */
    std::unique_ptr<AudioProcessor> reopen (const std::shared_ptr<Kit>& kit, std::initializer_list<int> pads)
    {
        auto reopened = test::makeProcessor();
        auto stream = kit->createStateStream();
        EXPECT_NE (stream, nullptr);
        StateLoader loader (reopened->getStateTree(), reopened->getKitManager(), StateLoader::Options::openKit());
        EXPECT_TRUE (loader.restoreState (*stream, kit)) << loader.getStatusMessage();
        EXPECT_TRUE (settled (*reopened, pads));
        return reopened;
    }
};

// A missing entry gives a visible marker instead of an empty string, so a failed comparison shows
// which of the two it was.
juce::String entryText (juce::ZipFile& zip, const juce::String& name)
{
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (zip.getIndexOfFileName (name)));
    return in != nullptr ? in->readEntireStreamAsString() : juce::String ("<missing>");
}

juce::MemoryBlock entryBytes (juce::ZipFile& zip, const juce::String& name)
{
    juce::MemoryBlock data;
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (zip.getIndexOfFileName (name)));
    if (in != nullptr)
        in->readIntoMemoryBlock (data);
    return data;
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

// Walks root, kit, sounds and then the sound with the slot. If a step finds nothing the result is
// an invalid tree, which has no properties at all, so a check that a property is absent means
// something only beside one that another is present.
juce::ValueTree soundInManifest (juce::ZipFile& zip, int slot)
{
    const auto manifest = juce::ValueTree::fromXml (entryText (zip, "kit1.xml"));
    return manifest.getChildWithName (Keys::kit).getChildWithName (Keys::sounds).getChildWithProperty (Keys::slot, slot);
}

// Compares bit for bit, with no tolerance. The sizes are compared first, so memcmp stays within
// both buffers.
bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

TEST (KitSave, StoresSamplesInsideAndReopensThemIdentical)
{
    KitSaveFixture f;
    const auto kick = f.writeSample ("a/Kick.wav", 2, 3000, 24);
    const auto otherKick = f.writeSample ("b/Kick.wav", 1, 2000, 16);
    const auto snare = f.writeSample ("c/Snare.flac", 2, 2500, 16);
    // Pads 0 and 3 share one file, while pad 1 holds a different file of the same name from
    // another folder. The first pair must share an entry and the second must not.
    f.putSample (0, kick);
    f.putSample (1, otherKick);
    f.putSample (2, snare);
    f.putSample (3, kick);
    ASSERT_TRUE (KitSaveFixture::settled (*f.processor, { 0, 1, 2, 3 }));

    const auto kitFile = f.folders["elsewhere/Mine.korvel"];
    auto kit = std::make_shared<Kit> (kitFile);
    ASSERT_TRUE (f.processor->saveKit (kit, {}));

    juce::ZipFile zip (kitFile);
    juce::StringArray names;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        names.add (zip.getEntry (i)->filename);
    // One string checks names, count and order together: three samples for four pads, in pad
    // order, with the manifest last.
    EXPECT_EQ (names.joinIntoString ("|"), "Samples/Kick.wav|Samples/Kick_2.wav|Samples/Snare.flac|kit1.xml");
    EXPECT_EQ (entryBytes (zip, "Samples/Kick.wav"), fileBytes (kick));
    EXPECT_EQ (entryBytes (zip, "Samples/Kick_2.wav"), fileBytes (otherKick));
    EXPECT_EQ (entryBytes (zip, "Samples/Snare.flac"), fileBytes (snare));

    const std::pair<int, const char*> internals[] = {
        { 0, "Samples/Kick.wav" }, { 1, "Samples/Kick_2.wav" }, { 2, "Samples/Snare.flac" }, { 3, "Samples/Kick.wav" }
    };
    for (auto& [slot, internal] : internals)
    {
        const auto sound = soundInManifest (zip, slot);
        // Pads 0 and 3 must both point to "Samples/Kick.wav", the entry they share.
        EXPECT_EQ (sound[Keys::internal].toString(), internal) << slot;
        EXPECT_FALSE (sound.hasProperty (Keys::location)) << slot;
        // With the default options the manifest still records the file a sample came from, but
        // under origin, while location is gone.
        EXPECT_TRUE (sound[Keys::origin].toString().startsWith ("file://")) << slot;
    }
    // The label comes from the file name: "Mine.korvel" gives "Mine".
    EXPECT_EQ (juce::ValueTree::fromXml (entryText (zip, "kit1.xml")).getChildWithName (Keys::kit)[Keys::label]
                   .toString(),
               "Mine");
    EXPECT_TRUE (RecentlyUsedList (KitManager::recentlyUsedKitsFile()).getPaths().contains (kitFile.getFullPathName()));

    auto reopened = f.reopen (kit, { 0, 1, 2, 3 });
    for (int pad = 0; pad < 4; ++pad)
    {
        const auto before = f.processor->getVoiceDispatcher().soundAt (pad);
        const auto after = reopened->getVoiceDispatcher().soundAt (pad);
        ASSERT_TRUE (after->isLoaded()) << pad;
        // The original files are still on disk, so equal audio alone would not prove that the pad
        // plays from the archive.
        EXPECT_FALSE (after->getSource().isFile()) << pad;
        EXPECT_TRUE (sameAudio (before->getSampleBuffer(), after->getSampleBuffer())) << pad;
    }
}

TEST (KitSave, RelativeLocationsKeepSamplesBesideTheKit)
{
    KitSaveFixture f;
    const auto snare = f.writeSample ("Snare.wav", 1, 2000, 24);
    // The sample sits in a folder next to the kit's own, so the path from kit to sample has to go
    // up one level.
    const auto besideSnare = f.folders["Samples/Snare.wav"];
    besideSnare.getParentDirectory().createDirectory();
    ASSERT_TRUE (snare.copyFileTo (besideSnare));
    f.putSample (0, besideSnare);
    ASSERT_TRUE (KitSaveFixture::settled (*f.processor, { 0 }));

    const auto kitFile = f.folders["Kits/Mine.korvel"];
    auto kit = std::make_shared<Kit> (kitFile);
    ASSERT_TRUE (f.processor->saveKit (kit, {true, true}));

    {
        juce::ZipFile zip (kitFile);
        // The single entry is the manifest; the sample is referred to and not stored.
        ASSERT_EQ (zip.getNumEntries(), 1);
        const auto sound = soundInManifest (zip, 0);
        // Relative to the folder of the kit file: from "Kits" up one level, then down into
        // "Samples".
        EXPECT_EQ (sound[Keys::external].toString(), "../Samples/Snare.wav");
        EXPECT_FALSE (sound.hasProperty (Keys::internal));
        EXPECT_FALSE (sound.hasProperty (Keys::origin));
    }

    auto reopened = f.reopen (kit, { 0 });
    const auto sound = reopened->getVoiceDispatcher().soundAt (0);
    ASSERT_TRUE (sound->isLoaded());
    // The relative path must resolve to the copy beside the kit, not to the first file written in
    // the samples folder, which holds the same audio.
    EXPECT_EQ (sound->getSource().getFile(), besideSnare);
    EXPECT_TRUE (sameAudio (sound->getSampleBuffer(), f.processor->getVoiceDispatcher().soundAt (0)->getSampleBuffer()));
}

TEST (KitSave, SamplesThatCannotBeStoredFailTheSaveAndLeaveTheOldFile)
{
    struct Case
    {
        const char* what;
        bool saves;
    };
    // In the first two cases there is no audio to be had from anywhere, so the save must fail. In
    // the third the file is gone but the pad still holds the decoded samples, which is enough to
    // save.
    const Case cases[] = {
        { "sample file missing", false },
        { "file that is not audio", false },
        { "sample deleted after loading", true },
    };
    for (auto& c : cases)
    {
        KitSaveFixture f;
        const auto kick = f.writeSample ("Kick.wav", 2, 1500, 24);
        f.putSample (0, kick);
        ASSERT_TRUE (KitSaveFixture::settled (*f.processor, { 0 }));
        const auto kitFile = f.folders["Mine.korvel"];
        auto kit = std::make_shared<Kit> (kitFile);
        // A good save first, so that there is an old file whose bytes a failed save must leave
        // alone.
        ASSERT_TRUE (f.processor->saveKit (kit, {}));
        const auto oldBytes = fileBytes (kitFile);

        const juce::String what (c.what);
        if (what == "sample file missing")
        {
            f.putSample (1, f.samples["nowhere/Snare.wav"]);
        }
        else if (what == "file that is not audio")
        {
            // The file exists and is named like a sample, so only trying to read it as audio shows
            // that it is none.
            f.samples["notes.wav"].replaceWithText ("private notes, not a sample");
            f.putSample (1, f.samples["notes.wav"]);
        }
        else
        {
            f.putSample (1, f.writeSample ("Snare.wav", 1, 1200, 16));
        }
        // Pad 1 settles with a load error in the first two cases and loaded in the third. Deleting
        // the file before this point could leave the pad without audio to save.
        ASSERT_TRUE (KitSaveFixture::settled (*f.processor, { 1 })) << c.what;
        juce::AudioBuffer<float> original;
        if (c.saves)
        {
            // Read before the file is deleted, as this is the only reference for the rebuilt
            // entry.
            original = test::readAudioFile (f.samples["Snare.wav"]);
            f.samples["Snare.wav"].deleteFile();
        }

        EXPECT_EQ (f.processor->saveKit (kit, {}), c.saves) << c.what;
        if (! c.saves)
        {
            EXPECT_EQ (fileBytes (kitFile), oldBytes) << c.what;
            continue;
        }

        // Rebuilt from the pad's decoded audio.
        juce::ZipFile zip (kitFile);
        // The entry is written out to a file because readAudioFile takes one.
        const auto rebuilt = f.folders["rebuilt.wav"];
        rebuilt.replaceWithData (entryBytes (zip, "Samples/Snare.wav").getData(),
                                 entryBytes (zip, "Samples/Snare.wav").getSize());
        // The framework's 16-bit writer and reader scale by 32767 and 32768: one step apart at most.
        const auto back = test::readAudioFile (rebuilt);
        ASSERT_EQ (back.getNumSamples(), original.getNumSamples());
        ASSERT_EQ (back.getNumChannels(), original.getNumChannels());
        // A sample of 20000 is read as 20000 / 32768 and written as that times 32767, about
        // 19999.4, so it comes back as 19999 or 20000. The extra hundredth in the tolerance leaves
        // room for float rounding. The file is mono, so channel 0 is all of it.
        for (int i = 0; i < back.getNumSamples(); ++i)
            ASSERT_NEAR (back.getSample (0, i), original.getSample (0, i), 1.01 / 32768.0) << i;
    }
}

// Saves a state whose pads refer to entries of an existing kit. Every sample of that kit must
// reach the new file under its old path, including those no pad uses; only loose files from disk
// may be renamed.
TEST (KitSave, RewritingAKitKeepsEveryStoredSampleUnderItsOwnPath)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> stored; // entries of the source kit
        std::vector<const char*> pads;   // entries (or "file:" + a sample file) on pads 0, 1, …
        const char* expected;            // sample entries of the rewritten kit, sorted
        const char* layerOnFirstPad = nullptr; // an entry of the source kit as pad 0's further layer
    };
    // In the clash case pad 0 brings a loose Kick.wav before pad 1 refers to the kit's
    // "Samples/Kick.wav". The kit's entry still keeps its name and the loose file becomes
    // "Samples/Kick_2.wav", although its pad comes first. In the last case no pad sample comes
    // from the kit, so the layer's location alone must bring in the whole of it, "Loops/Break.wav"
    // too.
    const Case cases[] = {
        {"folders and samples on no pad",
         {"Samples/Kicks/01.wav", "Samples/Snares/01.wav", "Samples/Loops/Break.wav"},
         {"Samples/Kicks/01.wav", "Samples/Snares/01.wav"},
         "Samples/Kicks/01.wav|Samples/Loops/Break.wav|Samples/Snares/01.wav"},
        {"no pad at all keeps nothing to rename", {"Samples/Kick.wav"}, {"Samples/Kick.wav"}, "Samples/Kick.wav"},
        {"a real clash renames the newcomer only",
         {"Samples/Kick.wav", "Samples/Snare.wav"},
         {"file:Kick.wav", "Samples/Kick.wav"},
         "Samples/Kick.wav|Samples/Kick_2.wav|Samples/Snare.wav"},
        {"a kit only a layer comes from keeps its samples too",
         {"Samples/Kicks/01.wav", "Samples/Loops/Break.wav"},
         {"file:Kick.wav"},
         "Samples/Kick.wav|Samples/Kicks/01.wav|Samples/Loops/Break.wav",
         "Samples/Kicks/01.wav"},
    };

    for (const auto& c : cases)
    {
        test::ScopedKitFolders folders;
        test::TemporaryFolder scratch;
        test::ArchiveEntries entries{{"kit1.xml", test::bytesOf (test::manifestText (5))}};
        int length = 1000;
        for (auto* name : c.stored)
        {
            const auto wav = scratch["made.wav"];
            // Each entry gets its own length, 1100, 1200 and then 1300 frames, so entries swapped
            // under each other's names would not compare equal. The same scratch file is reused,
            // which works because its bytes are copied into the list before the next turn.
            ASSERT_TRUE (test::writeAudioFile (wav, test::makeDecayingSine (1, length += 100, 44100.0), 44100.0, 16));
            entries.push_back ({name, fileBytes (wav)});
        }
        const auto source = scratch["K.korvel"];
        ASSERT_TRUE (test::writeArchive (source, entries));
        const auto looseKick = scratch["Kick.wav"];
        ASSERT_TRUE (test::writeAudioFile (looseKick, test::makeDecayingSine (1, 777, 44100.0), 44100.0, 16));

        KitManager library;
        juce::ValueTree state (Keys::state);
        auto sounds = state.getOrCreateChildWithName (Keys::sounds, nullptr);
        const auto locationOf = [&] (const juce::String& where)
        {
            return where.startsWith ("file:")
                       ? juce::URL (scratch[where.fromFirstOccurrenceOf ("file:", false, false)]).toString (false)
                       : "kit://" +
                             juce::URL (source).toString (false).fromFirstOccurrenceOf ("file://", false, false) + "/" +
                             where;
        };
        int slot = 0;
        for (auto* pad : c.pads)
            sounds.appendChild (
                juce::ValueTree (Keys::sound, {{Keys::slot, slot++}, {Keys::location, locationOf (pad)}}), nullptr);
        if (c.layerOnFirstPad != nullptr)
        {
            // The first layer has no location, as its sample is the one on the sound node itself.
            // Only the second refers to the kit.
            juce::ValueTree layers (Keys::layers);
            layers.appendChild (juce::ValueTree (Keys::layer, {{Keys::velocityLow, 1}, {Keys::velocityHigh, 63}}),
                                nullptr);
            layers.appendChild (juce::ValueTree (Keys::layer, {{Keys::velocityLow, 64},
                                                               {Keys::velocityHigh, 127},
                                                               {Keys::location, locationOf (c.layerOnFirstPad)}}),
                                nullptr);
            sounds.getChild (0).appendChild (layers, nullptr);
        }

        // A new file and not the source, which is needed unchanged for the comparison at the end.
        const auto rewritten = scratch["K2.korvel"];
        ASSERT_TRUE (
            Kit::saveKit (std::make_shared<Kit> (rewritten), state, juce::ValueTree (Keys::sounds), {}, &library, {}))
            << c.what;
        juce::ZipFile zip (rewritten);
        juce::StringArray names;
        for (int i = 0; i < zip.getNumEntries(); ++i)
            if (zip.getEntry (i)->filename != "kit1.xml")
                names.add (zip.getEntry (i)->filename);
        // Sorted because this test is about which entries exist, not their order; the expected
        // strings are sorted the same way.
        names.sort (false);
        EXPECT_EQ (names.joinIntoString ("|"), c.expected) << c.what;

        juce::ZipFile original (source);
        // Goes through all stored entries, not just those on pads, so a kept name with another
        // sample's bytes fails as well.
        for (auto* name : c.stored)
            EXPECT_EQ (entryBytes (zip, name), entryBytes (original, name)) << c.what << ": " << name;
    }
}
