// SFZ instruments from arbitrary bytes: the bytes as the instrument file, in a folder that
// also holds a sample and a second instrument file it may include, read into a kit import.

#include "FuzzSupport.h"

#include "kit/SfzKitReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

using namespace korvel;

namespace
{
// Built once and kept for the whole run. Members initialise in declaration order: environment has
// to make the scratch folder before folder and instrument can be derived from it.
struct Fuzzer
{
    fuzz::Environment environment;
    juce::File folder = environment["sfz"];
    juce::File instrument = folder.getChildFile ("Input.sfz");

    Fuzzer()
    {
        folder.createDirectory();
        // A short sample named "hit.wav", for regions that find theirs.
        juce::AudioBuffer<float> hit (1, 64);
        for (int i = 0; i < hit.getNumSamples(); ++i)
            hit.setSample (0, i, (float)std::sin (0.3 * i));
        folder.getChildFile ("hit.wav").deleteFile();
        juce::WavAudioFormat wav;
        // The writer takes over the released stream and deletes it. It is itself destroyed as the
        // constructor ends, which completes the WAV header, so the sample is whole on disk before
        // the first input is read.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            folder.getChildFile ("hit.wav").createOutputStream().release(), 44100.0, 1, 16, {}, 0));
        if (writer == nullptr || !writer->writeFromAudioSampleBuffer (hit, 0, hit.getNumSamples()))
            std::abort();
        folder.getChildFile ("part.sfz").replaceWithText ("<group> seq_length=2\n<region> key=38 sample=hit.wav\n");
    }

    void read (const uint8_t* data, size_t size)
    {
        // An empty input deletes the file rather than leaving an empty one, so the reader then
        // meets a missing instrument. After a failed write the input is skipped, since the file
        // may not hold its bytes.
        if (!instrument.replaceWithData (data, size))
            return;
        // The import is serialised too and the result dropped, so that toJson runs on whatever the
        // reader made of the bytes.
        const auto import = SfzKitReader::read (instrument);
        import.toJson();
    }
};

Fuzzer* fuzzer = nullptr;

void writeSeeds (const juce::File& seeds)
{
    fuzz::writeSeed (seeds, "kit.sfz", R"(// a kit
<control> default_path=./ set_cc7=100
#define $SNARE 38
<global> volume=-3 ampeg_release=0.2
<group> key=c2 group=1
<region> hivel=63 sample=hit.wav
<region> lovel=64 sample=hit.wav tune=20 offset=1 end=2
<group> key=$SNARE off_by=1 seq_length=2
<region> seq_position=1 sample=hit.wav
<region> seq_position=2 sample=hit.wav pan=-50
<region> lokey=40 hikey=50 pitch_keycenter=45 lorand=0 hirand=0.5 sample=h it.wav
/* block
   comment */
<region> key=60 trigger=release sample=hit.wav
<effect> type=lofi
)");
    fuzz::writeSeed (seeds, "include.sfz", "#include \"part.sfz\"\n<region> key=36 sample=hit.wav\n");
    // Each input is saved as Input.sfz, so when this seed is run the instrument includes itself.
    fuzz::writeSeed (seeds, "loop.sfz", "#include \"Input.sfz\"\n");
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
    fuzzer->read (data, size);
    return 0;
}
