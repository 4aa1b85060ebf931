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
        default: break;
    }
    static const char* const extensions[] = { ".wav", ".aiff", ".flac", ".ogg" };
    return extensions[first % 4];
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
