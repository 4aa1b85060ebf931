/*
 * Runs the built tool's import command on small SFZ instruments and inspects the kit it writes.
 * Each test case gets its own folder with four real samples and writes the SFZ text it needs
 * beside them. A good import is checked through the printed report, the bytes in the archive and
 * the tool's own info command. A refused one must give its reason and leave the output folder
 * empty.
 */
#include "cli/CliFixtures.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
/** An SFZ instrument with its samples in subfolders, beside an empty output folder. */
struct SfzSource
{
    // Comes first because the two paths below are built from it during initialisation.
    test::TemporaryFolder folder;
    juce::File sfz = folder["source/Brush Kit.sfz"];
    juce::File output = folder["out/Brush Kit.korvel"];

    SfzSource()
    {
        folder["out"].createDirectory();
        int n = 0;
        for (const auto* path : {"kick/soft.wav", "kick/hard.wav", "snare/rr1.wav", "snare/rr2.wav"})
        {
            const auto file = folder["source/" + juce::String (path)];
            file.getParentDirectory().createDirectory();
            // The lengths run 500, 550, 600 and 650 frames, so no two files are alike and a sample
            // stored under another's name would show in the byte comparison.
            EXPECT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (1, 500 + 50 * n++, 44100.0), 44100.0, 16));
        }
    }

    juce::MemoryBlock sourceBytes (const juce::String& path) const
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (folder["source/" + path].loadFileAsData (bytes)) << path;
        return bytes;
    }
};

// Gives an empty block when the archive or the entry cannot be found. The source samples are never
// empty, so the comparison then fails.
juce::MemoryBlock entryBytes (const juce::File& archive, const juce::String& name)
{
    juce::ZipFile zip (archive);
    juce::MemoryBlock bytes;
    if (const auto index = zip.getIndexOfFileName (name); index >= 0)
        if (std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index)); in != nullptr)
            in->readIntoMemoryBlock (bytes);
    return bytes;
}
} // namespace

TEST (CliImportSfz, WritesTheInstrumentAsAKitAndReportsWhatItLeftOut)
{
    SfzSource s;
    // Key 36 splits by velocity at 64/65 and key 38 alternates two samples, giving two pads of two
    // layers. The first path uses a backslash and must still find its file. All five regions
    // inherit ampeg_release, but the expected count is 4, the number of regions whose sample
    // exists.
    ASSERT_TRUE (s.sfz.replaceWithText (R"(
        <global> ampeg_release=0.3
        <group> key=36
        <region> hivel=64 sample=kick\soft.wav
        <region> lovel=65 sample=kick/hard.wav
        <group> key=38 seq_length=2 off_by=1
        <region> seq_position=1 sample=snare/rr1.wav
        <region> seq_position=2 sample=snare/rr2.wav
        <region> key=40 sample=snare/gone.wav
    )"));

    const auto run = test::runTool ({"import", s.sfz.getFullPathName(), s.output.getFullPathName()});
    ASSERT_FALSE (run.timedOut);
    ASSERT_EQ (run.status, 0) << run.err;

    // The list is searched for whole lines, so the two leading spaces of the indented entries are
    // part of what is checked.
    juce::StringArray lines;
    lines.addLines (run.out.trim());
    EXPECT_TRUE (lines.contains ("Pad 1 soft: 2 layers")) << run.out;
    EXPECT_TRUE (lines.contains ("Pad 2 rr1: 2 layers")) << run.out;
    EXPECT_TRUE (lines.contains ("  ampeg_release: 4")) << run.out;
    EXPECT_TRUE (lines.contains ("  missing sample files: 1 (snare/gone.wav)")) << run.out;

    // Each sample byte for byte at its path in the source folder.
    for (const auto* path : {"kick/soft.wav", "kick/hard.wav", "snare/rr1.wav", "snare/rr2.wav"})
        EXPECT_EQ (entryBytes (s.output, "Samples/" + juce::String (path)), s.sourceBytes (path)) << path;

    const auto info = test::runTool ({"info", s.output.getFullPathName(), "--json"});
    ASSERT_EQ (info.status, 0) << info.err;
    const auto pads = juce::JSON::parse (info.out)["pads"];
    // Key 40 had only the missing sample, so it yields no pad. The second pad owes its round robin
    // to the seq_position values.
    ASSERT_EQ (pads.size(), 2);
    EXPECT_EQ (pads[1]["layerSelection"].toString(), "roundRobin") << info.out;
}

TEST (CliImportSfz, WritesNothingWhenNothingCanBeImported)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* reason;
    };
    // In the first case the file includes itself after a region that could be played, so the
    // refusal must discard the whole import and not keep what was read before the loop.
    const Case cases[] = {
        {"an include loop", "<region> key=36 sample=kick/soft.wav\n#include \"Brush Kit.sfz\"",
         "Refused an #include loop: Brush Kit.sfz -> Brush Kit.sfz"},
        {"no sample found", "<region> key=36 sample=nowhere.wav",
         "No region of Brush Kit.sfz has a sample that can be played"},
    };
    for (const auto& c : cases)
    {
        SfzSource s;
        ASSERT_TRUE (s.sfz.replaceWithText (c.text));
        // A loop that was followed without end would be killed after 60 seconds and reported as a
        // timeout.
        const auto run = test::runTool ({"import", s.sfz.getFullPathName(), s.output.getFullPathName()}, 60000);
        ASSERT_FALSE (run.timedOut) << c.what;
        EXPECT_EQ (run.status, 1) << c.what;
        EXPECT_TRUE (run.errorLines().joinIntoString ("\n").contains (c.reason)) << c.what << ": " << run.err;
        // Counts files and folders of any name, so a partial or temporary file beside the kit
        // fails the case too.
        EXPECT_EQ (s.folder["out"].getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << c.what;
    }
}
