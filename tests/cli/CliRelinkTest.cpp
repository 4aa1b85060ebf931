/*
 * Checks how the relink command repairs a kit whose outside samples have moved, and how convert
 * and info treat the same kit. The fixture writes four samples under old/ and a kit that refers to
 * them; a test copies some into moved/, takes the old ones away, runs the tool and reads the
 * resulting references back through info --json. The order matters: the copies are made from old/,
 * so it can only be hidden or deleted after them. Tests of refusals and failed writes compare the
 * kit's bytes or look for files that should not exist.
 */
#include "cli/CliFixtures.h"
#include "common/Md5.h"
#include "kit/KitManager.h"
#include "support/FileMd5.h"
#include "support/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
// Whole files are compared by their bytes, so that even a rewrite with the same meaning counts as
// a change.
juce::MemoryBlock bytesOfFile (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

using test::md5Of;

/** A kit in kits/ keeping four samples outside itself that used to be under old/: a kick
    with a further layer, a snare, and a hat named by an old-style location. What the
    library under moved/ holds is up to each case. */
class CliRelinkTest : public ::testing::Test
{
protected:
    // The samples have to be written before the manifest is put together, since md5Of() reads them
    // for the values stored in it. Their lengths differ, 1000 to 1300 frames, so their contents
    // differ as well and a match by content can tell them apart.
    void SetUp() override
    {
        // The samples as they were, for their MD5s; then they go.
        writeSample ("old/Drums/808/Kick.wav", 1000);
        writeSample ("old/Drums/808/Kick soft.wav", 1100);
        writeSample ("old/Snare.wav", 1200);
        writeSample ("old/Hat.wav", 1300);
        // The first layer carries only a velocity range and no sample of its own; it stands for
        // the pad's sample. The second names an outside file, so pad 1 contributes two references.
        const auto layers = "<layers><layer velocityLow=\"1\" velocityHigh=\"64\"/>"
                            "<layer external=\"../old/Drums/808/Kick soft.wav\" md5=\"" +
                            md5Of (folder["old/Drums/808/Kick soft.wav"]) +
                            "\" velocityLow=\"65\" velocityHigh=\"127\"/></layers>";
        // The hat has no MD5 and is given as a full URL, so it can be found by name but not by
        // content. The sample start of 10 and the choke index of 1 are there for a later test to
        // find unchanged after relinking.
        const auto body = "<sounds>"
                          "<sound slot=\"0\" name=\"Kick\" external=\"../old/Drums/808/Kick.wav\" md5=\"" +
                          md5Of (folder["old/Drums/808/Kick.wav"]) + "\" sampleStart=\"10\">" + layers +
                          "<chokeGroup><item index=\"1\"/></chokeGroup></sound>" +
                          "<sound slot=\"1\" name=\"Snare\" external=\"../old/Snare.wav\" md5=\"" +
                          md5Of (folder["old/Snare.wav"]) + "\"/>" + "<sound slot=\"2\" name=\"Hat\" location=\"" +
                          juce::URL (folder["old/Hat.wav"]).toString (false) + "\"/></sounds>";
        ASSERT_TRUE (test::writeKit (kit, {}, body));
    }

    // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper, not the
    // test that called it.
    void writeSample (const juce::String& path, int frames)
    {
        folder[path].getParentDirectory().createDirectory();
        ASSERT_TRUE (test::writeAudioFile (folder[path], test::makeHit (frames, 44100), 44100, 16));
    }

    /** Moves an old sample into the library. */
    void move (const juce::String& oldPath, const juce::String& newPath)
    {
        // This copies and leaves the old file where it is. One sample can therefore be put in two
        // places, but a test has to hide or delete the old file itself before the kit counts as
        // lacking it.
        folder["moved/" + newPath].getParentDirectory().createDirectory();
        ASSERT_TRUE (folder["old/" + oldPath].copyFileTo (folder["moved/" + newPath]));
    }

    // Without --out in the extra arguments the kit itself is written over. The search folder is
    // moved/, which has to exist, as the command refuses a folder that is not there.
    test::CliRun relink (const juce::StringArray& extra = {})
    {
        juce::StringArray args{"relink", kit.getFullPathName(), "--search", folder["moved"].getFullPathName()};
        args.addArray (extra);
        return test::runInProcess (args);
    }

    /** The sample references of a kit and whether each is there, from `info --json`. */
    juce::StringArray referencesIn (const juce::File& kitFile)
    {
        const auto info = test::runInProcess ({"info", "--json", kitFile.getFullPathName()});
        juce::var report;
        EXPECT_TRUE (juce::JSON::parse (info.out, report).wasOk()) << info.err;
        juce::StringArray references;
        // The list follows the pads and then their layers, so the first entry is the first layer
        // of pad 1. Both arrays are dereferenced directly, so the report has to hold a layers
        // array for each pad, even one whose manifest lists no layers.
        for (const auto& pad : *report["pads"].getArray())
            for (const auto& layer : *pad["layers"].getArray())
                references.add (layer["sample"]["reference"].toString() +
                                ((bool)layer["sample"]["found"] ? "" : " (missing)"));
        return references;
    }

    test::TemporaryFolder folder;
    // Built from the folder, so it has to be declared after it: members are initialised in the
    // order of their declaration.
    const juce::File kit = folder["kits/My.korvel"];
};

TEST_F (CliRelinkTest, WritesTheKitWithEverySampleFoundAndExitsWithWhatWasFound)
{
    // The status and whether a kit was written are separate: a relink that finds some of the
    // samples writes the kit and still exits with 1. Only a kit with nothing missing gives 0.
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> moves;
        bool toOut;
        int status;
        bool written;
        std::vector<const char*> printed;
    };
    // The first case puts the kick in two places with equal content and expects it to be found,
    // not called ambiguous; the renamed snare can only be matched by its MD5. The third puts the
    // hat's content under the snare's name, so the name fits but the MD5 does not, and no
    // reference may be changed for it.
    const Case cases[] = {
        {"all found, renamed and nested, to OUT",
         {{"Drums/808/Kick.wav", "Library/Drums/808/Kick.wav"},
          {"Drums/808/Kick.wav", "Library/Other/Kick.wav"},
          {"Drums/808/Kick soft.wav", "Library/Drums/808/Kick soft.wav"},
          {"Snare.wav", "Library/Snare (renamed).wav"},
          {"Hat.wav", "Hats/Hat.wav"}},
         true,
         0,
         true,
         {"found: pad 1 (Kick): Kick.wav -> ", "found: pad 1 (Kick), layer 2: Kick soft.wav",
          "found by content: pad 2 (Snare): Snare.wav", "found: pad 3 (Hat): Hat.wav"}},
        {"some still missing, in place",
         {{"Drums/808/Kick.wav", "Library/Kick.wav"}},
         false,
         1,
         true,
         {"found: pad 1 (Kick): Kick.wav", "missing: pad 2 (Snare): Snare.wav", "missing: pad 3 (Hat): Hat.wav"}},
        {"a namesake of other content only",
         {{"Hat.wav", "Snare.wav"}},
         false,
         1,
         false,
         {"ambiguous: pad 2 (Snare): Snare.wav", "its content differs", "Nothing found; nothing written."}},
        {"nothing found", {}, true, 1, false, {"missing: pad 1 (Kick): Kick.wav", "nothing written"}},
    };

    // Taken once, before the loop. Each round ends by putting these bytes back, so that they stay
    // the right comparison for the next case.
    const auto oldKit = bytesOfFile (kit);
    for (const auto& c : cases)
    {
        folder["moved"].deleteRecursively();
        // Created even when a case moves nothing, so that the last case tests an empty library and
        // not a missing search folder.
        folder["moved"].createDirectory();
        for (const auto& [from, to] : c.moves)
            move (from, to);
        // The samples are gone from their old places only now that the copies are made.
        const auto hidden = folder["old-hidden"];
        // Renaming the folder breaks the relative references and the hat's URL alike, and keeps
        // the files for the next case. The hidden folder lies outside moved/, so the search does
        // not come across it.
        ASSERT_TRUE (folder["old"].moveFileTo (hidden));

        const auto out = folder["out/Relinked.korvel"];
        // Clears the output of the case before, so that a file found there later was written by
        // this one.
        out.getParentDirectory().deleteRecursively();
        out.getParentDirectory().createDirectory();
        const auto run = relink (c.toOut ? juce::StringArray{"--out", out.getFullPathName()} : juce::StringArray());
        EXPECT_EQ (run.status, c.status) << c.name << "\n" << run.out << run.err;
        for (auto* text : c.printed)
            EXPECT_TRUE (run.out.contains (text)) << c.name << ": " << text << "\n" << run.out;

        const auto written = c.toOut ? out : kit;
        if (c.written)
        {
            EXPECT_NE (bytesOfFile (written), oldKit) << c.name;
            const auto references = referencesIn (written);
            // The kick was found in every case that writes; a kit written with exit 0 lacks nothing.
            const auto joined = references.joinIntoString ("|");
            // The kits in kits/ and out/ both lie one level below the temporary folder, so one
            // prefix fits whichever was written. In the second case the entry is
            // ../moved/Library/Kick.wav.
            EXPECT_TRUE (references[0].startsWith ("../moved/Library/")) << c.name << ": " << joined;
            EXPECT_EQ (joined.contains ("(missing)"), c.status != 0) << c.name << ": " << joined;
        }
        else
        {
            EXPECT_FALSE (out.exists()) << c.name;
        }
        // Leaves out just the case that writes in place; in the others the original has to keep
        // its bytes.
        if (c.toOut || !c.written)
        {
            EXPECT_EQ (bytesOfFile (kit), oldKit) << c.name << ": the kit itself stays as it was";
        }

        // The next case copies from old/ again and expects the unrepaired kit, so both are
        // restored here.
        ASSERT_TRUE (hidden.moveFileTo (folder["old"]));
        ASSERT_TRUE (kit.replaceWithData (oldKit.getData(), oldKit.getSize()));
    }
}

TEST_F (CliRelinkTest, RelinkedKitKeepsTrimsGroupsAndLayersWithReferencesFromItsOwnFolder)
{
    // The same content lies in an 808 and a 909 folder. The expected reference is the one in 808,
    // whose folders match those of the old path, Drums/808.
    move ("Drums/808/Kick.wav", "Library/Drums/808/Kick.wav");
    move ("Drums/808/Kick.wav", "Library/Drums/909/Kick.wav");
    move ("Drums/808/Kick soft.wav", "Library/Drums/808/Kick soft.wav");
    move ("Snare.wav", "Snare.wav");
    move ("Hat.wav", "Hat.wav");
    ASSERT_TRUE (folder["old"].deleteRecursively());

    // Two folders down, where the source kit is one down. References merely copied from the source
    // kit's point of view would start with ../ and not with the ../../ expected below.
    const auto out = folder["elsewhere/deeper/Relinked.korvel"];
    out.getParentDirectory().createDirectory();
    const auto run = relink ({"--out", out.getFullPathName()});
    ASSERT_EQ (run.status, 0) << run.out << run.err;

    // The first three were relative paths and stay relative, now seen from the new kit's folder.
    // The hat was named by a URL and stays one, pointing at its new place.
    const juce::StringArray expected{"../../moved/Library/Drums/808/Kick.wav",
                                     "../../moved/Library/Drums/808/Kick soft.wav", "../../moved/Snare.wav",
                                     juce::URL (folder["moved/Hat.wav"]).toString (false)};
    EXPECT_EQ (referencesIn (out), expected);
    const auto info = test::runInProcess ({"info", "--json", out.getFullPathName()});
    juce::var report;
    ASSERT_TRUE (juce::JSON::parse (info.out, report).wasOk());
    const auto kick = report["pads"][0];
    EXPECT_EQ ((int)kick["sampleStart"], 10);
    // The second argument puts the JSON on a single line, so the array can be compared as plain
    // text.
    EXPECT_EQ (juce::JSON::toString (kick["chokeGroup"], true), "[1]");
    EXPECT_EQ ((int)kick["layers"][1]["velocityLow"], 65);
    EXPECT_EQ (report["missingSamples"].size(), 0);
}

TEST_F (CliRelinkTest, FactoryKitsAreNotWrittenOver)
{
    const test::ScopedKitFolders folders;
    // One sample has to be missing and findable, or the command could stop for having nothing to
    // write before it gets to the refusal tested here.
    move ("Snare.wav", "Snare.wav");
    ASSERT_TRUE (folder["old/Snare.wav"].deleteFile());
    const auto factory = KitManager::factoryKitFolders()[0].getChildFile ("Relinked.korvel");
    // The folder is made first, so that its absence cannot be the reason for the failure.
    ASSERT_TRUE (factory.getParentDirectory().createDirectory());

    const auto run = relink ({"--out", factory.getFullPathName()});
    EXPECT_EQ (run.status, 1);
    EXPECT_TRUE (run.err.contains ("factory kits are not written over")) << run.err;
    EXPECT_FALSE (factory.exists());
}

TEST_F (CliRelinkTest, AFailedWriteLeavesTheKitByteIdentical)
{
    move ("Snare.wav", "Snare.wav");
    ASSERT_TRUE (folder["old/Snare.wav"].deleteFile());
    const auto oldKit = bytesOfFile (kit);

    test::CliRun run;
    {
        // Half the kit's size, so a kit of 1000 bytes could be written only up to byte 500. The
        // limit holds for the process, which is why the command runs inside this one, and the
        // block ends it before the checks.
        const test::ScopedFileSizeLimit limit ((rlim_t)oldKit.getSize() / 2);
        run = relink();
    }
    EXPECT_EQ (run.status, 1);
    EXPECT_TRUE (run.err.contains ("the kit could not be written")) << run.err;
    EXPECT_EQ (bytesOfFile (kit), oldKit);
    // Looks for names starting with a dot beside the kit: a failed write may not leave a temporary
    // file there.
    EXPECT_EQ (kit.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
}

TEST_F (CliRelinkTest, ConvertFindsMovedSamplesInTheSearchedFolders)
{
    for (const auto& path : {"Drums/808/Kick.wav", "Drums/808/Kick soft.wav", "Snare.wav", "Hat.wav"})
        move (path, juce::String ("Library/") + path);
    ASSERT_TRUE (folder["old"].deleteRecursively());
    const auto converted = folder["Converted.korvel"];

    // The run without --search shows that the samples really are out of reach, so the success
    // after it is due to the searched folder.
    const auto without = test::runTool ({"convert", kit.getFullPathName(), converted.getFullPathName()});
    EXPECT_EQ (without.status, 1) << without.out << without.err;
    EXPECT_FALSE (converted.exists());

    const auto run = test::runTool (
        {"convert", kit.getFullPathName(), converted.getFullPathName(), "--search", folder["moved"].getFullPathName()});
    ASSERT_EQ (run.status, 0) << run.out << run.err;
    // The folders of the library are dropped: Library/Drums/808/Kick.wav is stored as
    // Samples/Kick.wav. The hat is packed like the others although a URL named it, and no entry
    // carries the missing mark.
    const juce::StringArray stored{"Samples/Kick.wav", "Samples/Kick soft.wav", "Samples/Snare.wav", "Samples/Hat.wav"};
    EXPECT_EQ (referencesIn (converted), stored);
}

TEST_F (CliRelinkTest, InfoListsTheMissingSamplesAndBadCommandLinesAreRefused)
{
    ASSERT_TRUE (folder["old/Snare.wav"].deleteFile());
    ASSERT_TRUE (folder["old/Drums/808/Kick soft.wav"].deleteFile());
    const auto info = test::runInProcess ({"info", kit.getFullPathName()});
    ASSERT_EQ (info.status, 0) << info.err;
    // Pads are counted from 1, so slot 0 is pad 1. The layer number appears for the second layer
    // of the kick, while the snare's only sample is named by its pad alone. Missing samples do not
    // make info fail.
    EXPECT_TRUE (info.out.contains ("missingSamples: pad 1 (Kick), layer 2: Kick soft.wav, pad 2 (Snare): Snare.wav"))
        << info.out;

    struct Case
    {
        juce::StringArray args;
        int status;
        const char* error;
    };
    // Leaving out the search folder or the kit gives status 2; naming one that does not exist
    // gives 1.
    const Case cases[] = {
        {{"relink", kit.getFullPathName()}, 2, "give a folder to search with --search"},
        {{"relink", "--search", folder.get().getFullPathName()}, 2, "which kit?"},
        {{"relink", kit.getFullPathName(), "--search", folder["nowhere"].getFullPathName()}, 1, "no such folder"},
        {{"relink", folder["none.korvel"].getFullPathName(), "--search", folder.get().getFullPathName()},
         1,
         "no such file"},
    };
    for (const auto& c : cases)
    {
        const auto run = test::runInProcess (c.args);
        EXPECT_EQ (run.status, c.status) << c.args.joinIntoString (" ");
        EXPECT_TRUE (run.err.contains (c.error)) << c.args.joinIntoString (" ") << "\n" << run.err;
    }
}

} // namespace
