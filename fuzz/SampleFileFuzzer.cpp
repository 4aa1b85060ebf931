// Sample files from arbitrary bytes, loaded the way a sample dropped on a pad is: the bytes
// become a file whose extension the first byte picks (a real file's first byte picks its
// own format), a pad's sound is made on it as a new sample, and its load job decodes,
// hashes and measures it, with the processor's formats and the load limits in force. The
// job runs on this thread while the load pool is kept busy, so each input is one load.

#include "FuzzSupport.h"

#include "analysis/SampleLoadJob.h"
#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "kit/KitManager.h"

#include <atomic>
#include <cmath>
#include <memory>

using namespace korvel;

namespace
{
/** Keeps the load pool's only thread busy, so that no load starts there. */
struct PoolBlocker : juce::ThreadPoolJob
{
    PoolBlocker() : juce::ThreadPoolJob ("fuzz blocker") {}
    JobStatus runJob() override
    {
        while (! shouldExit())
            juce::Thread::sleep (5);
        return jobHasFinished;
    }
};

juce::String extensionFor (uint8_t first)
{
    switch (first)
    {
        case 'R': return ".wav";  // RIFF
        case 'F': return ".aiff"; // FORM
        case 'f': return ".flac"; // fLaC
        case 'O': return ".ogg";  // OggS
        case 'I': return ".mp3";  // ID3
        case 0xff: return ".mp3"; // an MPEG frame's sync
        default: break;
    }
    static const char* const extensions[] = { ".wav", ".aiff", ".flac", ".ogg", ".mp3" };
    return extensions[first % 5];
}

struct Fuzzer
{
    fuzz::Environment environment;
    KitManager kits;
    std::unique_ptr<AudioProcessor> processor = std::make_unique<AudioProcessor> (false, false);
    PoolBlocker blocker;
    juce::File folder = environment["samples"];

    Fuzzer()
    {
        folder.createDirectory();
        processor->getLoadPool().addJob (&blocker, false);
        while (! processor->getLoadPool().isJobRunning (&blocker))
            juce::Thread::sleep (1);
    }

    ~Fuzzer() { processor->getLoadPool().removeJob (&blocker, true, 1000); }

    void load (const uint8_t* data, size_t size)
    {
        if (size == 0)
            return;
        const auto file = folder.getChildFile ("Input" + extensionFor (data[0]));
        {
            juce::FileOutputStream out (file);
            if (out.failedToOpen())
                return;
            out.setPosition (0);
            out.truncate();
            out.write (data, size);
        }

        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, 0, nullptr);
        node.setProperty (Keys::location, juce::URL (file).toString (false), nullptr);
        node.setProperty (Keys::name, "Input", nullptr);
        node.setProperty (Keys::newSample, true, nullptr);

        auto sound = std::make_unique<SampledSound> (node, SampledSound::Services::of (*processor, &kits));
        if (auto* job = sound->getLoadJob())
        {
            job->runJob();
            if (sound->isLoaded())
            {
                const auto length = sound->getLengthInSamples();
                const auto trim = sound->getTrimRange();
                if (length < 1 || trim.start < 0 || trim.end > length || trim.start > trim.end)
                    std::abort();
            }
        }
        sound.reset();
        // The job's wake-up of the sound was posted before the sound went; let it pass.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
    }
};

Fuzzer* fuzzer = nullptr;

juce::AudioBuffer<float> drumHit (int channels, int frames)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
        {
            const auto decay = std::exp (-6.0f * (float) i / (float) frames);
            buffer.setSample (ch, i, 0.8f * decay * std::sin (0.05f * (float) i * (1.0f + 0.3f * (float) ch)));
        }
    return buffer;
}

bool writeSeed (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer,
                int bits, int quality)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
    if (out == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (out.get(), 44100.0, (unsigned) buffer.getNumChannels(), bits, {}, quality));
    if (writer == nullptr)
        return false;
    out.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

/** MPEG-1 layer III frames of silence (mono, 44.1 kHz, 128 kbit/s): headers over zero side
    information, with an ID3 tag in front when asked. */
juce::MemoryBlock silentMp3 (int numFrames, bool withTag)
{
    constexpr int frameBytes = 144 * 128000 / 44100;
    juce::MemoryOutputStream out;
    if (withTag)
    {
        const juce::uint8 tag[] = { 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10 };
        out.write (tag, sizeof (tag));
        out.writeRepeatedByte (0, 10);
    }
    for (int i = 0; i < numFrames; ++i)
    {
        const juce::uint8 header[] = { 0xff, 0xfb, 0x90, 0xc0 };
        out.write (header, sizeof (header));
        out.writeRepeatedByte (0, frameBytes - sizeof (header));
    }
    return out.getMemoryBlock();
}

/** Real MP3 frames, with main data, from the encoder when the machine has one
    (scripts/install-deps --fuzz installs it); frames of silence in any case. */
void writeMp3Seeds (const juce::File& folder)
{
    const auto silent = silentMp3 (8, false), tagged = silentMp3 (4, true);
    fuzz::writeSeed (folder, "silent.mp3", silent.getData(), silent.getSize());
    fuzz::writeSeed (folder, "tagged.mp3", tagged.getData(), tagged.getSize());

    juce::WavAudioFormat wav;
    struct Encoded
    {
        const char* name;
        int channels;
        juce::StringArray options;
    };
    const Encoded encoded[] = {
        { "mono-cbr.mp3", 1, { "-b", "64" } },
        { "stereo-vbr.mp3", 2, { "-V", "4" } },
        { "joint-stereo-48k.mp3", 2, { "-b", "128", "-m", "j", "--resample", "48" } },
    };
    for (const auto& e : encoded)
    {
        const auto source = folder.getChildFile ("mp3-source.wav");
        const auto target = folder.getChildFile (e.name);
        if (! writeSeed (wav, source, drumHit (e.channels, 3000), 16, 0))
            continue;
        juce::StringArray command { "lame", "--quiet" };
        command.addArray (e.options);
        command.add (source.getFullPathName());
        command.add (target.getFullPathName());
        juce::ChildProcess lame;
        const auto ran = lame.start (command, 0) && lame.waitForProcessToFinish (20000) && lame.getExitCode() == 0;
        source.deleteFile();
        if (! ran)
        {
            std::fprintf (stderr, "no MP3 encoder (lame): the MP3 seeds are frames of silence\n");
            target.deleteFile();
            return;
        }
    }
}

void writeSeeds (const juce::File& folder)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    struct Seed
    {
        juce::AudioFormat& format;
        const char* name;
        int channels, frames, bits, quality;
    };
    const Seed seeds[] = {
        { wav, "mono-16.wav", 1, 300, 16, 0 },     { wav, "stereo-24.wav", 2, 200, 24, 0 },
        { wav, "mono-32f.wav", 1, 200, 32, 0 },    { aiff, "mono-16.aiff", 1, 300, 16, 0 },
        { aiff, "stereo-24.aiff", 2, 200, 24, 0 }, { flac, "mono-16.flac", 1, 600, 16, 0 },
        { flac, "stereo-24.flac", 2, 400, 24, 0 }, { ogg, "stereo.ogg", 2, 2000, 16, 4 },
    };
    for (const auto& seed : seeds)
        if (! writeSeed (seed.format, folder.getChildFile (seed.name), drumHit (seed.channels, seed.frames), seed.bits,
                         seed.quality))
            std::fprintf (stderr, "cannot write seed %s\n", seed.name);

    // A float file holding a NaN and an infinity, and one whose data chunk is cut short.
    auto special = drumHit (1, 100);
    special.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    special.setSample (0, 20, std::numeric_limits<float>::infinity());
    writeSeed (wav, folder.getChildFile ("non-finite-32f.wav"), special, 32, 0);
    juce::MemoryBlock cut;
    folder.getChildFile ("mono-16.wav").loadFileAsData (cut);
    fuzz::writeSeed (folder, "cut-short.wav", cut.getData(), cut.getSize() / 2);

    writeMp3Seeds (folder);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    static Fuzzer instance;
    fuzzer = &instance;
    fuzz::makeSeedsIfAsked (*argc, *argv, writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzer->load (data, size);
    return 0;
}
