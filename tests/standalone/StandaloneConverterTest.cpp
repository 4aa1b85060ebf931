/*
 * Checks that StandaloneConverter turns an old kit archive into a current one, both through the
 * blocking convert() and through run() followed by the completed signal. ConverterFixture writes
 * real WAV files and a version-0 kit that refers to them by URL. The tests convert such a kit, or
 * an archive made to fail, then open what was written as a plain zip and compare manifest and
 * sample bytes. Loading goes on after run() returns true, so tests that drive the object
 * themselves must run the message loop before they can see completed or conclude that it stays
 * silent.
 */
#include "kit/KitFixtures.h"
#include "kit/LogCapture.h"
#include "standalone/StandaloneConverter.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"

#include <map>

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

using namespace korvel;

namespace
{
/** Kit files made in a private home: a version-0 kit whose pads point at WAV files beside
    it, and helpers to look inside the kits the converter writes. */
struct ConverterFixture
{
    test::ScopedKitFolders folders;
    test::TemporaryFolder work;

    // The default 22050 frames make half a second at 44100 Hz, the first 100 of them silent.
    juce::File writeSample (const juce::String& name, int frames = 22050)
    {
        const auto file = work["samples/" + name];
        // The temporary folder starts empty and writeAudioFile creates no folders, so samples/
        // must exist before the file can be opened.
        file.getParentDirectory().createDirectory();
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
        // compile in a function that returns one.
        EXPECT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (2, frames, 44100.0, 100), 44100.0, 24));
        return file;
    }

    /** A version-0 kit: pads on notes 36 and 38 (pads 1 and 3) holding the given files. */
    juce::File writeVersionZeroKit (const juce::String& name, const juce::File& first, const juce::File& second)
    {
        juce::String text;
        // Parameter ids carry the note, so 36:volume belongs to the kick and 38:shape to the
        // snare. The samples stay outside the archive and are reached only through these URLs.
        text << "<Korvel version=\"0\" creator=\"Korvel 0.2\"><sounds>"
             << "<sound note=\"36\" name=\"Kick\"><sampled url=\"" << juce::URL (first).toString (false) << "\"/></sound>"
             << "<sound note=\"38\" name=\"Snare\"><sampled url=\"" << juce::URL (second).toString (false) << "\"/></sound>"
             << "</sounds><KorvelParams><PARAM id=\"36:volume\" value=\"-6\"/><PARAM id=\"38:shape\" value=\"0.3\"/>"
             << "</KorvelParams></Korvel>";
        const auto kit = work[name + ".korvel"];
        EXPECT_TRUE (test::writeArchive (kit, { { "kit1.xml", test::bytesOf (text) } }));
        return kit;
    }

    juce::File writeVersionZeroKit (const juce::String& name)
    {
        // The snare has half the kick's frames, so the two stored samples cannot be mistaken for
        // each other.
        return writeVersionZeroKit (name, writeSample ("Kick.wav"), writeSample ("Snare.wav", 11025));
    }

    static juce::ValueTree manifestOf (const juce::File& kit)
    {
        juce::ZipFile zip (kit);
        // A missing entry has index -1, for which the zip gives no stream; the caller then gets an
        // invalid tree instead of a crash.
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (zip.getIndexOfFileName ("kit1.xml")));
        if (in == nullptr)
            return {};
        return juce::ValueTree::fromXml (in->readEntireStreamAsString());
    }

    static std::map<juce::String, juce::MemoryBlock> samplesOf (const juce::File& kit)
    {
        // Keys keep the "Samples/" prefix. As the map is sorted and holds the bytes, comparing two
        // maps with == compares names and contents, whatever the order of the zip entries.
        std::map<juce::String, juce::MemoryBlock> samples;
        juce::ZipFile zip (kit);
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto name = zip.getEntry (i)->filename;
            if (! name.startsWith ("Samples/"))
                continue;
            std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
            in->readIntoMemoryBlock (samples[name]);
        }
        return samples;
    }

    static juce::String creatorOf (const juce::File& kit)
    {
        // Looking up a child of an invalid tree gives another invalid tree, so a kit without any
        // of these levels reads as an empty creator.
        return manifestOf (kit).getChildWithName ("kit").getChildWithName ("meta")["creator"].toString();
    }
};

// Searches depth first, the given tree itself included; an invalid tree has no type and no
// children and gives false.
bool containsType (const juce::ValueTree& tree, const juce::Identifier& type)
{
    if (tree.hasType (type))
        return true;
    for (const auto& child : tree)
        if (containsType (child, type))
            return true;
    return false;
}
} // namespace

TEST (StandaloneConverter, WritesAVersionZeroKitAsVersionFiveWithSamplesStoredAndAnalysed)
{
    ConverterFixture f;
    const auto source = f.writeVersionZeroKit ("Old");
    // Only a path so far: neither out/ nor the file exists, so the conversion has to create the
    // folder as well.
    const auto destination = f.work["out/New.korvel"];

    const auto result = StandaloneConverter::convert (source, destination, {});
    ASSERT_TRUE (result.succeeded) << result.message;
    EXPECT_TRUE (result.message.isEmpty());

    const auto manifest = ConverterFixture::manifestOf (destination);
    ASSERT_TRUE (manifest.isValid());
    EXPECT_TRUE (manifest.hasType ("korvel"));
    EXPECT_EQ ((int) manifest["version"], 5);
    EXPECT_FALSE (containsType (manifest, "importHistory"));

    const auto kit = manifest.getChildWithName ("kit");
    // The label is expected to follow the destination's file name, not the source's "Old".
    EXPECT_EQ (kit["label"].toString(), "New");
    const auto sounds = kit.getChildWithName ("sounds");
    ASSERT_EQ (sounds.getNumChildren(), 2);

    const auto samples = ConverterFixture::samplesOf (destination);
    EXPECT_EQ (samples.size(), 2u);
    juce::MemoryBlock kickBytes;
    f.work["samples/Kick.wav"].loadFileAsData (kickBytes);
    // Fatal, because at() below would throw if the entry were missing.
    ASSERT_EQ (samples.count ("Samples/Kick.wav"), 1u);
    EXPECT_EQ (samples.at ("Samples/Kick.wav"), kickBytes) << "stored samples are the source files' bytes";

    // Slots count from 0 at note 36, so notes 36 and 38 are expected in slots 0 and 2, with slot 1
    // left out of the manifest.
    for (const auto& [slot, name] : { std::pair (0, "Kick"), std::pair (2, "Snare") })
    {
        const auto sound = sounds.getChildWithProperty ("slot", slot);
        ASSERT_TRUE (sound.isValid()) << name;
        EXPECT_EQ (sound["name"].toString(), name);
        EXPECT_EQ (sound["internal"].toString(), "Samples/" + juce::String (name) + ".wav");
        // The shape makeup comes from the finished analysis: the converter waited for it.
        const auto shape = sound.getChildWithName ("parameters").getChildWithName ("shape");
        EXPECT_TRUE (shape.getChildWithName ("makeup").isValid()) << name;
    }
    // The old "36:volume" value of -6 must arrive unchanged as the db property of slot 0.
    const auto volume = sounds.getChildWithProperty ("slot", 0).getChildWithName ("parameters").getChildWithName ("volume");
    EXPECT_DOUBLE_EQ ((double) volume["db"], -6.0);
}

TEST (StandaloneConverter, CreatorGivenReplacesTheKitsCreatorAndOtherwiseItStays)
{
    ConverterFixture f;
    const auto original = f.work["Ann.korvel"];
    // The first conversion replaces the "Korvel 0.2" of the version-0 kit, giving a current kit
    // with a known creator as the source for both cases.
    ASSERT_TRUE (StandaloneConverter::convert (f.writeVersionZeroKit ("Old"), original, "Ann").succeeded);
    ASSERT_EQ (ConverterFixture::creatorOf (original), "Ann");

    struct Case
    {
        const char* creator;
        const char* expected;
    };
    // An empty creator means "keep", so the copy still says Ann; "Bob" overrides it.
    for (const auto& c : { Case { "", "Ann" }, Case { "Bob", "Bob" } })
    {
        const auto destination = f.work["Copy " + juce::String (c.creator) + ".korvel"];
        const auto result = StandaloneConverter::convert (original, destination, c.creator);
        ASSERT_TRUE (result.succeeded) << result.message;
        EXPECT_EQ (ConverterFixture::creatorOf (destination), c.expected) << "creator \"" << c.creator << "\"";
    }
}

TEST (StandaloneConverter, MissingSampleFailsAndLeavesTheDestinationAlone)
{
    ConverterFixture f;
    // Gone.wav is named in the manifest but never written, so the archive itself restores and only
    // the second pad fails.
    const auto source = f.writeVersionZeroKit ("Broken", f.writeSample ("Kick.wav"), f.work["samples/Gone.wav"]);

    struct Case
    {
        const char* name;
        bool existsBefore;
    };
    for (const auto& c : { Case { "Fresh.korvel", false }, Case { "Kept.korvel", true } })
    {
        const auto destination = f.work[c.name];
        if (c.existsBefore)
        {
            // Not a kit at all, just a marker text: if the failed conversion wrote anything here,
            // the comparison at the end would show it.
            ASSERT_TRUE (destination.replaceWithText ("older kit"));
        }

        test::LogCapture log;
        // Driven by hand instead of through convert(), so that the test can tell a failure inside
        // run() from one that arrives later through completed.
        StandaloneConverter converter (source, destination, "Someone");
        bool completed = false;
        converter.completed.connect (&converter, [&] { completed = true; });
        ASSERT_TRUE (converter.run()) << "the pads fail while loading, after run";
        // The load failure is delivered while the message loop runs; without this the result would
        // be read too early. The 30 seconds are only an upper limit, as the loop ends once
        // completed has fired.
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return completed; }, 30000));

        EXPECT_FALSE (converter.getResult().succeeded);
        EXPECT_EQ (converter.getResult().message, "Error loading kit");
        EXPECT_TRUE (log.contains ("StandaloneConverter::failedLoading(): Error loading kit"));
        if (c.existsBefore)
            EXPECT_EQ (destination.loadFileAsString(), "older kit");
        else
            EXPECT_FALSE (destination.exists());
    }
}

TEST (StandaloneConverter, ConvertingAKitOntoItselfKeepsItsSamples)
{
    ConverterFixture f;
    const auto kit = f.work["Self.korvel"];
    ASSERT_TRUE (StandaloneConverter::convert (f.writeVersionZeroKit ("Old"), kit, {}).succeeded);
    const auto samplesBefore = ConverterFixture::samplesOf (kit);
    // Guards the comparison below, which would also pass if both maps were empty.
    ASSERT_EQ (samplesBefore.size(), 2u);
    // Nothing outside the kit is left to read the samples from.
    ASSERT_TRUE (f.work["samples"].deleteRecursively());

    // Source and destination are one file, so the samples have to be read from the archive before
    // the new one takes its place.
    const auto result = StandaloneConverter::convert (kit, kit, "Me");
    ASSERT_TRUE (result.succeeded) << result.message;
    EXPECT_EQ (ConverterFixture::samplesOf (kit), samplesBefore);
    EXPECT_EQ (ConverterFixture::creatorOf (kit), "Me");
    EXPECT_EQ (ConverterFixture::manifestOf (kit).getChildWithName ("kit").getChildWithName ("sounds").getNumChildren(), 2);
}

// Each case fails inside run() itself, at a different stage: opening the archive, finding its
// manifest, or restoring the state from it. That is told apart by the message.
TEST (StandaloneConverter, RunFailsAtOnceOnKitsItCannotRestore)
{
    ConverterFixture f;
    const auto legacyOnly = f.work["Legacy.korvel"];
    // A readable zip, but its only entry is "kit" and not "kit1.xml", so it gets past opening and
    // fails at reading the state.
    ASSERT_TRUE (test::writeArchive (legacyOnly, { { "kit", test::bytesOf ("<Kit version=\"0\"/>") } }));
    const auto tooNew = f.work["Future.korvel"];
    // Version 99 lies above the 5 that the converter writes, so the manifest is found but refused.
    ASSERT_TRUE (test::writeArchive (tooNew, { { "kit1.xml", test::bytesOf (test::manifestText (99)) } }));
    const auto notAZip = f.work["Text.korvel"];
    ASSERT_TRUE (notAZip.replaceWithText ("not a kit"));

    struct Case
    {
        juce::File source;
        const char* message;
    };
    for (const auto& c : { Case { f.work["Missing.korvel"], "Error loading kit" }, Case { notAZip, "Error loading kit" },
                           Case { legacyOnly, "Error reading kit state" }, Case { tooNew, "Error restoring state" } })
    {
        // All cases share this path; each one ends by checking that nothing was left there, so
        // none starts with a file from the one before.
        const auto destination = f.work["out.korvel"];
        test::LogCapture log;
        StandaloneConverter converter (c.source, destination, {});
        bool completed = false;
        converter.completed.connect (&converter, [&] { completed = true; });

        EXPECT_FALSE (converter.run()) << c.source.getFileName();
        EXPECT_EQ (converter.getResult().message, c.message) << c.source.getFileName();
        EXPECT_TRUE (log.contains ("bool korvel::StandaloneConverter::run(): " + juce::String (c.message)));
        // Gives a signal posted by mistake 50 ms to arrive; checking completed straight after
        // run() would miss it.
        test::runMessageLoopFor (50);
        EXPECT_FALSE (completed) << "a failed run completes nothing";
        EXPECT_FALSE (destination.exists());
    }
}
