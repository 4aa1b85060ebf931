/*
 * Runs the tool's import command, and convert on the same kind of source, against a small Hydrogen
 * kit, then checks the exit status, the printed report and the file that results.
 * writeHydrogenKit() builds the source in a temporary folder, and a drumkit.xml holding plain text
 * serves as the broken one. Printed reports are matched by fragments, while the --json form is
 * parsed and checked field by field. Each test has its own temporary folder, so no output carries
 * over from one test to the next.
 */
#include "cli/CliFixtures.h"
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/KitFixtures.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
/** A two-instrument Hydrogen kit folder, one of its samples missing. */
juce::File writeHydrogenKit (const juce::File& folder)
{
    const auto kit = folder.getChildFile ("Tiny Kit");
    kit.createDirectory();
    EXPECT_TRUE (
        test::writeAudioFile (kit.getChildFile ("kick.wav"), test::makeDecayingSine (1, 800, 44100.0), 44100.0, 16));
    // The active filter on the kick and the snare.wav that is not written are what an import
    // reports as left out. Changing either changes the counts and names the first test looks for.
    EXPECT_TRUE (
        kit.getChildFile ("drumkit.xml")
            .replaceWithText ("<drumkit_info><name>Tiny Kit</name><author>Them</author><instrumentList>"
                              "<instrument><name>Kick</name><filterActive>true</filterActive>"
                              "<layer><filename>kick.wav</filename><min>0</min><max>1</max></layer></instrument>"
                              "<instrument><name>Snare</name><layer><filename>snare.wav</filename></layer>"
                              "</instrument></instrumentList></drumkit_info>"));
    return kit;
}
} // namespace

TEST (CliImport, WritesTheKitAndReportsPadsAndWhatWasLeftOut)
{
    test::TemporaryFolder folder;
    const auto source = writeHydrogenKit (folder.get());
    const auto out = folder["Tiny.korvel"];

    // The creator given here differs from the XML's author, Them, so reading Me back from the kit
    // shows that the option wins.
    const auto text =
        test::runInProcess ({"import", source.getFullPathName(), out.getFullPathName(), "--creator", "Me"});
    ASSERT_EQ (text.status, 0) << text.err;
    EXPECT_NE (text.out.indexOf ("Pad 1 Kick: 1 layer"), -1) << text.out;
    EXPECT_NE (text.out.indexOf ("filters: 1 (Kick)"), -1) << text.out;
    EXPECT_NE (text.out.indexOf ("samples that cannot be read: 1 (snare.wav)"), -1) << text.out;
    auto kit = std::make_shared<Kit> (out);
    ASSERT_TRUE (kit->load (nullptr));
    EXPECT_EQ (kit->getCreator(), "Me");

    // This writes to the same path again, so it also needs an import to succeed when the output
    // file exists already.
    const auto json = test::runInProcess ({"import", source.getFullPathName(), out.getFullPathName(), "--json"});
    ASSERT_EQ (json.status, 0) << json.err;
    const auto report = juce::JSON::parse (json.out);
    EXPECT_EQ (report["kit"].toString(), "Tiny Kit");
    EXPECT_EQ (report["pads"][0]["name"].toString(), "Kick");
    EXPECT_EQ ((int)report["pads"][0]["layers"], 1);
    EXPECT_EQ (report["leftOut"].size(), 3); // the filter, the missing sample, the snare without one
}

TEST (CliImport, ExitStatusSaysWhetherAKitWasWritten)
{
    test::TemporaryFolder folder;
    const auto good = writeHydrogenKit (folder.get()).getFullPathName();
    const auto broken = folder["Broken"];
    broken.createDirectory();
    broken.getChildFile ("drumkit.xml").replaceWithText ("not xml at all");
    const auto out = folder["out.korvel"].getFullPathName();
    // Status 2 goes with a command line that is wrong in itself, 1 with a well-formed one whose
    // source or output cannot be used. The temporary folder is a source without a drumkit.xml of
    // its own, because the kits lie one level below it.
    const struct
    {
        juce::StringArray args;
        int status;
        const char* message; // part of stderr
    } cases[] = {
        {{"import"}, 2, "give a source and the kit file to write"},
        {{"import", good}, 2, "give a source and the kit file to write"},
        {{"import", good, out, "--level", "3"}, 2, "unknown option --level"},
        {{"import", folder["nothing"].getFullPathName(), out}, 1, "no such file or folder"},
        {{"import", folder.get().getFullPathName(), out}, 1, "not a kit Korvel can import"},
        {{"import", broken.getFullPathName(), out}, 1, "is not XML"},
        {{"import", good, folder["no/such/folder/out.korvel"].getFullPathName()}, 1, "its folder does not exist"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = test::runInProcess (c.args);
        EXPECT_EQ (run.status, c.status);
        EXPECT_NE (run.err.indexOf (c.message), -1) << run.err;
        // The whole table shares this path, so a file left by one case would fail the later ones
        // too.
        EXPECT_FALSE (juce::File (out).exists());
    }
}

TEST (CliImport, ConvertTakesTheSameSources)
{
    test::TemporaryFolder folder;
    const auto source = writeHydrogenKit (folder.get());
    const auto out = folder["Converted.korvel"];
    const auto run = test::runTool ({"convert", source.getFullPathName(), out.getFullPathName()});
    ASSERT_EQ (run.status, 0) << run.err;
    // The converted kit opens as a zip archive. getIndexOfFileName() gives -1 for an absent entry,
    // so 0 or more means the sample was packed into it.
    juce::ZipFile zip (out);
    EXPECT_GE (zip.getIndexOfFileName ("Samples/kick.wav"), 0);

    const auto broken = folder["Broken"];
    broken.createDirectory();
    broken.getChildFile ("drumkit.xml").replaceWithText ("not xml at all");
    const auto failed =
        test::runTool ({"convert", broken.getFullPathName(), folder["Nothing.korvel"].getFullPathName()});
    EXPECT_EQ (failed.status, 1);
    EXPECT_NE (failed.err.indexOf ("Error importing kit"), -1) << failed.err;
    EXPECT_NE (failed.err.indexOf ("is not XML"), -1) << failed.err;
    EXPECT_FALSE (folder["Nothing.korvel"].exists());
}
