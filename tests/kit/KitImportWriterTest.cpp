/*
 * Tests writing an import to a kit archive and how the import names its samples. ImportFixture
 * puts real audio files in a temporary source folder and registers them with a KitImport, which
 * the tests hand to KitImportWriter::write. The first test reads the archive back twice, as a
 * plain zip and then through Kit and StateLoader into a processor, so both the stored bytes and
 * their meaning are checked. The second spoils the import before writing and checks that the
 * output folder is left as it was. The last one needs no archive and looks only at the entry names
 * and the layer limit.
 */
#include "kit/KitImportWriter.h"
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
/** A source folder with a few samples in subfolders, and an import naming them. */
struct ImportFixture
{
    test::ScopedKitFolders folders;
    test::TemporaryFolder source;
    KitImport import{"Borrowed Kit"};

    // The path serves twice, as the place below the source folder and as the relative path the
    // import is given. Tests that want the two to differ build the SampleFile by hand.
    KitImport::SampleFile sample (const juce::String& path, int frames)
    {
        const auto file = source[path];
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (
            test::writeAudioFile (file, test::makeDecayingSine (1, frames, 44100.0, path.length()), 44100.0, 16));
        return {file, path};
    }

    // The ASSERT macros need a function returning void, and a failure leaves only this helper, not
    // the test that called it.
    void addTwoPads()
    {
        auto kick = import.addPad (0, "Kick");
        ASSERT_TRUE (import.addLayer (kick, sample ("kick/soft.wav", 1000), {1, 63}, -6.0, 0.0));
        ASSERT_TRUE (import.addLayer (kick, sample ("kick/hard.wav", 1200), {64, 127}, 0.0, 150.0));
        KitImport::setParameter (kick, Keys::volume, -3.5);
        auto snare = import.addPad (1, "Snare");
        // The same file again shares the entry.
        ASSERT_TRUE (import.addLayer (snare, {source["kick/hard.wav"], "kick/hard.wav"}, {1, 127}));
        import.chokeEachOther ({0, 1});
        import.mapGeneralMidiNote (1, 38);
        import.setMeta (Keys::creator, "Someone");
    }

    juce::File output() const { return folders["out/Borrowed Kit.korvel"]; }
};

// A name not in the archive finds no stream and gives an empty block, so comparing it with a real
// sample's bytes fails as it should.
juce::MemoryBlock entryBytes (juce::ZipFile& zip, const juce::String& name)
{
    juce::MemoryBlock bytes;
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (zip.getIndexOfFileName (name)));
    if (in != nullptr)
        in->readIntoMemoryBlock (bytes);
    return bytes;
}
} // namespace

TEST (KitImportWriter, StoresEverySampleByteForByteUnderItsRelativePathAndTheManifestLast)
{
    ImportFixture f;
    f.addTwoPads();
    ASSERT_TRUE (f.output().getParentDirectory().createDirectory());
    const auto written = KitImportWriter::write (f.import, f.output());
    ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();

    juce::ZipFile zip (f.output());
    // Three layers were added but "kick/hard.wav" serves two of them, so there are two sample
    // entries and the manifest.
    ASSERT_EQ (zip.getNumEntries(), 3);
    EXPECT_EQ (zip.getEntry (2)->filename, "kit1.xml");
    for (const auto* path : {"kick/soft.wav", "kick/hard.wav"})
    {
        juce::MemoryBlock original;
        ASSERT_TRUE (f.source[path].loadFileAsData (original));
        EXPECT_EQ (entryBytes (zip, "Samples/" + juce::String (path)), original) << path;
    }

    // The kit opens as any kit: each layer plays from its entry, parameters and groups hold.
    auto kit = std::make_shared<Kit> (f.output());
    ASSERT_TRUE (kit->load (nullptr));
    auto processor = test::makeProcessor();
    auto stream = kit->createStateStream();
    ASSERT_NE (stream, nullptr);
    StateLoader loader (processor->getStateTree(), processor->getKitManager(), StateLoader::Options::openKit());
    ASSERT_TRUE (loader.restoreState (*stream, kit)) << loader.getStatusMessage();
    // Samples load while the message loop runs, after restoreState has returned. Both layers must
    // be in before the checks below look at them.
    ASSERT_TRUE (test::runMessageLoopUntil (
        [&]
        {
            const auto sound = processor->getVoiceDispatcher().soundAt (0);
            return sound != nullptr && sound->getNumLayers() == 2 && sound->getLayer (0).isLoaded() &&
                   sound->getLayer (1).isLoaded();
        }));
    // Layer 1 is the second one added to the kick, for velocities 64 to 127, so its entry also
    // shows that the order of layers survives.
    EXPECT_EQ (processor->getVoiceDispatcher().soundAt (0)->getLayer (1).getSource().getEntry(),
               "Samples/kick/hard.wav");
    EXPECT_NEAR (*processor->getParameterState().getRawParameterValue ("0:volume"), -3.5, 1e-4);
    const auto sounds = processor->getStateTree().getChildWithName (Keys::sounds);
    // chokeEachOther ({0, 1}) must show from either pad; here pad 0's group is searched for pad 1.
    EXPECT_TRUE (sounds.getChildWithProperty (Keys::slot, 0)
                     .getChildWithName (Keys::chokeGroup)
                     .getChildWithProperty (Keys::index, 1)
                     .isValid());
    EXPECT_EQ (processor->getStateTree()
                   .getChildWithName (Keys::generalMidiMapping)
                   .getChildWithName (Keys::triggerMap)
                   .getChildWithProperty (Keys::slot, 1)[Keys::midiNote],
               juce::var (38));
    EXPECT_EQ (processor->getStateTree().getChildWithName (Keys::meta)[Keys::creator], juce::var ("Someone"));
}

TEST (KitImportWriter, WritesNothingWhenTheImportCannotBeWrittenWhole)
{
    struct Case
    {
        const char* what;
        std::function<void (ImportFixture&)> spoil;
    };
    // The "stopped" case spoils nothing here: the loop below recognises it by its label and raises
    // the stop flag instead, so the two spellings must match.
    const std::vector<Case> cases{
        {"a sample gone", [] (ImportFixture& f) { f.source["kick/soft.wav"].deleteFile(); }},
        {"a failed import", [] (ImportFixture& f) { f.import.fail ("not a kit"); }},
        {"stopped", [] (ImportFixture&) {}},
    };
    for (const auto& c : cases)
    {
        // Each case runs without and with a file already at the target, since a failed write must
        // neither create one nor touch the old one.
        for (const auto existed : {false, true})
        {
            ImportFixture f;
            f.addTwoPads();
            c.spoil (f);
            ASSERT_TRUE (f.output().getParentDirectory().createDirectory());
            if (existed)
            {
                ASSERT_TRUE (f.output().replaceWithText ("old bytes"));
            }
            // The flag is already set when write is called, so this covers a stop asked for
            // beforehand, not one arriving midway.
            const std::atomic<bool> stop{juce::String (c.what) == "stopped"};
            EXPECT_TRUE (KitImportWriter::write (f.import, f.output(), &stop).failed()) << c.what;
            EXPECT_EQ (f.output().existsAsFile(), existed) << c.what;
            if (existed)
            {
                EXPECT_EQ (f.output().loadFileAsString(), "old bytes") << c.what;
            }
            // Counting everything in the folder also catches a leftover temporary file, which the
            // checks on the output file alone would miss.
            EXPECT_EQ (f.output().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories),
                       existed ? 1 : 0)
                << c.what;
        }
    }
}

TEST (KitImport, EntryNamesStayInsideTheSamplesFolderAndUnique)
{
    ImportFixture f;
    auto pad = f.import.addPad (0, "Pad");
    const auto outside = f.sample ("elsewhere/Kick.wav", 100);
    ASSERT_TRUE (f.import.addLayer (pad, f.sample ("Kick.wav", 100), {}));
    // The path climbs out with "..", so only its file name is kept. That gives "Kick.wav", which
    // the first layer already uses, hence "Kick_2.wav".
    ASSERT_TRUE (f.import.addLayer (pad, {outside.file, "../elsewhere/Kick.wav"}, {}));
    ASSERT_EQ (f.import.getSamples().size(), 2u);
    EXPECT_EQ (f.import.getSamples()[0].path, "Kick.wav");
    EXPECT_EQ (f.import.getSamples()[1].path, "Kick_2.wav");

    // A pad plays at most the layer limit; the rest is refused for the reader to report.
    for (int i = 2; i < LayerTable::maximumLayers; ++i)
        ASSERT_TRUE (f.import.addLayer (pad, outside, {}));
    // The pad had two layers and the loop started at 2, so it is exactly full here and one more
    // must be refused without changing the count.
    EXPECT_FALSE (f.import.addLayer (pad, outside, {}));
    EXPECT_EQ (KitImport::getNumLayers (pad), LayerTable::maximumLayers);
}
