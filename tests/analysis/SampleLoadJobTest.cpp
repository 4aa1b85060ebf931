/*
 * Loads generated, damaged and special files through the sample loading path and checks the sound,
 * its tree node and the load pool afterwards. The usual path writes a file into the fixture's
 * folder, describes it with soundNode, loads it with loadSound and compares the decoded buffer
 * with the signal written or with a reference decode. Tests about timing create the sound with
 * makeSound instead, so that they can act while its job is queued, decoding or held at the hash
 * gate. `watch` counts finished and failed loads, and loops that look at it reset it for each
 * file. The hash gate is set through a static function, so it outlives a sound and has to be taken
 * away again.
 */
#include "analysis/SampleLoadJob.h"
#include "analysis/SharedJobThreads.h"
#include "SoundTestFixture.h"
#include "kit/RecentlyUsedList.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvel;

namespace
{
using SampleLoading = test::SoundTest;

/** Largest difference between two buffers over the first `frames` frames of every channel. */
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int frames)
{
    float worst = 0.0f;
    // Only channels that both buffers have are compared, so a missing channel does not show up
    // here and callers check the count themselves. `frames` must not exceed the length of either
    // buffer.
    for (int c = 0; c < juce::jmin (a.getNumChannels (), b.getNumChannels ()); ++c)
        for (int i = 0; i < frames; ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}
} // namespace

// Takes each row through write, load and compare. Lossless rows are held against the synthesised
// signal within their tolerance, and all rows, lossy ones included, must match the reference
// decode exactly.
TEST_F (SampleLoading, DecodesEveryFormatRateAndWidth)
{
    struct Case
    {
        const char* name;
        int bits;
        double rate;
        int channels;
        int expectedBits;
        float tolerance; // against the synthesised signal; lossy formats compare with the reference decode
    };
    // The tolerances follow the sample width: 1/32000 is just over one 16-bit step of 1/32768,
    // 1.0e-6 is a few 24-bit steps, and 32-bit files must come back unchanged. The Ogg rows carry
    // -1, which skips the comparison with the signal.
    const Case cases[] = {
        {"a.wav", 16, 48000.0, 1, 16, 1.0f / 32000.0f},
        {"b.wav", 24, 44100.0, 2, 24, 1.0e-6f},
        {"c.wav", 32, 96000.0, 2, 32, 0.0f},
        {"d.aiff", 16, 44100.0, 2, 16, 1.0f / 32000.0f},
        {"e.aif", 24, 96000.0, 1, 24, 1.0e-6f},
        {"f.flac", 16, 48000.0, 2, 16, 1.0f / 32000.0f},
        {"g.flac", 24, 96000.0, 1, 24, 1.0e-6f},
        {"h.ogg", 16, 44100.0, 2, 16, -1.0f},
        {"i.ogg", 16, 48000.0, 1, 16, -1.0f},
        {"j.ogg", 16, 96000.0, 2, 16, -1.0f},
        {"k.wav", 24, 48000.0, 3, 24, 1.0e-6f},
        {"l.wav", 16, 44100.0, 2, 16, 1.0f / 32000.0f},
        {"m.wav", 24, 48000.0, 1, 24, 1.0e-6f},
        {"n.wav", 32, 44100.0, 1, 32, 0.0f},
    };

    for (auto& c : cases)
    {
        // At 48 kHz this gives 2400 + 77 = 2477 frames, so the last block is only partly filled.
        const auto frames = (int)(c.rate * 0.05) + 77; // not a multiple of the block size
        const auto file = folder[c.name];
        auto signal = test::makeDecayingSine (c.channels, frames, c.rate);
        if (file.hasFileExtension (".flac"))
            test::makeNonNegative (signal);
        ASSERT_TRUE (test::writeAudioFile (file, signal, c.rate, c.bits)) << c.name;

        // All rows share the counters; without the reset the check for exactly one finished load
        // would see the sum of the rows so far.
        watch = {};
        auto sound = loadSound (soundNode (0, file));
        ASSERT_TRUE (sound->isLoaded ()) << c.name;
        EXPECT_FALSE (sound->hasLoadError ()) << c.name;
        EXPECT_EQ (watch.finished, 1) << c.name;
        EXPECT_EQ (sound->getLengthInSamples (), frames) << c.name;
        EXPECT_EQ (sound->getSampleRate (), c.rate) << c.name;
        EXPECT_EQ (sound->getBitsPerSample (), c.expectedBits) << c.name;
        // Fatal, because the comparisons below would pass over a missing channel and would read
        // past the end of a shorter buffer.
        ASSERT_EQ (sound->getSampleBuffer ().getNumChannels (), c.channels) << c.name;
        ASSERT_EQ (sound->getSampleBuffer ().getNumSamples (), frames) << c.name;

        if (c.tolerance >= 0.0f)
        {
            EXPECT_LE (maxDifference (sound->getSampleBuffer (), signal, frames), c.tolerance) << c.name;
        }
        // Every value is the framework reader's own.
        EXPECT_EQ (maxDifference (sound->getSampleBuffer (), test::readAudioFile (file), frames), 0.0f) << c.name;
        // Two silent buffers also differ by zero, so this makes sure that there was sound to
        // compare, above all for the lossy rows.
        EXPECT_GT (sound->getSampleBuffer ().getMagnitude (0, frames), 0.5f) << c.name;
    }
}

// A kit file is a ZIP archive whose entries are addressed as if the archive were a folder. The
// node first names the plain WAV, then its location is replaced by the entry's path inside the
// kit.
TEST_F (SampleLoading, LoadsAnEntryOfAKitFile)
{
    const auto wav = folder["Kick.wav"];
    ASSERT_TRUE (test::writeAudioFile (wav, test::makeDecayingSine (2, 3000, 48000.0), 48000.0, 24));
    const auto kitFile = folder["Mine.korvel"];
    ASSERT_TRUE (test::writeZip (kitFile, {"Samples/Kick.wav"}, {wav}));

    auto node = soundNode (2, wav);
    node.setProperty (Keys::location,
                      "kit://" + juce::URL (kitFile.getChildFile ("Samples/Kick.wav")).toString (false).substring (7),
                      nullptr);
    auto sound = loadSound (node);
    ASSERT_TRUE (sound->isLoaded ());
    // Kick.wav still lies in the folder beside the kit, so the length alone would not show which
    // of the two was loaded.
    EXPECT_FALSE (sound->getSource ().isFile ());
    EXPECT_EQ (sound->getLengthInSamples (), 3000);
    // The stored hash is that of the entry's own bytes, equal to the WAV that was packed, and not
    // that of the archive around it.
    EXPECT_EQ (node[Keys::md5].toString (), juce::MD5 (wav).toHexString ());
}

// Collects files that are missing, empty, cut short, malformed or not audio at all, and expects
// the load of each one to fail.
TEST_F (SampleLoading, BadFilesFailWithoutGarbage)
{
    auto good = test::makeDecayingSine (2, 48000, 48000.0);
    test::makeNonNegative (good);
    // Writes the same second of stereo sound under the given name, for the caller to cut. The
    // check is an EXPECT because a fatal assertion cannot be used in a function that returns a
    // value.
    const auto make = [&] (const char* name, int bits)
    {
        EXPECT_TRUE (test::writeAudioFile (folder[name], good, 48000.0, bits));
        return folder[name];
    };

    folder["empty.wav"].create ();
    folder["text.wav"].replaceWithText ("This is not audio, just a text file with a .wav name.");
    // Twenty bytes hold the 12-byte RIFF header and one 8-byte chunk header, with nothing of that
    // chunk's body.
    test::truncateFile (make ("header-cut.wav", 16), 20);
    // The header is well formed here but counts no frames, which must be reported as a failure and
    // not as a loaded sound of length zero.
    ASSERT_TRUE (test::writeAudioFile (folder["no-frames.wav"], juce::AudioBuffer<float> (2, 0), 48000.0, 16));
    const auto flac = make ("cut.flac", 16);
    // Keeps the first 60 percent, so the stream header at the front stays readable and the data
    // gives out later, during the decode. Multiplying before dividing keeps the integer arithmetic
    // from losing the fraction.
    test::truncateFile (flac, flac.getSize () * 6 / 10);
    const auto ogg = make ("cut.ogg", 16);
    test::truncateFile (ogg, ogg.getSize () * 6 / 10);

    juce::Array<juce::File> bad{folder["missing.wav"],
                                folder["empty.wav"],
                                folder["text.wav"],
                                folder["header-cut.wav"],
                                folder["no-frames.wav"],
                                flac,
                                ogg};
    // Found by the sample fuzzer: a frame with fewer channels than its stream header; a
    // header promising tens of millions of frames to a file of a few hundred bytes (the load
    // decoded silence for all of them before it failed); an AIFF of 48-bit samples (the
    // framework's reader stopped at an assertion); an AIFF of 4097 channels (its reader never
    // moved on).
    for (const auto* name : {"flac-frame-with-fewer-channels.flac", "flac-header-promising-more-than-the-file-holds.flac",
                             "aiff-with-48-bit-samples.aif", "aiff-with-4097-channels.aif"})
    {
        const auto copy = folder[name];
        ASSERT_TRUE (juce::File (KORVEL_TESTS_DIR).getChildFile ("kit/fuzz-regressions").getChildFile (name).copyFileTo (copy));
        bad.add (copy);
    }

    // A fixed seed makes the same six files on each run, so a failure can be repeated.
    juce::Random random (1234);
    for (int i = 0; i < 6; ++i)
    {
        juce::MemoryOutputStream bytes;
        bytes.write ("RIFF", 4);
        // The files start with the right four letters and go on with random bytes, 64 for the
        // first and 2564 for the last, so a reader that goes by the letters alone gets nonsense
        // for the form type and chunk sizes.
        for (int b = 0; b < 64 + 500 * i; ++b)
            bytes.writeByte ((char)random.nextInt (256));
        const auto file = folder["riff" + juce::String (i) + ".wav"];
        file.replaceWithData (bytes.getData (), bytes.getDataSize ());
        bad.add (file);
    }

    for (auto& file : bad)
        expectLoadFails (soundNode (0, file), file.getFileName ());
}

namespace
{
/** Joint-stereo MPEG-1 layer III frames of silence (44.1 kHz, 128 kbit/s), the first a VBR
    header frame that counts `claimedFrames`, as the sample fuzzer found them. */
juce::MemoryBlock mp3WithVbrHeader (int realFrames, juce::uint32 claimedFrames)
{
    // Integer division gives 18432000 / 44100 = 417 bytes, the length of a frame without its
    // padding byte.
    constexpr int frameBytes = 144 * 128000 / 44100;
    const juce::uint8 header[] = {0xff, 0xfb, 0x90, 0x44};
    juce::MemoryOutputStream out;
    out.write (header, 4);
    out.writeRepeatedByte (0, 32); // side information
    out.write ("Xing", 4);
    out.writeIntBigEndian (1); // the frame count follows
    out.writeIntBigEndian ((int)claimedFrames);
    // The header, side information, tag, flags and count written so far take 4 + 32 + 4 + 4 + 4 =
    // 48 bytes; 369 zeros fill the frame to 417, so that the next header begins where a decoder
    // looks for it.
    out.writeRepeatedByte (0, (size_t)(frameBytes - 48));
    // With 20 real frames the block comes to 21 * 417 = 8757 bytes, whatever number the header
    // claims.
    for (int i = 0; i < realFrames; ++i)
    {
        out.write (header, 4);
        out.writeRepeatedByte (0, frameBytes - 4);
    }
    return out.getMemoryBlock();
}
} // namespace

// Found by the sample fuzzer: a few kilobytes of MP3 whose VBR header counts tens of
// thousands of frames. The load decoded silence for all of them, the framework's reader
// starting again from the first frame for every block once its data was gone (22 s for
// 3 KB in the fuzzer's build); the decode now ends where the bytes do.
TEST_F (SampleLoading, AnMp3PromisingMoreThanItsBytesHoldEndsWhereTheyDo)
{
    const auto file = folder["promise.mp3"];
    const auto bytes = mp3WithVbrHeader (20, 50000);
    ASSERT_TRUE (file.replaceWithData (bytes.getData (), bytes.getSize ()));
    auto sound = loadSound (soundNode (0, file));
    // Checked apart from the result, so that a decode that runs on for too long is told from one
    // that fails.
    ASSERT_TRUE (watch.done ()) << "the load did not end in time";
    EXPECT_TRUE (sound->isLoaded ()) << sound->getLoadErrorReason ();
    // For the 8757 bytes the bound is 280224 sample frames. The 50000 promised MPEG frames of 1152
    // samples each would make 57.6 million, while the 21 present hold about 24000.
    EXPECT_LE (sound->getLengthInSamples (), file.getSize () * 32);
}

TEST_F (SampleLoading, CompressedFilesOfMostlySilenceLoadWhole)
{
    // A hundred seconds of silence compress to far fewer bytes than the buffer first made for
    // them holds frames: it grows as the frames arrive, and the sound ends at the last one.
    constexpr int frames = 4800000, silent = 4799000;
    // The first 4799000 frames are silent and only the last 1000 carry the sine, so a load that
    // stops early loses all of the sound.
    auto signal = test::makeDecayingSine (2, frames, 48000.0, silent);
    test::makeNonNegative (signal);
    const auto file = folder["quiet.flac"];
    ASSERT_TRUE (test::writeAudioFile (file, signal, 48000.0, 16));
    // A precondition of the test: if the file were larger, the first buffer might already hold all
    // the frames and the growing would not be exercised.
    ASSERT_LT (file.getSize () * SampleLoadJob::framesPerCompressedByte, frames);

    auto sound = loadSound (soundNode (0, file));
    ASSERT_TRUE (sound->isLoaded ());
    EXPECT_EQ (sound->getLengthInSamples (), frames);
    ASSERT_EQ (sound->getSampleBuffer ().getNumSamples (), frames);
    EXPECT_LE (maxDifference (sound->getSampleBuffer (), signal, frames), 1.0f / 32000.0f);
    // Looks only at the last 1000 frames. Silence there would mean that the end had been filled
    // with zeros and not decoded.
    EXPECT_GT (sound->getSampleBuffer ().getMagnitude (silent, frames - silent), 0.3f);
}

// A WAV whose header still counts 10000 frames while its data ends after 6000 and a half. Unlike
// the cut FLAC and Ogg files, which must fail, it loads with what is there.
TEST_F (SampleLoading, ShortDataChunkLoadsOnlyTheFramesPresent)
{
    const auto signal = test::makeDecayingSine (2, 10000, 48000.0);
    const auto file = folder["short.wav"];
    ASSERT_TRUE (test::writeAudioFile (file, signal, 48000.0, 16));
    // Two channels of 16 bits each.
    const auto bytesPerFrame = 4;
    const auto keptFrames = 6000;
    // Measured from the file and not assumed: whatever the 40000 bytes of sample data do not
    // account for is taken as header.
    const auto headerBytes = file.getSize () - 10000 * bytesPerFrame;
    // Leaves 24002 bytes of sample data. The last two are the left sample of a frame whose right
    // sample is gone, so that frame must not be counted.
    ASSERT_TRUE (test::truncateFile (file, headerBytes + keptFrames * bytesPerFrame + 2)); // half a frame more

    auto sound = loadSound (soundNode (0, file));
    ASSERT_TRUE (sound->isLoaded ());
    EXPECT_EQ (sound->getLengthInSamples (), keptFrames);
    EXPECT_EQ (sound->getSampleBuffer ().getNumSamples (), keptFrames);
    EXPECT_LE (maxDifference (sound->getSampleBuffer (), signal, keptFrames), 1.0f / 32000.0f);
    // The end written to the tree has to follow the frames really loaded, not the 10000 that the
    // header names.
    EXPECT_EQ ((int)sound->getTree ()[Keys::sampleEnd], keptFrames);
}

namespace
{
/** Keeps the log lines written while it is installed, from any thread. */
struct LogLines : juce::Logger
{
    // Remembers the logger in use before replacing it. Instances have to be destroyed in the
    // reverse order of their creation, as scopes do, or the wrong logger would be put back.
    LogLines () : previous (juce::Logger::getCurrentLogger ()) { juce::Logger::setCurrentLogger (this); }
    ~LogLines () override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override
    {
        // Load threads may write while the test's thread counts, so both sides take the lock.
        const std::lock_guard<std::mutex> lock (mutex);
        lines.add (message);
    }

    // Counts the lines that contain the text, so a line that holds it twice still counts once.
    int count (const juce::String& text)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        int n = 0;
        for (const auto& line : lines)
            n += line.contains (text) ? 1 : 0;
        return n;
    }

    // Borrowed, not owned: it must still exist when this object is destroyed and installs it
    // again.
    juce::Logger* previous;
    std::mutex mutex;
    juce::StringArray lines;
};
} // namespace

TEST_F (SampleLoading, NonFiniteValuesBecomeSilenceWithOneLogLine)
{
    auto signal = test::makeDecayingSine (2, 2000, 48000.0);
    // Pairs of channel and frame. They cover both channels of one frame, a single channel of a
    // frame, and the very last sample of the second channel.
    const std::pair<int, int> bad[] = { { 0, 10 }, { 1, 10 }, { 0, 500 }, { 1, 1999 } };
    const float values[] = { std::numeric_limits<float>::quiet_NaN (), std::numeric_limits<float>::infinity (),
                             -std::numeric_limits<float>::infinity (), std::numeric_limits<float>::quiet_NaN () };
    for (size_t i = 0; i < std::size (bad); ++i)
        signal.setSample (bad[i].first, bad[i].second, values[i]);
    const auto file = folder["nan.wav"];
    // Written with 32 bits, since the values have to survive the write and integer samples cannot
    // hold NaN or infinity.
    ASSERT_TRUE (test::writeAudioFile (file, signal, 48000.0, 32));

    // Installed before the sound is made, because the line is written while the load runs.
    LogLines log;
    auto sound = loadSound (soundNode (0, file));
    ASSERT_TRUE (sound->isLoaded ());
    const auto& loaded = sound->getSampleBuffer ();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2000; ++i)
        {
            // Only the exact positions may turn to zero. Their neighbours, and the other channel
            // of the same frame, must keep the value written, bit errors included in the
            // comparison since no tolerance is given.
            const bool wasBad = std::any_of (std::begin (bad), std::end (bad),
                                             [&] (auto p) { return p.first == ch && p.second == i; });
            ASSERT_EQ (loaded.getSample (ch, i), wasBad ? 0.0f : signal.getSample (ch, i)) << ch << " " << i;
        }
    // Four values in two channels were replaced, and they share one message instead of getting one
    // each.
    EXPECT_EQ (log.count ("non-finite"), 1);
}

TEST_F (SampleLoading, FallsBackToTheAlternateOnlyForMissingFiles)
{
    const auto file = folder["moved/Kick.wav"];
    file.getParentDirectory ().createDirectory ();
    ASSERT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (1, 2000, 44100.0), 44100.0, 16));

    // Nothing is ever created under "original", so the location in the node is missing on disk and
    // the load depends on the alternate URL set next.
    auto node = soundNode (0, folder["original/Kick.wav"]);
    node.setProperty (Keys::alternate, juce::URL (file).toString (false), nullptr);
    auto sound = loadSound (node);
    EXPECT_TRUE (sound->isLoaded ());
    EXPECT_EQ (sound->getLengthInSamples (), 2000);

    // The same missing location without an alternate has nothing to fall back on and must fail.
    auto withoutAlternate = soundNode (0, folder["original/Kick.wav"]);
    expectLoadFails (withoutAlternate, "no alternate");
}

TEST_F (SampleLoading, HashesNewSamplesAndNoticesChangedFiles)
{
    const auto file = folder["Drums/Snare.wav"];
    file.getParentDirectory ().createDirectory ();
    ASSERT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (1, 4000, 48000.0), 48000.0, 16));
    // The rows below keep raw pointers into this string, so it has to stay alive and unchanged
    // until the loop has ended.
    const auto hash = juce::MD5 (file).toHexString ();

    struct Case
    {
        const char* stored;
        const char* expectedMd5;
        bool modified;
    };
    // The rows are a node without a hash, which gets one, a node whose hash matches, and a node
    // with a different hash, which is overwritten with the file's real one and marks the sound as
    // modified.
    const Case cases[] = {
        {"", hash.toRawUTF8 (), false},
        {hash.toRawUTF8 (), hash.toRawUTF8 (), false},
        {"00112233445566778899aabbccddeeff", hash.toRawUTF8 (), true},
    };
    for (auto& c : cases)
    {
        auto node = soundNode (0, file);
        // A row with no text leaves the property off the node altogether instead of storing an
        // empty value.
        if (*c.stored != 0)
            node.setProperty (Keys::md5, c.stored, nullptr);
        watch = {};
        auto sound = loadSound (node);
        ASSERT_TRUE (sound->isLoaded ());
        // A ValueTree is a handle to shared data, so what the load writes to the sound's tree can
        // be read through the test's own node.
        EXPECT_EQ (node[Keys::md5].toString (), juce::String (c.expectedMd5)) << c.stored;
        EXPECT_EQ (sound->isSampleModifiedOnDisk (), c.modified) << c.stored;
    }

    // Loading also puts the sample's parent folder, not the file itself, at the front of the
    // recently used list.
    EXPECT_EQ (RecentlyUsedList (KitManager::recentlyUsedSampleFoldersFile ()).getPaths ()[0],
               file.getParentDirectory ().getFullPathName ());
}

// Repeats the three hash cases for a sample inside a kit, and checks in addition that a mismatch
// is logged.
TEST_F (SampleLoading, ChecksTheStoredHashOfKitEntries)
{
    const auto wav = folder["Kick.wav"];
    ASSERT_TRUE (test::writeAudioFile (wav, test::makeDecayingSine (1, 3000, 48000.0), 48000.0, 16));
    const auto kitFile = folder["Mine.korvel"];
    ASSERT_TRUE (test::writeZip (kitFile, {"Samples/Kick.wav"}, {wav}));
    const auto hash = juce::MD5 (wav).toHexString ();
    const auto location =
        "kit://" + juce::URL (kitFile.getChildFile ("Samples/Kick.wav")).toString (false).substring (7);

    struct Case
    {
        const char* stored;
        const char* expectedMd5;
        bool modified;
    };
    const Case cases[] = {
        {"", hash.toRawUTF8 (), false},
        {hash.toRawUTF8 (), hash.toRawUTF8 (), false},
        {"00112233445566778899aabbccddeeff", hash.toRawUTF8 (), true},
    };
    for (auto& c : cases)
    {
        auto node = soundNode (0, wav);
        node.setProperty (Keys::location, location, nullptr);
        if (*c.stored != 0)
            node.setProperty (Keys::md5, c.stored, nullptr);
        watch = {};
        // A fresh log for each row keeps a line of one row out of the next row's count. Being
        // declared before the sound, it is still installed while that sound is destroyed.
        LogLines log;
        auto sound = loadSound (node);
        ASSERT_TRUE (sound->isLoaded ()) << c.stored;
        ASSERT_FALSE (sound->getSource ().isFile ());
        EXPECT_EQ (node[Keys::md5].toString (), juce::String (c.expectedMd5)) << c.stored;
        EXPECT_EQ (sound->isSampleModifiedOnDisk (), c.modified) << c.stored;
        // A mismatch gives one line; a matching hash, or none stored, must log nothing.
        EXPECT_EQ (log.count ("differs from the stored MD5"), c.modified ? 1 : 0) << c.stored;
    }
}

TEST_F (SampleLoading, LeadingSilenceSetsTheStartOfNewSamplesOnly)
{
    struct Case
    {
        const char* name;
        bool newSample;
        bool silentRight;
        bool allSilent;
        // A void value means that the load must leave the start property unset, which is not the
        // same as setting it to 0.
        juce::var expectedStart;
    };
    // Only a new sample gets a start. One silent channel does not prevent it, as the sound in the
    // other decides, but a file that is silent throughout gets none, since a start at its end
    // would leave nothing to play.
    const Case cases[] = {
        {"new", true, false, false, 1000},
        {"old", false, false, false, juce::var ()},
        {"right channel silent", true, true, false, 1000},
        {"all silent", true, false, true, juce::var ()},
    };
    for (auto& c : cases)
    {
        // 1000 silent frames come first and 8600 frames of sound follow, so the expected start is
        // frame 1000.
        auto signal = test::makeDecayingSine (2, 9600, 48000.0, 1000);
        if (c.silentRight || c.allSilent)
            signal.clear (1, 0, signal.getNumSamples ());
        if (c.allSilent)
            signal.clear (0, 0, signal.getNumSamples ());
        const auto file = folder[juce::String (c.name) + ".wav"];
        ASSERT_TRUE (test::writeAudioFile (file, signal, 48000.0, 24));

        auto node = soundNode (0, file, c.newSample);
        watch = {};
        auto sound = loadSound (node);
        ASSERT_TRUE (sound->isLoaded ()) << c.name;
        EXPECT_EQ (node[Keys::sampleStart], c.expectedStart) << c.name;
        // An unset start still has to give a usable region, which then begins at frame 0.
        EXPECT_EQ (sound->getTrimRange ().start, c.expectedStart.isVoid () ? 0 : (int)c.expectedStart) << c.name;
    }
}

// A sound plays as soon as its samples are decoded, with its trimmed region; the file's
// hash runs beside the decode and only the load's completion waits for it.
TEST_F (SampleLoading, PlaysBeforeItsHashEndsAndCompletesOnceTheHashIsIn)
{
    const auto file = folder["Tom.wav"];
    ASSERT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (2, 9600, 48000.0, 1000), 48000.0, 24));
    auto node = soundNode (0, file, true);

    // Declared ahead of the gate, so it is destroyed after it. This holds also when an ASSERT
    // returns early, and it keeps the destructor from waiting on a hash that is still held.
    std::unique_ptr<SampledSound> sound;
    juce::WaitableEvent release;
    std::atomic<bool> held{false};
    struct Gate
    {
        Gate (juce::WaitableEvent& e, std::atomic<bool>& h) : event (e)
        {
            // The callback runs on another thread and refers to the test's local event and flag,
            // which are declared before the gate and so outlive it.
            SampleLoadJob::setHashGate ([&e, &h] {
                h = true;
                // The time limit keeps a broken run from hanging for good if nobody signals the
                // event.
                e.wait (20000);
            });
        }
        // Opened before the sound is destroyed, which waits for its job.
        ~Gate ()
        {
            event.signal ();
            SampleLoadJob::setHashGate (nullptr);
        }
        juce::WaitableEvent& event;
    } gate (release, held);

    watch = {};
    // Made without loadSound, because the test has to look at the sound before its load has
    // completed.
    sound = makeSound (node);
    sound->loadFinished.connect (&watch, [this] { ++watch.finished; });
    sound->loadFailed.connect (&watch, [this] { ++watch.failed; });
    // The hash starts on its own thread and may reach the gate after the decode has
    // ended: what matters is that the sound plays while the hash is held.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return sound->isLoaded () && held; }, 15000))
        << "the sound waited for its hash, or the hash never started";
    EXPECT_EQ (sound->getTrimRange ().start, 1000) << "the region goes out with the samples";
    // The condition is never true, so this simply runs the message loop for 100 ms and gives a
    // completion that comes too early the chance to show itself.
    test::runMessageLoopUntil ([] { return false; }, 100);
    EXPECT_FALSE (sound->isLoadCompleted ());
    EXPECT_EQ (watch.finished, 0);
    // The hash is still held, so a value here could not have come from the finished calculation.
    EXPECT_FALSE (node.hasProperty (Keys::md5));

    release.signal ();
    ASSERT_TRUE (test::runMessageLoopUntil ([this] { return watch.done (); }, 20000));
    EXPECT_EQ (watch.finished, 1);
    EXPECT_TRUE (sound->isLoadCompleted ());
    EXPECT_EQ (node[Keys::md5].toString (), juce::MD5 (file).toHexString ());
    // The start that the sound already used while the hash was held is now found in the node as
    // well.
    EXPECT_EQ (node[Keys::sampleStart], juce::var (1000));
}

TEST_F (SampleLoading, ClampsTrimsToTheSample)
{
    const auto file = folder["trim.wav"];
    ASSERT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (1, 4800, 48000.0), 48000.0, 16));

    struct Case
    {
        juce::var start, end;
        juce::var expectedStart, expectedEnd;
        int rangeStart, rangeEnd;
    };
    // With 4800 frames, a start of -5 becomes 0 and an end of 9999 becomes 4800. A start of 3000
    // behind an end of 2000 is pulled back to 2000, which leaves an empty region. An end of -1
    // means the full length, as a missing end does; a missing end is written to the node, while a
    // missing start stays unset.
    const Case cases[] = {
        {{}, {}, {}, 4800, 0, 4800},     {-5, 9999, 0, 4800, 0, 4800},   {3000, 2000, 2000, 2000, 2000, 2000},
        {100, -1, 100, 4800, 100, 4800}, {100, 200, 100, 200, 100, 200},
    };
    for (auto& c : cases)
    {
        auto node = soundNode (0, file);
        if (!c.start.isVoid ())
            node.setProperty (Keys::sampleStart, c.start, nullptr);
        if (!c.end.isVoid ())
            node.setProperty (Keys::sampleEnd, c.end, nullptr);
        watch = {};
        auto sound = loadSound (node);
        ASSERT_TRUE (sound->isLoaded ());
        const auto what = c.start.toString () + " " + c.end.toString ();
        EXPECT_EQ (node[Keys::sampleStart], c.expectedStart) << what;
        EXPECT_EQ (node[Keys::sampleEnd], c.expectedEnd) << what;
        EXPECT_EQ (sound->getTrimRange ().start, c.rangeStart) << what;
        EXPECT_EQ (sound->getTrimRange ().end, c.rangeEnd) << what;
    }

    // Later edits are clamped the same way.
    auto node = soundNode (0, file);
    auto sound = loadSound (node);
    // The sound has to stay alive for this part. The corrected value is read straight after the
    // edit, without running the message loop, so the clamping must happen within the call.
    node.setProperty (Keys::sampleEnd, 100000, nullptr);
    EXPECT_EQ ((int)node[Keys::sampleEnd], 4800);
    EXPECT_EQ (sound->getTrimRange ().end, 4800);
}

namespace
{
/** Keeps the load pool's only thread busy until released. */
struct Blocker : juce::ThreadPoolJob
{
    Blocker ()
        : juce::ThreadPoolJob ("blocker")
    {
    }
    JobStatus runJob () override
    {
        // Also ends on an exit request, so the pool can still get rid of the job when a test
        // leaves early.
        while (!release && !shouldExit ())
            juce::Thread::sleep (1);
        return jobHasFinished;
    }
    std::atomic<bool> release{false};
};
} // namespace

TEST_F (SampleLoading, DestroyingASoundStopsItsLoadWithoutLateWakeUps)
{
    // Long enough that the load is still decoding when the sound goes.
    const auto file = folder["long.wav"];
    // A minute of 16-bit stereo is about 11.5 MB of sample data.
    ASSERT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (2, 48000 * 60, 48000.0), 48000.0, 16));

    // The rounds wait 0, 5 and 10 ms after the job has started, so that the sound is destroyed at
    // different points of the load.
    for (int round = 0; round < 3; ++round)
    {
        auto sound = makeSound (soundNode (0, file));
        auto* job = sound->getLoadJob ();
        // Waits until the pool really runs the job; otherwise the round would only test the
        // removal of a queued one, which the second half does.
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return processor->getLoadPool ().isJobRunning (job); }, 5000));
        juce::Thread::sleep (5 * round);
        sound.reset ();
        // Once the destructor has returned, the pool must hold no job that could still refer to
        // the sound.
        EXPECT_EQ (processor->getLoadPool ().getNumJobs (), 0);
    }

    // A load still waiting in the queue goes too.
    Blocker blocker;
    // `false` keeps the pool from deleting the job, which lives on the stack here. It takes up the
    // pool's only thread, so the next sound's job has to stay in the queue.
    processor->getLoadPool ().addJob (&blocker, false);
    auto queued = makeSound (soundNode (0, file));
    queued.reset ();
    blocker.release = true;
    // Waits without a time limit for the blocker to end. Without this the object could go out of
    // scope while the pool's thread is still inside its runJob.
    processor->getLoadPool ().removeJob (&blocker, false, -1);
    test::runMessageLoopFor (100); // a late wake-up would reach a deleted sound here
}

// A read the system never returns from (a file system that stopped answering; here the
// hash held at its gate) must not hold the sound's destruction, nor its processor's: the
// job is left to end on its own and is deleted when it does, whether the shared job
// threads are still there or went meanwhile.
TEST_F (SampleLoading, ASoundLeavesALoadStuckInAReadAndTheJobEndsOnItsOwn)
{
    const auto file = folder["stuck.wav"];
    ASSERT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (1, 4800, 48000.0), 48000.0, 16));

    for (const bool processorGoesToo : {false, true})
    {
        SCOPED_TRACE (processorGoesToo ? "the processor goes too" : "the processor stays");
        if (processor == nullptr)
            processor = test::makeProcessor ();

        juce::WaitableEvent release;
        std::atomic<bool> held{false}, released{false};
        struct Gate
        {
            Gate (juce::WaitableEvent& e, std::atomic<bool>& h, std::atomic<bool>& r)
                : event (e)
            {
                // Two flags tell the job's position: `h` turns true when the hash arrives at the
                // gate, and `r` only once it has passed. As long as `r` is false, the simulated
                // read has not returned.
                SampleLoadJob::setHashGate (
                    [&e, &h, &r]
                    {
                        h = true;
                        // Longer than the test's own waits of 20 seconds, so the gate does not
                        // open by itself while they are running.
                        e.wait (60000);
                        r = true;
                    });
            }
            ~Gate () { event.signal (); }
            juce::WaitableEvent& event;
        } gate (release, held, released);

        auto sound = makeSound (soundNode (0, file));
        // Destroying the sound earlier would test an ordinary cancelled load, since the hash would
        // not yet be stuck.
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return held.load (); }, 20000));
        sound.reset ();
        // If the destructor had waited for the job, it could have returned only after the gate's
        // time limit, with `released` already true.
        EXPECT_FALSE (released) << "the sound waited for the stuck read";
        // The job left behind is no longer the pool's, so the pool can be used or destroyed
        // without waiting for it.
        EXPECT_EQ (processor->getLoadPool ().getNumJobs (), 0);
        if (processorGoesToo)
        {
            processor.reset ();
            EXPECT_FALSE (released) << "the processor waited for the stuck read";
            EXPECT_EQ (SharedSingleton<SharedJobThreads>::getNumHolders (), 0) << "the shared threads stayed";
        }

        // The job holds the process's formats until it is deleted.
        using Formats = SharedSingleton<juce::AudioFormatManager>;
        // Taken while the job is still held, so it includes the job's own share. After the release
        // the number must drop by exactly one, which shows that the job was deleted and not merely
        // finished.
        const auto holdersWithTheJob = Formats::getNumHolders ();
        release.signal ();
        EXPECT_TRUE (test::runMessageLoopUntil ([&] { return Formats::getNumHolders () == holdersWithTheJob - 1; },
                                                20000))
            << "the job left behind was never deleted";
        // The callback refers to this round's local event and flags, so it has to be removed
        // before they go out of scope.
        SampleLoadJob::setHashGate (nullptr);
    }
}

TEST_F (SampleLoading, AJobAskedToExitBeforeItRunsEndsCancelled)
{
    // A sound replaced while its job probes the formats: every reader sees no data.
    const auto file = folder["short.wav"];
    ASSERT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (1, 4800, 48000.0), 48000.0, 16));

    Blocker blocker;
    // Occupies the pool's only thread, so that the sound's job stays queued and the test can run
    // it by itself.
    processor->getLoadPool ().addJob (&blocker, false);
    auto sound = makeSound (soundNode (0, file));
    auto* job = sound->getLoadJob ();
    ASSERT_NE (job, nullptr);

    job->signalJobShouldExit ();
    // Called directly on the test's thread with the exit flag already set, so the job sees the
    // request from its first step. The call has to return, or the test would hang here.
    EXPECT_EQ (job->runJob (), juce::ThreadPoolJob::jobHasFinished) << "used to spin in the FLAC reader's probe";
    EXPECT_FALSE (sound->hasLoadError ()) << "an interrupted load is cancelled, not failed";

    // The job is still in the pool's queue. Destroying the sound takes it out before the blocker
    // frees the thread, so the pool does not run it a second time.
    sound.reset ();
    blocker.release = true;
    processor->getLoadPool ().removeJob (&blocker, false, -1);
}

namespace
{
/** Bytes of a WAV or AIFF file as a list of chunks, for files our writers never make. */
struct ChunkFile
{
    juce::MemoryOutputStream bytes;
    // Selects the byte order of the chunk sizes: big-endian for AIFF, little-endian for WAV. The
    // bodies are up to the caller, who must write them in the matching order.
    bool bigEndian;

    ChunkFile (const char* form, const char* type, bool isBigEndian)
        : bigEndian (isBigEndian)
    {
        bytes.write (form, 4);
        // Holds the place of the total size, which writeTo fills in once all the chunks are known.
        writeSize (0);
        bytes.write (type, 4);
    }

    void writeSize (juce::uint32 size) { bigEndian ? bytes.writeIntBigEndian ((int)size) : bytes.writeInt ((int)size); }

    void chunk (const char* id, const juce::MemoryBlock& body)
    {
        bytes.write (id, 4);
        // The size names the body alone; the pad byte below is not counted in it, as both formats
        // require.
        writeSize ((juce::uint32)body.getSize());
        bytes.write (body.getData(), body.getSize());
        if (body.getSize() % 2 != 0)
            bytes.writeByte (0);
    }

    // Patches the total size into a copy of the bytes, so chunks can still be added and the file
    // written again afterwards.
    bool writeTo (const juce::File& file)
    {
        juce::MemoryBlock data (bytes.getData(), bytes.getDataSize());
        // The total leaves out the first eight bytes, which are the form's name and this size
        // field itself.
        const auto size = (juce::uint32)data.getSize() - 8;
        for (int i = 0; i < 4; ++i)
            data[4 + i] = (char)(bigEndian ? size >> (24 - 8 * i) : size >> (8 * i));
        return file.replaceWithData (data.getData(), data.getSize());
    }
};

// Builds the 16-byte body of a "fmt " chunk, with all fields little-endian. The bytes per second
// are derived: 48000 frames of 8 bytes each give 384000.
juce::MemoryBlock wavFormat (int tag, int channels, int rate, int blockAlign, int bits)
{
    juce::MemoryOutputStream format;
    format.writeShort ((short)tag);
    format.writeShort ((short)channels);
    format.writeInt (rate);
    format.writeInt (rate * blockAlign);
    format.writeShort ((short)blockAlign);
    format.writeShort ((short)bits);
    return format.getMemoryBlock();
}

/** The chunks of a file our writer made, with `extra` inserted before the data chunk. */
juce::MemoryBlock withChunkBeforeData (const juce::File& file, const char* dataId, bool bigEndian, const char* id,
                                       const juce::MemoryBlock& body)
{
    juce::MemoryBlock original;
    file.loadFileAsData (original);
    const auto* bytes = static_cast<const char*> (original.getData());
    // The first chunk follows the 12 bytes of form name, size and type.
    size_t at = 12;
    // Walks from one chunk header to the next until it meets the data chunk. The caller has to
    // name a chunk that the file contains, since the position found is where the new one goes.
    while (at + 8 <= original.getSize() && std::memcmp (bytes + at, dataId, 4) != 0)
    {
        const auto* size = reinterpret_cast<const juce::uint8*> (bytes + at + 4);
        const auto length = bigEndian ? juce::ByteOrder::bigEndianInt (size) : juce::ByteOrder::littleEndianInt (size);
        // Steps over the 8-byte header, the body and the pad byte of an odd length: a body of 17
        // bytes takes 8 + 17 + 1 = 26.
        at += 8 + length + (length & 1);
    }
    juce::MemoryOutputStream out;
    out.write (bytes, at);
    out.write (id, 4);
    const auto length = (juce::uint32)body.getSize();
    bigEndian ? out.writeIntBigEndian ((int)length) : out.writeInt ((int)length);
    // No pad byte is added here, so the body must have an even length; the two used below have 20
    // and 602 bytes.
    out.write (body.getData(), body.getSize());
    out.write (bytes + at, original.getSize() - at);
    auto result = out.getMemoryBlock();
    // The size copied from the original file does not count the inserted chunk, so it is written
    // anew.
    const auto total = (juce::uint32)result.getSize() - 8;
    for (int i = 0; i < 4; ++i)
        result[4 + i] = (char)(bigEndian ? total >> (24 - 8 * i) : total >> (8 * i));
    return result;
}
} // namespace

TEST_F (SampleLoading, FailedLoadsSayWhyAndNeverWaitOnWhatIsNotAFile)
{
    const auto fifo = folder["pipe.wav"];
    // No process has the pipe open for writing, so a plain blocking open for reading would wait
    // for one.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    folder["folder.wav"].createDirectory();
    folder["empty.wav"].create();
    folder["text.wav"].replaceWithText ("This is not audio, just a text file with a .wav name.");
    const auto locked = folder["locked.wav"];
    ASSERT_TRUE (test::writeAudioFile (locked, test::makeDecayingSine (1, 480, 48000.0), 48000.0, 16));
    locked.setReadOnly (true);
    ::chmod (locked.getFullPathName().toRawUTF8(), 0);
    const auto lockedIsReadable = locked.createInputStream() != nullptr; // root reads anything

    struct Case
    {
        juce::File file;
        const char* reason;
    };
    // The texts are compared exactly with the sound's reason, so a change in their wording has to
    // be made here too.
    std::vector<Case> cases{
        {fifo, "it is not a regular file"},
        {juce::File ("/dev/zero"), "it is not a regular file"},
        {folder["folder.wav"], "it is a folder, not a file"},
        {folder["missing.wav"], "the file could not be found"},
        {folder["empty.wav"], "the file is empty"},
        {folder["text.wav"], "not an audio file"},
    };
    if (juce::File ("/dev/ptmx").exists())
        cases.push_back ({juce::File ("/dev/ptmx"), "it is not a regular file"});
    if (!lockedIsReadable)
        cases.push_back ({locked, "the file could not be read"});

    for (const auto& c : cases)
    {
        const auto what = c.file.getFullPathName();
        watch = {};
        // Made without loadSound so that the test sets its own limit of ten seconds and can time
        // the destruction afterwards.
        auto sound = makeSound (soundNode (0, c.file));
        sound->loadFinished.connect (&watch, [this] { ++watch.finished; });
        sound->loadFailed.connect (&watch, [this] { ++watch.failed; });
        // Opening a pipe used to wait for a writer, and hashing /dev/zero never ended.
        EXPECT_TRUE (test::runMessageLoopUntil ([this] { return watch.done(); }, 10000)) << what;
        EXPECT_EQ (watch.failed, 1) << what;
        EXPECT_EQ (sound->getLoadErrorReason(), c.reason) << what;

        // Times the destructor alone: a worker blocked on one of these paths could hold it up even
        // after the failure has been reported.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        sound.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0) << what;
    }
    // A reader still waiting on the pipe (before the fix) gets its end of file here.
    const auto writer = ::open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK);
    if (writer >= 0)
        ::close (writer);
    ::chmod (locked.getFullPathName().toRawUTF8(), 0600);
}

TEST_F (SampleLoading, AFailedDecodeStopsTheHashOfAHugeFile)
{
    // Sparse: nothing of it is on the disk, but hashing it reads every byte.
    const auto file = folder["huge.wav"];
    {
        // The inner scope closes the stream, so its bytes are in the file before it is opened
        // again to be extended.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.write ("not audio at all", 16);
    }
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
    ASSERT_GE (fd, 0);
    // Extends the file to 256 GiB without writing data. The cast comes first because the shift
    // would overflow a 32-bit int.
    const auto sized = ::ftruncate (fd, (off_t)256 << 30) == 0;
    ::close (fd);
    if (!sized)
        GTEST_SKIP() << "the file system holds no file of 256 GiB";

    const auto start = juce::Time::getMillisecondCounterHiRes();
    watch = {};
    auto sound = makeSound (soundNode (0, file));
    sound->loadFinished.connect (&watch, [this] { ++watch.finished; });
    sound->loadFailed.connect (&watch, [this] { ++watch.failed; });
    // Hashing the whole file within these 15 seconds would take more than 17 GiB per second, so a
    // load that ends in time must have given up the hash.
    EXPECT_TRUE (test::runMessageLoopUntil ([this] { return watch.done(); }, 15000))
        << "the hash went on after the decode had failed";
    EXPECT_EQ (watch.failed, 1);
    EXPECT_EQ (sound->getLoadErrorReason(), "not an audio file");
    sound.reset();
    // Counts from before the sound was made, so a destructor that waits for the hash to read on
    // would exceed the limit.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 20000.0);
}

TEST_F (SampleLoading, SamplesOfPartBytesDecodeFromTheirWholeContainers)
{
    // Four channels of 12 bits, each in the top of two bytes, and a mono 20-bit AIFF in three.
    struct Case
    {
        const char* name;
        bool aiff;
        int channels;
        int bits;
        int container;
    };
    const Case cases[] = {{"twelve.wav", false, 4, 12, 2}, {"twenty.aif", true, 1, 20, 3}};
    for (const auto& c : cases)
    {
        constexpr int frames = 1000;
        // The distance between two sample values inside the container: 12 bits in 2 bytes and 20
        // bits in 3 both leave four unused low bits, a step of 16.
        const auto step = 1 << (8 * c.container - c.bits);
        juce::AudioBuffer<float> expected (c.channels, frames);
        juce::MemoryOutputStream data;
        if (c.aiff)
            data.writeInt64 (0); // the sound data chunk's offset and block size
        juce::Random random (7);
        // Full scale of the container and not of the sample: 32768 for two bytes, 8388608 for
        // three.
        const auto full = 1 << (8 * c.container - 1);
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
            {
                // For 12 bits this draws from -2048 to 2047 and multiplies by 16, giving -32768 to
                // 32752 with the four low bits zero.
                const auto value = (random.nextInt (2 * full / step) - full / step) * step;
                expected.setSample (ch, i, (float)value / (float)full);
                // Writes the highest byte first for AIFF, with shifts of 16, 8 and 0, and the
                // lowest first for WAV, with shifts of 0 and 8.
                for (int b = 0; b < c.container; ++b)
                    data.writeByte ((char)(value >> (8 * (c.aiff ? c.container - 1 - b : b))));
            }

        ChunkFile file (c.aiff ? "FORM" : "RIFF", c.aiff ? "AIFF" : "WAVE", c.aiff);
        if (c.aiff)
        {
            juce::MemoryOutputStream common;
            common.writeShortBigEndian ((short)c.channels);
            common.writeIntBigEndian (frames);
            common.writeShortBigEndian ((short)c.bits);
            const juce::uint8 rate48k[10] = {0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0};
            common.write (rate48k, 10);
            file.chunk ("COMM", common.getMemoryBlock());
            file.chunk ("SSND", data.getMemoryBlock());
        }
        else
        {
            // The block size counts whole containers, 4 * 2 = 8 bytes a frame, although the format
            // names only 12 bits a sample.
            file.chunk ("fmt ", wavFormat (1, c.channels, 48000, c.channels * c.container, c.bits));
            file.chunk ("data", data.getMemoryBlock());
        }
        ASSERT_TRUE (file.writeTo (folder[c.name]));

        watch = {};
        auto sound = loadSound (soundNode (0, folder[c.name]));
        ASSERT_TRUE (sound->isLoaded()) << c.name << ": " << sound->getLoadErrorReason();
        EXPECT_EQ (sound->getLengthInSamples(), frames) << c.name;
        EXPECT_EQ (sound->getSampleRate(), 48000.0) << c.name;
        // The sound reports the width of the container, 16 and 24, and not the 12 and 20 bits
        // named in the file.
        EXPECT_EQ (sound->getBitsPerSample(), 8 * c.container) << c.name;
        ASSERT_EQ (sound->getSampleBuffer().getNumChannels(), c.channels) << c.name;
        // No tolerance is needed, because a float holds each of these values of up to 24 bits
        // exactly.
        EXPECT_EQ (maxDifference (sound->getSampleBuffer(), expected, frames), 0.0f) << c.name;
    }
}

TEST_F (SampleLoading, FilesWithoutSoundDataFailAndTextChunksAreNotRead)
{
    // A header alone: the framework never set the data position, and the load decoded
    // whatever the uninitialised value pointed at (the AIFF found by the sample fuzzer).
    ChunkFile noData ("RIFF", "WAVE", false);
    // A complete format for 16-bit stereo, with no data chunk after it.
    noData.chunk ("fmt ", wavFormat (1, 2, 48000, 4, 16));
    ASSERT_TRUE (noData.writeTo (folder["no-data.wav"]));
    for (const auto& file :
         {folder["no-data.wav"],
          juce::File (KORVEL_TESTS_DIR).getChildFile ("kit/fuzz-regressions/aiff-without-sound-data.aif"),
          juce::File (KORVEL_TESTS_DIR).getChildFile ("kit/fuzz-regressions/aiff-comment-not-utf8.aif")})
        expectLoadFails (soundNode (0, file), file.getFileName());

    // Text that is not UTF-8 in chunks a player does not need: the framework's readers
    // asserted on it (the test logger fails on that); the sound loads as without them.
    juce::MemoryBlock notUtf8 (602, false);
    // The byte 0xff occurs nowhere in valid UTF-8, so a reader that takes this body as text meets
    // an error at once.
    notUtf8.fillWith (0xff);
    juce::MemoryOutputStream comment;
    comment.writeShortBigEndian (1);
    comment.writeIntBigEndian (0);
    comment.writeShortBigEndian (0);
    // The text's length of nine, followed by its nine bytes and a zero that makes the chunk even.
    comment.writeShortBigEndian (9);
    comment.write ("\xff\xfe\xc3\x28\xa0\xa1\xe2\x28\xa1\x00", 10);

    const auto signal = test::makeDecayingSine (2, 2000, 48000.0);
    struct Case
    {
        const char* name;
        const char* dataId;
        bool bigEndian;
        const char* chunk;
        juce::MemoryBlock body;
    };
    const Case cases[] = {
        {"comment.aif", "SSND", true, "COMT", comment.getMemoryBlock()},
        {"broadcast.wav", "data", false, "bext", notUtf8},
    };
    for (const auto& c : cases)
    {
        // The untouched file stays beside the altered one as the reference for the comparison at
        // the end.
        const auto plain = folder[juce::String ("plain-") + c.name];
        ASSERT_TRUE (test::writeAudioFile (plain, signal, 48000.0, 16));
        const auto bytes = withChunkBeforeData (plain, c.dataId, c.bigEndian, c.chunk, c.body);
        ASSERT_TRUE (folder[c.name].replaceWithData (bytes.getData(), bytes.getSize()));

        watch = {};
        auto sound = loadSound (soundNode (0, folder[c.name]));
        ASSERT_TRUE (sound->isLoaded()) << c.name << ": " << sound->getLoadErrorReason();
        EXPECT_EQ (sound->getLengthInSamples(), 2000) << c.name;
        // The inserted chunk moves the sound data further back in the file, so equal samples show
        // that it was stepped over by its right length.
        EXPECT_EQ (maxDifference (sound->getSampleBuffer(), test::readAudioFile (plain), 2000), 0.0f) << c.name;
    }
}
