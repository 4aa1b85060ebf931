/*
 * Checks how the command line fails and how it explains itself. A table of bad command lines runs
 * in this process, and each must give its exit status, a single error line with the expected text,
 * and nothing on standard output. A few runs of the built tool then confirm that status and
 * message survive the way out of a real process. The help texts are checked the same way, through
 * standard output.
 */
#include "cli/CliFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace korvel;

namespace
{
/** Files for the failure cases: a real sample, a kit, MIDI, and files that are not what
    they claim to be. */
struct BadInputs
{
    // Creates the inputs on disk. `missing` and `out` are left as mere paths: the first must not
    // exist for its cases to fail, and the second is later checked for not having been written.
    BadInputs()
    {
        EXPECT_TRUE (test::writeAudioFile (sample, test::makeHit (1000, 48000), 48000, 16));
        EXPECT_TRUE (test::MidiFixture::write (midi, { { 0, 120.0 } }, { { 0, 36, 127 } }));
        // A well-formed file with a tempo and no notes, so that it gets past the MIDI parser and
        // fails for want of note-ons.
        EXPECT_TRUE (test::MidiFixture::write (noNotes, { { 0, 120.0 } }, {}));
        EXPECT_TRUE (test::writeKit (kit, { { "Hit.wav", sample } }, "<sounds>" + test::storedSound (0, "Hit.wav") + "</sounds>"));
        // The manifest names a sample that the archive does not hold. Slot 2 counts from 0, while
        // messages count pads from 1, hence "pad 3" in the case that renders this kit.
        EXPECT_TRUE (test::writeKit (kitWithMissingSample, {}, "<sounds>" + test::storedSound (2, "Gone.wav") + "</sounds>"));
        EXPECT_TRUE (text.replaceWithText ("just some text\n"));
        // Starts with the signature of a MIDI file, so looking at the first four bytes is not
        // enough to turn it down.
        EXPECT_TRUE (textNamedMidi.replaceWithText ("MThd but not really"));
        // No writer is ever attached. As the cases run in this process, a command that opened the
        // pipe would hang the whole test program and not just fail its case.
        EXPECT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    }

    juce::String path (const juce::File& f) const { return f.getFullPathName(); }

    // Declared before the files, because members are initialised in order and each path below is
    // taken from this folder.
    test::TemporaryFolder folder;
    const juce::File sample = folder["Hit.wav"], midi = folder["notes.mid"], noNotes = folder["empty.mid"],
                     kit = folder["Kit.korvel"], kitWithMissingSample = folder["Broken.korvel"],
                     text = folder["notes.txt"], textNamedMidi = folder["bad.mid"], missing = folder["nothing.korvel"],
                     out = folder["out.wav"], pipe = folder["pipe.wav"];
};
} // namespace

TEST (CliErrors, BadInputsGiveOneLineNamingTheFileAndAFailureStatus)
{
    BadInputs in;
    struct Case
    {
        const char* what;
        juce::StringArray args;
        // 1 when the command line is understood but a file or kit cannot serve, 2 when the command
        // line itself is wrong.
        int status;
        juce::String mentions; // also in the message
    };
    // Supplies a valid --out, so that a case fails for the reason it names and not for a missing
    // output. Cases about --out itself spell out the full command.
    const auto render = [&in] (juce::StringArray extra)
    {
        juce::StringArray args { "render", "--out", in.path (in.out) };
        args.addArray (extra);
        return args;
    };

    // Where the expected text begins with a path, it also proves that the message names the right
    // file. Pads on the command line count from 0 to 15: "1=" gets as far as reading its file,
    // while "16=" is refused even with a good sample. For --set, "0:volume=7" is a readable value
    // outside the range, whereas "50%" is no volume at all, and the two have different messages.
    const Case cases[] = {
        {"info of a missing file", {"info", in.path (in.missing)}, 1, in.path (in.missing) + ": no such file"},
        {"info of a file that is no kit", {"info", in.path (in.sample)}, 1, in.path (in.sample) + ": The format"},
        {"info of a folder", {"info", in.path (in.folder.get())}, 1, in.path (in.folder.get()) + ": is a folder"},
        {"analyse of a missing file", {"analyse", in.path (in.missing)}, 1, "no such file"},
        {"analyse of text", {"analyse", in.path (in.text)}, 1, in.path (in.text) + ": is not an audio file"},
        {"render with bad MIDI", render ({"--kit", in.path (in.kit), "--midi", in.path (in.textNamedMidi)}), 1,
         in.path (in.textNamedMidi) + ": is not a standard MIDI file"},
        {"render without notes", render ({"--kit", in.path (in.kit), "--midi", in.path (in.noNotes)}), 1,
         "holds no note-ons"},
        {"render of a missing kit", render ({"--kit", in.path (in.missing), "--midi", in.path (in.midi)}), 1,
         in.path (in.missing) + ": no such file"},
        {"render of a kit that is no kit", render ({"--kit", in.path (in.text), "--midi", in.path (in.midi)}), 1,
         in.path (in.text)},
        {"render of a kit whose sample is gone",
         render ({"--kit", in.path (in.kitWithMissingSample), "--midi", in.path (in.midi)}), 1,
         "pad 3 (Gone): the sample"},
        {"render with a pad file that is no audio",
         render ({"--pad", "1=" + in.path (in.text), "--midi", in.path (in.midi)}), 1,
         in.path (in.text) + ": is not an audio file"},
        // Opening a pipe waits for a writer: neither command may open one.
        {"analyse of a pipe", {"analyse", in.path (in.pipe)}, 1, in.path (in.pipe) + ": is not an audio file"},
        {"render with a pad file that is a pipe",
         render ({"--pad", "1=" + in.path (in.pipe), "--midi", in.path (in.midi)}), 1,
         in.path (in.pipe) + ": is not an audio file"},
        {"render into a missing folder",
         {"render", "--kit", in.path (in.kit), "--midi", in.path (in.midi), "--out", in.path (in.folder["no/x.wav"])},
         1,
         "its folder does not exist"},
        {"a General MIDI mapping the kit lacks",
         render ({"--kit", in.path (in.kit), "--midi", in.path (in.midi), "--mapping", "general-midi"}), 1,
         in.path (in.kit) + ": has no General MIDI mapping"},
        {"an unknown option", render ({"--kit", in.path (in.kit), "--midi", in.path (in.midi), "--loud"}), 2,
         "unknown option --loud"},
        {"an unknown command", {"play"}, 2, "unknown command"},
        {"a missing option value", {"render", "--midi"}, 2, "--midi needs a value"},
        {"no --out", {"render", "--kit", in.path (in.kit), "--midi", in.path (in.midi)}, 2, "--out is required"},
        {"nothing to play", render ({"--midi", in.path (in.midi)}), 2, "give --kit or --pad"},
        {"an unknown --set id",
         render ({"--kit", in.path (in.kit), "--midi", in.path (in.midi), "--set", "0:loudness=1"}), 2,
         "unknown parameter id \"0:loudness\""},
        {"a --set pad out of range",
         render ({"--kit", in.path (in.kit), "--midi", in.path (in.midi), "--set", "16:volume=0"}), 2,
         "unknown parameter id"},
        {"a --set value out of range",
         render ({"--kit", in.path (in.kit), "--midi", in.path (in.midi), "--set", "0:volume=7"}), 2, "outside"},
        {"a --set text of another parameter",
         render ({"--kit", in.path (in.kit), "--midi", in.path (in.midi), "--set", "0:volume=50%"}), 2,
         "is not a value of 0:volume"},
        {"a --set without a value",
         render ({"--kit", in.path (in.kit), "--midi", in.path (in.midi), "--set", "0:volume"}), 2,
         "expected ID=VALUE"},
        {"a bad bit depth", render ({"--kit", in.path (in.kit), "--midi", in.path (in.midi), "--bits", "16"}), 2,
         "--bits"},
        {"a bad rate", render ({"--kit", in.path (in.kit), "--midi", in.path (in.midi), "--rate", "fast"}), 2,
         "--rate"},
        {"no longest output", render ({"--kit", in.path (in.kit), "--midi", in.path (in.midi), "--max-seconds", "0"}),
         2, "--max-seconds takes a number of seconds above 0, not \"0\""},
        {"a negative longest output",
         render ({"--kit", in.path (in.kit), "--midi", in.path (in.midi), "--max-seconds", "-5"}), 2, "--max-seconds"},
        {"an endless longest output",
         render ({"--kit", in.path (in.kit), "--midi", in.path (in.midi), "--max-seconds", "inf"}), 2, "--max-seconds"},
        {"a bad pad", render ({"--pad", "16=" + in.path (in.sample), "--midi", in.path (in.midi)}), 2, "--pad"},
        {"convert with one file", {"convert", in.path (in.kit)}, 2, "source and a destination"},
        {"convert of a kit whose sample is gone",
         {"convert", in.path (in.kitWithMissingSample), in.path (in.folder["Converted.korvel"])},
         1,
         in.path (in.kitWithMissingSample) + ": Error loading kit"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = test::runInProcess (c.args);
        EXPECT_EQ (run.status, c.status);
        const auto lines = run.errorLines();
        // Stops the whole test, not just this case, when the number of lines is wrong, since the
        // checks below read the first line. The full error stream is printed to show what came
        // instead.
        ASSERT_EQ (lines.size(), 1) << run.err;
        EXPECT_TRUE (lines[0].startsWith ("korvel-cli: ")) << lines[0];
        EXPECT_TRUE (lines[0].contains (c.mentions)) << lines[0];
        EXPECT_TRUE (run.out.isEmpty()) << run.out;
    }
    // One check after the loop covers the render cases that use this path, because nothing deletes
    // the file between them: a partial render left by any of them would still be here.
    EXPECT_FALSE (in.out.exists());
    EXPECT_FALSE (in.folder["Converted.korvel"].exists());
}

// Runs the built program, which the table above does not do, so that the exit status and the error
// stream are those a shell would see.
TEST (CliErrors, TheToolExitsWithTheStatusAndMessage)
{
    BadInputs in;
    const auto missing = test::runTool ({ "info", in.path (in.missing), "--json" });
    EXPECT_EQ (missing.status, 1);
    // Joining the lines lets one comparison check both text and number: a second line would add a
    // "|" and break the equality. The --json option does not change the form of the error.
    EXPECT_EQ (missing.errorLines().joinIntoString ("|"), "korvel-cli: " + in.path (in.missing) + ": no such file");
    EXPECT_TRUE (missing.out.isEmpty());

    // --kit is the last argument and has no value, which is an error of usage and so gives 2.
    const auto unknown = test::runTool ({ "render", "--kit" });
    EXPECT_EQ (unknown.status, 2);
    EXPECT_EQ (unknown.errorLines().size(), 1);
}

TEST (CliHelp, EveryCommandDescribesItself)
{
    const std::pair<juce::StringArray, const char*> cases[] = {
        { { "--help" }, "usage: korvel-cli COMMAND" },
        { { "render", "--help" }, "usage: korvel-cli render" },
        { { "convert", "--help" }, "usage: korvel-cli convert" },
        { { "info", "-h" }, "usage: korvel-cli info" },
        { { "analyse", "--help" }, "usage: korvel-cli analyse" },
    };
    for (auto& [args, usage] : cases)
    {
        // Help that was asked for is a success: it goes to standard output and gives status 0,
        // even for commands whose required options are absent.
        const auto run = test::runTool (args);
        EXPECT_EQ (run.status, 0) << usage;
        EXPECT_TRUE (run.out.startsWith (usage)) << run.out;
    }

    // With no arguments the same usage text is an error: it goes to the error stream, with status
    // 2.
    const auto bare = test::runInProcess ({});
    EXPECT_EQ (bare.status, 2);
    EXPECT_TRUE (bare.err.contains ("usage: korvel-cli COMMAND"));
}
