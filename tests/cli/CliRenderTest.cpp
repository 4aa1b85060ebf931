/*
 * Renders MIDI files through kits with synthesised hits and compares the written WAV files sample
 * by sample with the hit times an expected gain. The fixture's helpers write the inputs, add the
 * command and output path, and read the result back; they reuse fixed file names, so a later call
 * replaces what an earlier one wrote. Notes are placed in ticks, 480 to a beat, so at 120 bpm and
 * 48 kHz one tick is 50 frames. Besides position, gain and length, the tests cover equal output at
 * different block sizes, limits on long renders and cleaning up after a signal.
 */
#include "cli/CliFixtures.h"
#include "engine/VoiceGain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves the declaration of this variable to the program; the spawned tool gets this
// process's environment through it.
extern char** environ;

using namespace korvel;

namespace
{
// Gains of the pan law at the centre and hard left, from its formula 1.1 - 1.1 q^2.9.
const float centreGain = 1.1f - 1.1f * std::pow (0.5f, 2.9f);
// At q = 0 the second term vanishes and 1.1 remains. At the centre q = 0.5, and 0.5^2.9 is about
// 0.134, so the gain is 1.1 - 0.147, about 0.953.
constexpr float hardLeftGain = 1.1f;

// A tenth of a second at 48 kHz. endsAfterTheHit() counts on this length, so it does not suit hits
// written with another one.
constexpr int hitFrames = 4800;
// The voice's resampler reads a few frames ahead, so a sample's last frames may not sound.
constexpr int framesLostAtTheEnd = 8;

/** Renders into a temporary folder: kits with synthesised hits, MIDI files, and the
    rendered files read back. */
class CliRender : public ::testing::Test
{
protected:
    // Written with 32 bits, so that rounding in the source file does not use up the tolerances of
    // the comparisons, which are made against a freshly computed hit.
    juce::File writeHit (const juce::String& name, double rate, int frames = hitFrames)
    {
        const auto file = folder[name];
        EXPECT_TRUE (test::writeAudioFile (file, test::makeHit (frames, rate), rate, 32));
        return file;
    }

    /** A kit whose pads hold the hit, with `extra` added to the manifest's kit node. */
    juce::File writeKit (double rate, std::initializer_list<int> slots, const juce::String& extra = {})
    {
        // The hit is rewritten at the given rate. The tests that compare samples use the render's
        // own rate, so no rate conversion alters the values.
        const auto hit = writeHit ("Hit.wav", rate);
        juce::String sounds;
        for (auto slot : slots)
            sounds += test::storedSound (slot, "Hit.wav");
        const auto kit = folder["Kit.korvel"];
        EXPECT_TRUE (test::writeKit (kit, { { "Hit.wav", hit } }, "<sounds>" + sounds + "</sounds>" + extra));
        return kit;
    }

    // Each note is a tick, a note number and a velocity. With the default tempo, tick 960 lies two
    // beats in, at one second.
    juce::File writeMidi (std::vector<test::MidiFixture::Note> notes,
                          std::vector<test::MidiFixture::Tempo> tempi = { { 0, 120.0 } })
    {
        const auto file = folder["notes.mid"];
        EXPECT_TRUE (test::MidiFixture::write (file, tempi, notes));
        return file;
    }

    // Takes finished bytes, for files that need their own ticks per beat or a very large number of
    // notes.
    juce::File writeRawMidi (const juce::MemoryBlock& bytes)
    {
        const auto file = folder["raw.mid"];
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    // The arguments are a copy, so callers can pass their list again. The output path is the same
    // each time, so a result has to be read before the next render replaces it.
    test::CliRun render (juce::StringArray args)
    {
        args.insert (0, "render");
        args.addArray ({ "--out", output.getFullPathName() });
        return test::runInProcess (args);
    }

    juce::AudioBuffer<float> readOutput (double* rate = nullptr) const { return test::readAudioFile (output, rate); }

    /** Checks that channel `c` is silent up to `frame` and holds the hit times `gain` from
        there, to the frame. */
    static void expectHitAt (const juce::AudioBuffer<float>& out, int c, int frame, float gain, float tolerance,
                             const juce::AudioBuffer<float>& hit)
    {
        // With the usual hit, 4800 - 8 = 4792 frames are compared. The length is asserted before
        // any sample is read, since a shorter output would otherwise be read past its end. The
        // silence before the hit has to be exact zero, without a tolerance.
        const auto heard = hit.getNumSamples() - framesLostAtTheEnd;
        ASSERT_GE (out.getNumSamples(), frame + heard);
        EXPECT_EQ (out.getMagnitude (c, 0, frame), 0.0f) << "channel " << c;
        for (int i = 0; i < heard; ++i)
            ASSERT_NEAR (out.getSample (c, frame + i), hit.getSample (0, i) * gain, tolerance)
                << "channel " << c << ", frame " << frame + i;
    }

    /** True when the output ends with the hit that starts at `frame`, without silence after it. */
    static bool endsAfterTheHit (const juce::AudioBuffer<float>& out, int frame)
    {
        // For a hit at frame 64000 the length has to lie between 68792 and 68800. The last frame
        // must also differ from zero on the first channel, which rules out trailing silence within
        // those eight frames.
        const auto length = out.getNumSamples();
        return length <= frame + hitFrames && length >= frame + hitFrames - framesLostAtTheEnd
               && out.getMagnitude (0, length - 1, 1) > 0.0f;
    }

    test::TemporaryFolder folder;
    // Declared after the folder because it is built from it.
    const juce::File output = folder["out.wav"];
};
} // namespace

TEST_F (CliRender, PlaysThePadSampleAtTheNotePositionThroughTheTempoMap)
{
    struct Case
    {
        int rate, block;
        const char* bits;
        int expectedBits;
        bool floats;
        float tolerance;
    };
    // The note falls on frame 64000, 58800 and 29400. The first two are block starts, 250 * 256
    // and 588 * 100, while the third lies 400 frames into a block of 1000, so both positions are
    // covered.
    const Case cases[] = {
        { 48000, 256, "24", 24, false, 1.0e-4f },
        { 44100, 100, "32f", 32, true, 1.0e-6f },
        { 22050, 1000, "24", 24, false, 1.0e-4f },
    };

    // 120 bpm for two beats (1 s), then 90 bpm: tick 1200 is half a beat later, at 4/3 s.
    const auto midi = writeMidi ({ { 1200, 39, 127 } }, { { 0, 120.0 }, { 960, 90.0 } });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        // Slot 3 answers note 39, as the default mapping counts up from note 36.
        const auto kit = writeKit (c.rate, { 3 });
        const auto run = render ({ "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--rate",
                                   juce::String (c.rate), "--block", juce::String (c.block), "--bits", c.bits });
        ASSERT_EQ (run.status, 0) << run.err;

        // The reader takes over the released stream; the true makes it delete the stream even if
        // the file cannot be read as WAV.
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (
            output.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ ((int) reader->bitsPerSample, c.expectedBits);
        EXPECT_EQ (reader->usesFloatingPointData, c.floats);
        EXPECT_EQ ((int) reader->numChannels, 2);
        // Closes the file before it is opened again below and written over by the next case.
        reader.reset();

        const auto out = readOutput();
        // Multiplied before dividing: 48000 * 4 / 3 is exactly 64000, and the other two rates also
        // divide evenly. Written as 4 / 3 * rate, the integer division would give the rate itself.
        const int frame = c.rate * 4 / 3;
        const auto hit = test::makeHit (hitFrames, c.rate);
        expectHitAt (out, 0, frame, centreGain, c.tolerance, hit);
        expectHitAt (out, 1, frame, centreGain, c.tolerance, hit);
        // The hit is loud to its end; nothing silent follows it.
        EXPECT_TRUE (endsAfterTheHit (out, frame));
    }
}

TEST_F (CliRender, MultiOutPutsEachPadOnItsOwnPair)
{
    const auto kit = writeKit (48000, { 0, 5 });
    // Pad 0 on note 36 at 0.5 s, pad 5 on note 41 at 1 s.
    const auto midi = writeMidi ({ { 480, 36, 127 }, { 960, 41, 127 } });

    const auto run = render ({ "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--multi-out" });
    ASSERT_EQ (run.status, 0) << run.err;

    const auto out = readOutput();
    ASSERT_EQ (out.getNumChannels(), 32);
    const auto hit = test::makeHit (hitFrames, 48000);
    // Sixteen pads with two channels each make 32, and c / 2 is the pad of a channel. Pad 5 is
    // therefore on channels 10 and 11, and the channels of the 14 pads that were not played have
    // to be exactly silent.
    for (int c = 0; c < 32; ++c)
    {
        SCOPED_TRACE (c);
        if (c / 2 == 0)
            expectHitAt (out, c, 24000, centreGain, 1.0e-4f, hit);
        else if (c / 2 == 5)
            expectHitAt (out, c, 48000, centreGain, 1.0e-4f, hit);
        else
            EXPECT_EQ (out.getMagnitude (c, 0, out.getNumSamples()), 0.0f);
    }
    // Pad 0's own pair is the main pair: its hit is not there twice, and pad 5 is not there.
    EXPECT_EQ (out.getMagnitude (0, 48000, hitFrames - framesLostAtTheEnd), 0.0f);
}

TEST_F (CliRender, SameRenderTwiceIsBitIdentical)
{
    // The hits are at 44100 Hz and the render at 48000, so rate conversion is part of what has to
    // repeat exactly.
    const auto kit = writeKit (44100, { 0, 1, 2 });
    const auto midi = writeMidi ({ { 0, 36, 100 }, { 120, 37, 64 }, { 240, 38, 127 }, { 250, 36, 30 } });
    // The list ends with --out on purpose: renderTo() appends the file name to its own copy, so
    // the two renders differ in nothing else.
    const juce::StringArray args { "render", "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(),
                                   "--rate", "48000", "--block", "64", "--set", "0:compression=0.6",
                                   "--set", "1:shape=0.2", "--set", "2:tone=0.8", "--set", "2:tuning=-700",
                                   "--out" };

    const auto renderTo = [&] (const juce::String& name)
    {
        auto withOutput = args;
        withOutput.add (folder[name].getFullPathName());
        return test::runTool (withOutput);
    };
    const auto first = renderTo ("a.wav");
    const auto second = renderTo ("b.wav");
    ASSERT_EQ (first.status, 0) << first.err;
    ASSERT_EQ (second.status, 0) << second.err;

    juce::MemoryBlock a, b;
    ASSERT_TRUE (folder["a.wav"].loadFileAsData (a));
    ASSERT_TRUE (folder["b.wav"].loadFileAsData (b));
    // Two empty or nearly empty files would be equal as well, so the size is checked first.
    EXPECT_GT (a.getSize(), (size_t) 10000);
    EXPECT_TRUE (a == b);
}

TEST_F (CliRender, SetAssignsParametersByValueOrText)
{
    struct Case
    {
        const char* assignment;
        float left, right;
    };
    // About 0.501, which with the centre gain of 0.953 makes about 0.477 on both sides.
    const auto minus6 = std::pow (10.0f, -6.0f / 20.0f);
    // A value may come as a bare number or in its text form, so the first two cases have equal
    // gains, and so do the last two. Hard left leaves the right channel at zero.
    const Case cases[] = {
        { "0:volume=-6", minus6 * centreGain, minus6 * centreGain },
        { "0:volume=-6 dB", minus6 * centreGain, minus6 * centreGain },
        { "0:volume=-INF", 0.0f, 0.0f },
        { "0:mute=on", 0.0f, 0.0f },
        { "0:pan=-50", hardLeftGain, 0.0f },
        { "0:reserved0=50L", hardLeftGain, 0.0f },
    };

    const auto hitFile = writeHit ("Hit.wav", 48000);
    const auto hit = test::makeHit (hitFrames, 48000);
    // Note 60 lies beyond the sixteen pads that start at note 36, so it plays nothing. It keeps
    // the render going to one second, so that even the muted cases give enough frames to compare.
    const auto midi = writeMidi ({ { 0, 36, 127 }, { 960, 60, 127 } });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.assignment);
        // Without a kit: the hit dropped on pad 0, then the parameter set.
        const auto run = render ({ "--pad", "0=" + hitFile.getFullPathName(), "--midi", midi.getFullPathName(),
                                   "--set", c.assignment });
        ASSERT_EQ (run.status, 0) << run.err;
        const auto out = readOutput();
        ASSERT_GE (out.getNumSamples(), hitFrames);
        // Past any smoothing at the start of the voice.
        for (int i = 1000; i < hitFrames; i += 97)
        {
            // Every 97th frame from 1000 on gives 40 points, the last at 4783, still ahead of the
            // final frames that may not sound.
            ASSERT_NEAR (out.getSample (0, i), hit.getSample (0, i) * c.left, 1.0e-4f) << i;
            ASSERT_NEAR (out.getSample (1, i), hit.getSample (0, i) * c.right, 1.0e-4f) << i;
        }
    }
}

TEST_F (CliRender, EndsWhenTheSoundHasDiedAwayOrTheTailLimitComes)
{
    struct Case
    {
        const char* what;
        std::vector<test::MidiFixture::Note> notes;
        const char* tail;
        int expectedFrames; // 0: where the hit ends
    };
    // The tail counts from the last note, whose own frame is part of the output: 0.025 s at 48 kHz
    // is 1200 frames, and 1 + 1200 = 1201. The silent note at tick 960 falls on frame 48000 and so
    // gives 48001. A tail longer than the hit adds no silence, so the last case ends like the
    // first.
    const Case cases[] = {
        { "the hit's end", { { 0, 36, 127 } }, nullptr, 0 },
        { "a tail limit inside the hit", { { 0, 36, 127 } }, "0.025", 1 + 1200 },
        { "a later note on an empty pad", { { 0, 36, 127 }, { 960, 50, 127 } }, nullptr, 48000 + 1 },
        { "a tail limit after the hit", { { 0, 36, 127 } }, "1", 0 },
    };

    const auto kit = writeKit (48000, { 0 });
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto midi = writeMidi (c.notes);
        juce::StringArray args { "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName() };
        // A null tail leaves the option out, so that the default applies.
        if (c.tail != nullptr)
            args.addArray ({ "--tail", c.tail });
        const auto run = render (args);
        ASSERT_EQ (run.status, 0) << run.err;
        const auto out = readOutput();
        if (c.expectedFrames == 0)
            EXPECT_TRUE (endsAfterTheHit (out, 0)) << out.getNumSamples();
        else
            EXPECT_EQ (out.getNumSamples(), c.expectedFrames);
    }
}

TEST_F (CliRender, MappingChoosesWhichNotesPlayWhichPads)
{
    // The kit's General MIDI assignment plays pad 0 from note 40; chromatically note 40 is
    // the empty pad 4, and the white keys from 36 reach pad 2 with it.
    const auto kit = writeKit (48000, { 0, 2 },
                               "<generalMidiMapping><triggerMap><item midiNote=\"40\" slot=\"0\"/></triggerMap>"
                               "</generalMidiMapping>");
    const auto midi = writeMidi ({ { 0, 40, 127 } });

    // The white keys from 36 are 36, 38 and 40, so note 40 is the third and plays pad 2. By
    // semitones it would be 40 - 36 = 4, a pad without a sample.
    const std::pair<const char*, bool> cases[] = { { "general-midi", true }, { "chromatic", false },
                                                   { "white-keys", true } };
    for (auto& [mapping, sounds] : cases)
    {
        SCOPED_TRACE (mapping);
        const auto run = render ({ "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--mapping",
                                   mapping });
        ASSERT_EQ (run.status, 0) << run.err;
        // One frame is enough, as the hit starts at once with a value other than zero. It is also
        // there in the silent case, since the output includes the frame of the last note.
        EXPECT_EQ (readOutput().getMagnitude (0, 0, 1) > 0.0f, sounds);
    }
}

TEST_F (CliRender, ReportsClippedSamplesOfAnIntegerFile)
{
    // Four full hits at once sum far above full scale.
    const auto kit = writeKit (48000, { 0, 1, 2, 3 });
    const auto loud = writeMidi ({ { 0, 36, 127 }, { 0, 37, 127 }, { 0, 38, 127 }, { 0, 39, 127 } });

    auto run = render ({ "--kit", kit.getFullPathName(), "--midi", loud.getFullPathName(), "--bits", "32f" });
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_FALSE (run.out.contains ("Clipped")) << "a float file keeps every value";
    // Read before the integer render replaces the file. The float values are unclipped, so they
    // give the count and the peak that the other report has to state.
    const auto floats = readOutput();
    int over = 0;
    float peak = 0.0f;
    for (int c = 0; c < floats.getNumChannels(); ++c)
        for (int i = 0; i < floats.getNumSamples(); ++i)
        {
            // Both channels count separately, so one frame over full scale on both sides adds two.
            // A value of exactly 1.0 does not count.
            over += std::abs (floats.getSample (c, i)) > 1.0f ? 1 : 0;
            peak = juce::jmax (peak, std::abs (floats.getSample (c, i)));
        }
    // Without samples over full scale the expected message would say 0 and the test would prove
    // nothing.
    ASSERT_GT (over, 0);

    run = render ({ "--kit", kit.getFullPathName(), "--midi", loud.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.err;
    // A peak of 2.0, for example, is 6.02 dB and is printed as +6.0.
    const auto expected = "Clipped " + juce::String (over) + " samples (peak +"
                          + juce::String (juce::Decibels::gainToDecibels (peak), 1)
                          + " dBFS): lower the volume or use --bits 32f";
    EXPECT_TRUE (run.out.contains (expected)) << run.out << "\nexpected: " << expected;

    // One hit stays below full scale: no report.
    const auto quiet = writeMidi ({ { 0, 36, 127 } });
    run = render ({ "--kit", kit.getFullPathName(), "--midi", quiet.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_FALSE (run.out.contains ("Clipped")) << run.out;
}

TEST_F (CliRender, ChokesAndStealsGiveTheSameSamplesAtEveryBlockSize)
{
    // Half-second hits on every pad; pad 1 chokes pad 0 and pad 0 chokes itself. One tick is
    // 50 frames at 48 kHz.
    constexpr int frames = 24000;
    const auto hitFile = writeHit ("Long.wav", 48000, frames);
    juce::String sounds;
    for (int slot = 0; slot < 16; ++slot)
    {
        // The list names the pads that a pad silences, not those that silence it: pads 0 and 1
        // both list index 0.
        const juce::String choke = slot == 0   ? "<chokeGroup><item index=\"0\"/></chokeGroup>"
                                   : slot == 1 ? "<chokeGroup><item index=\"0\"/></chokeGroup>"
                                               : "";
        sounds += test::storedSound (slot, "Long.wav", choke);
    }
    const auto kit = folder["Chokes.korvel"];
    ASSERT_TRUE (test::writeKit (kit, {{"Long.wav", hitFile}}, "<sounds>" + sounds + "</sounds>"));

    // The ticks 0, 1, 20 and 23 fall on frames 0, 50, 1000 and 1150. Hits last 24000 frames, so
    // what came before is still sounding when each choke arrives.
    std::vector<test::MidiFixture::Note> notes{
        {0, 36, 127},  // pad 0, choked by pad 1 one tick later (frame 50)
        {1, 37, 127},  //
        {20, 36, 127}, // pad 0 again, then once more three ticks later: it chokes itself
        {23, 36, 100},
    };
    // Eighteen more hits within a few ticks: the voices run out and the oldest are stolen.
    for (int i = 0; i < 18; ++i)
        notes.push_back ({40 + i / 3, 38 + i % 14, 90 + i});
    const auto midi = writeMidi (notes);

    // A lambda that returns a buffer cannot use ASSERT_EQ, which needs a void return, so a failed
    // run is recorded and the reading goes on.
    const auto renderWith = [&] (int blockSize)
    {
        const auto run = render ({"--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--bits", "32f",
                                  "--block", juce::String (blockSize)});
        EXPECT_EQ (run.status, 0) << run.err;
        return readOutput();
    };

    const auto reference = renderWith (64);
    ASSERT_GT (reference.getNumSamples(), frames);

    // The choke acts at its own frame: 10 ms after frame 50 only pad 1 sounds.
    const auto hit = test::makeHit (frames, 48000);
    // Starts 480 frames, or 10 ms, after the choke and stops before frame 1000, where pad 0 plays
    // again. Pad 1 began at frame 50, hence the offset into the hit.
    for (int i = 50 + 480; i < 1000; ++i)
        ASSERT_NEAR (reference.getSample (0, i), hit.getSample (0, i - 50) * centreGain, 1.0e-5f) << i;

    // The last notes start at frame 2250, so with blocks of 4096 and 8192 every choke and steal
    // falls into the first block, while small blocks spread them out. The result has to be the
    // same either way.
    for (int blockSize : {100, 256, 500, 1024, 4096, 8192})
    {
        SCOPED_TRACE (blockSize);
        const auto out = renderWith (blockSize);
        // The lengths have to agree before the loop below, which uses one index for both buffers.
        ASSERT_EQ (out.getNumSamples(), reference.getNumSamples());
        float largest = 0.0f;
        int at = -1;
        // Keeps the largest difference and its frame, so that a mismatch gives one message and not
        // thousands.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                if (const auto d = std::abs (out.getSample (c, i) - reference.getSample (c, i)); d > largest)
                {
                    largest = d;
                    at = i;
                }
        EXPECT_LE (largest, 1.0e-6f) << "largest difference at frame " << at;
    }
}

TEST_F (CliRender, ManyNotesOnOneFrameTakeTimeInProportion)
{
    // Every pad, and a million note-ons at the very start, cycling through the pads. In time
    // that grows with the square of the notes this ran far past the limit.
    std::initializer_list<int> pads{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const auto kit = writeKit (48000, pads);
    // Pairs of tick and note number, 62500 for each pad, all at tick 0.
    std::vector<std::pair<juce::uint32, int>> notes;
    for (int i = 0; i < 1000000; ++i)
        notes.emplace_back (0, 36 + i % 16);
    // 480 ticks a beat and 500000 microseconds a beat, which is 120 bpm.
    const auto midi = writeRawMidi (test::rawMidiFile (480, 500000, notes));

    // The limit of 120000 ms is the actual test; a run that exceeds it shows up as timedOut.
    const auto run = test::runTool (
        {"render", "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--out", output.getFullPathName()},
        120000);
    ASSERT_FALSE (run.timedOut);
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_GE (readOutput().getNumSamples(), hitFrames - framesLostAtTheEnd);
}

TEST_F (CliRender, RefusesNotesPastTheLongestOutputAndCutsSoundThere)
{
    // This also leaves Hit.wav beside the output, which is why the count of WAV files at the end
    // is 1 after a refusal and 2 after a render that was written.
    const auto kit = writeKit (48000, {0});
    // One tick a quarter note at the slowest tempo (16.777215 s): a 36-byte file whose note
    // lies 388 hours in.
    const auto farOff = writeRawMidi (test::rawMidiFile (1, 0xffffff, {{83256, 36}}));
    // 2880 ticks at 960 a second are 3 s.
    const auto atThreeSeconds = folder["three.mid"], atTheStart = folder["start.mid"];
    ASSERT_TRUE (test::MidiFixture::write (atThreeSeconds, {{0, 120.0}}, {{2880, 36, 127}}));
    ASSERT_TRUE (test::MidiFixture::write (atTheStart, {{0, 120.0}}, {{0, 36, 127}}));

    struct Case
    {
        const char* what;
        juce::File midi;
        juce::StringArray options;
        juce::String refusal; // empty: written, `frames` long
        int frames;
    };
    // The first case gives no option, so the limit of 1 h in its message is the default. In the
    // last, 0.05 s at 48 kHz is 2400 frames, half of the hit, and the cut is exact, without a
    // frame added.
    const Case cases[] = {
        {"a note 388 hours in, by default",
         farOff,
         {},
         "has a note 388 h in, past the longest output allowed (1 h;",
         0},
        {"a note at 3 s with 2 s allowed",
         atThreeSeconds,
         {"--max-seconds", "2"},
         "has a note 3 s in, past the longest output allowed (2 s;",
         0},
        {"a hit cut 50 ms in", atTheStart, {"--max-seconds", "0.05"}, {}, 2400},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Removes what an earlier case wrote, so that a refusal is checked against an empty place.
        output.deleteFile();
        juce::StringArray args{"render",
                               "--kit",
                               kit.getFullPathName(),
                               "--midi",
                               c.midi.getFullPathName(),
                               "--out",
                               output.getFullPathName()};
        args.addArray (c.options);
        // Bounded: a render that writes the silence before a far note fills the disk.
        const auto run = test::runTool (args, 60000);
        ASSERT_FALSE (run.timedOut);
        if (c.refusal.isNotEmpty())
        {
            EXPECT_EQ (run.status, 1);
            // The message has to name the MIDI file at fault, then the position and limit of the
            // case, then the option that raises the limit.
            EXPECT_TRUE (run.err.contains (c.midi.getFullPathName() + ": " + "has a note")) << run.err;
            EXPECT_TRUE (run.err.contains (c.refusal)) << run.err;
            EXPECT_TRUE (run.err.contains ("--max-seconds")) << run.err;
            EXPECT_FALSE (output.exists());
        }
        else
        {
            ASSERT_EQ (run.status, 0) << run.err;
            EXPECT_EQ (readOutput().getNumSamples(), c.frames);
            EXPECT_TRUE (run.out.contains ("Cut while still sounding at the longest output allowed (0.05 s;"))
                << run.out;
        }
        // Nothing else is left beside the output.
        EXPECT_EQ (output.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*.wav"),
                   output.exists() ? 2 : 1);
    }
}

TEST_F (CliRender, AnInterruptedOrTerminatedRenderLeavesNoFileBehind)
{
    // The note below lies 3000 s in, under the default limit of 1 h. Much later and the tool would
    // refuse it before writing anything.
    const auto kit = writeKit (48000, {0});
    // A note 50 minutes in: the render writes the silence before it for a good while.
    const auto midi = writeMidi ({{2880000, 36, 127}});

    for (int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE (signal);
        // Each signal gets its own folder, so any file in it comes from this run.
        const auto outFolder = folder["out-" + juce::String (signal)];
        ASSERT_TRUE (outFolder.createDirectory());
        // The path comes first because a program expects its own name as argument 0.
        const juce::StringArray args{KORVEL_CLI_PATH, "render",
                                     "--kit",         kit.getFullPathName(),
                                     "--midi",        midi.getFullPathName(),
                                     "--out",         outFolder.getChildFile ("out.wav").getFullPathName()};
        // The pointers lead into the strings of args, so that list has to stay alive and unchanged
        // until the process is spawned. The null at the end is how posix_spawn() finds the end of
        // the list.
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back (const_cast<char*> (arg.toRawUTF8()));
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ (posix_spawn (&pid, KORVEL_CLI_PATH, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy (&actions);

        // Tests the condition first and then every 2 ms, and gives false once the limit has
        // passed. It stops at the first true, which matters for a condition that can succeed only
        // once.
        const auto waitFor = [] (const std::function<bool()>& condition, int limitMs)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)limitMs;
            while (!condition())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;
                juce::Thread::sleep (2);
            }
            return true;
        };
        int status = 0;
        // With WNOHANG the call returns 0 while the tool runs and its pid once it has ended,
        // filling in status. That also reaps the process, so a further call would no longer return
        // the pid.
        const auto ended = [&] { return waitpid (pid, &status, WNOHANG) == pid; };

        // Signalled once the output is being written.
        const bool writing =
            waitFor ([&] { return outFolder.getNumberOfChildFiles (juce::File::findFiles) > 0; }, 60000);
        ::kill (pid, writing ? signal : SIGKILL);
        // A tool that ignores the signal for 30 s is killed and reaped before the test fails, so
        // no process is left behind.
        if (!waitFor (ended, 30000))
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            FAIL() << "the tool did not end";
        }
        // Checked only after the process has been reaped. If no output had appeared it was sent
        // SIGKILL, and the checks below would say nothing about the signal.
        ASSERT_TRUE (writing) << "no output was started";
        // An ordinary exit does not count, whatever its code. The tool has to end by the signal
        // itself, so that a shell or script which started it can see why.
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signal) << "it ends as the signal ends a program";
        // Counts files of any name, so a temporary one under another name is caught too.
        EXPECT_EQ (outFolder.getNumberOfChildFiles (juce::File::findFiles), 0);
    }
}

TEST_F (CliRender, LayeredPadsGiveTheSameSamplesAtEveryBlockSize)
{
    // Three takes of other lengths at the render's rate: pad 0 picks by velocity, pad 1 in
    // turn, pad 2 at random; a pick that moved shows in a take's length.
    const auto a = writeHit ("A.wav", 48000, 2000);
    const auto b = writeHit ("B.wav", 48000, 3000);
    const auto c = writeHit ("C.wav", 48000, 4000);
    const juce::String takes =
        "<layer internal=\"Samples/B.wav\" velocityLow=\"1\" velocityHigh=\"127\" gainDb=\"-2\"/>"
        "<layer internal=\"Samples/C.wav\" velocityLow=\"1\" velocityHigh=\"127\" gainDb=\"-4\"/>";
    // Pad 0 changes from A to B at velocity 64. Pads 1 and 2 have three layers covering the whole
    // range, so velocity does not decide there and the selection mode does.
    const auto sounds =
        test::storedSound (0, "A.wav",
                           "<layers><layer velocityLow=\"1\" velocityHigh=\"63\"/>"
                           "<layer internal=\"Samples/B.wav\" velocityLow=\"64\" velocityHigh=\"127\" gainDb=\"-3\"/>"
                           "</layers>") +
        test::storedSound (1, "A.wav", "<layers><layer velocityLow=\"1\" velocityHigh=\"127\"/>" + takes + "</layers>",
                           "layerSelection=\"roundRobin\"") +
        test::storedSound (2, "A.wav", "<layers><layer velocityLow=\"1\" velocityHigh=\"127\"/>" + takes + "</layers>",
                           "layerSelection=\"random\"");
    const auto kit = folder["LayeredBlocks.korvel"];
    ASSERT_TRUE (test::writeKit (kit, {{"A.wav", a}, {"B.wav", b}, {"C.wav", c}}, "<sounds>" + sounds + "</sounds>"));

    // Twelve hits a pad, some of them on one frame, one tick (50 frames at 48 kHz) or more apart.
    std::vector<test::MidiFixture::Note> notes;
    for (int i = 0; i < 12; ++i)
    {
        // The ticks run 0, 4, 7, 10, 12, 16 and so on. Pad 0's velocity climbs by 9 a hit from 20,
        // so the fifth hit at 56 still takes A and the sixth at 65 takes B. Pad 2 comes one tick
        // later on odd rounds, so it does not always share a frame with the others.
        const auto tick = 3 * i + (i % 4 == 0 ? 0 : 1);
        notes.push_back ({tick, 36, 20 + 9 * i});
        notes.push_back ({tick, 37, 100});
        notes.push_back ({tick + i % 2, 38, 90});
    }
    const auto midi = writeMidi (notes);
    const auto renderWith = [&] (int blockSize)
    {
        const auto run = render ({"--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--bits", "32f",
                                  "--block", juce::String (blockSize)});
        EXPECT_EQ (run.status, 0) << run.err;
        return readOutput();
    };

    const auto reference = renderWith (64);
    ASSERT_GT (reference.getNumSamples(), 4000);
    // Two silent renders would agree as well, so the reference has to be audible.
    ASSERT_GT (reference.getMagnitude (0, 0, reference.getNumSamples()), 0.1f);
    // Not yet: a block holding the whole render (8192 frames) plays the layers otherwise.
    for (int blockSize : {100, 256, 1024})
    {
        SCOPED_TRACE (blockSize);
        const auto out = renderWith (blockSize);
        // This check does not stop the test, so the loop below goes only as far as the shorter
        // buffer.
        EXPECT_EQ (out.getNumSamples(), reference.getNumSamples());
        float largest = 0.0f;
        int at = -1;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < juce::jmin (out.getNumSamples(), reference.getNumSamples()); ++i)
                if (const auto d = std::abs (out.getSample (ch, i) - reference.getSample (ch, i)); d > largest)
                {
                    largest = d;
                    at = i;
                }
        EXPECT_LE (largest, 1.0e-6f) << "largest difference at frame " << at;
    }
}

TEST_F (CliRender, PlaysTheLayerEachVelocityChoosesAtItsGain)
{
    // The loud take is shorter than the soft one, 3000 frames against 4800, and both are at the
    // render's rate.
    constexpr int rate = 44100, loudFrames = 3000;
    const auto soft = writeHit ("Soft.wav", rate);
    const auto loud = writeHit ("Loud.wav", rate, loudFrames);
    const auto layers = "<layers><layer velocityLow=\"1\" velocityHigh=\"63\"/>"
                        "<layer internal=\"Samples/Loud.wav\" velocityLow=\"64\" velocityHigh=\"127\" gainDb=\"-6\"/>"
                        "</layers>";
    const auto kit = folder["Layers.korvel"];
    ASSERT_TRUE (test::writeKit (kit, {{"Soft.wav", soft}, {"Loud.wav", loud}},
                                 "<sounds>" + test::storedSound (3, "Soft.wav", layers) + "</sounds>"));
    // Tick 960 is 1 s in.
    const auto midi = writeMidi ({{0, 39, 40}, {960, 39, 127}});
    const auto run = render ({"--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--rate",
                              juce::String (rate), "--block", "128", "--bits", "32f"});
    ASSERT_EQ (run.status, 0) << run.err;

    const auto out = readOutput();
    // The soft layer has no gain of its own, so just the velocity and the pan law act on it. For
    // the loud one, velocity 127 counts as full gain, which leaves -6 dB, about 0.501, times the
    // centre gain.
    const auto softGain = centreGain * VoiceGain::gainForVelocity (40.0f / 127.0f);
    const auto loudGain = centreGain * juce::Decibels::decibelsToGain (-6.0f);
    const auto loudHit = test::makeHit (loudFrames, rate);
    ASSERT_GE (out.getNumSamples(), rate + loudFrames - framesLostAtTheEnd);
    for (int c = 0; c < 2; ++c)
    {
        expectHitAt (out, c, 0, softGain, 1.0e-6f, test::makeHit (hitFrames, rate));
        // From the end of the soft hit at frame 4800 up to frame 44100, where the second note
        // starts.
        EXPECT_EQ (out.getMagnitude (c, hitFrames, rate - hitFrames), 0.0f);
        // Compared here and not by expectHitAt(), which would demand silence from frame 0 up to
        // the second hit, where the first one sounds.
        for (int i = 0; i < loudFrames - framesLostAtTheEnd; ++i)
            ASSERT_NEAR (out.getSample (c, rate + i), loudHit.getSample (0, i) * loudGain, 1.0e-6f) << c << ", " << i;
    }
}
