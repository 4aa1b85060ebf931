// Loading a sample through SampleLoadJob (decode + MD5 + bookkeeping) against the bare
// framework reader decoding the same file into a buffer, in the same run. Prints the
// ratio of the two real times at the end.

#include "analysis/SampleLoadJob.h"
#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 10;

/** A 10 s, 48 kHz, 24-bit stereo WAV of decaying sines, written once per run. */
const juce::File& testFile ()
{
    static const juce::File file = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvel-load-benchmark.wav");
        juce::AudioBuffer<float> buffer (2, (int)rate * seconds);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples (); ++i)
                buffer.setSample (c, i, 0.8f * (float)(std::exp (-0.3 * i / rate) * std::sin (0.01 * (c + 1) * i)));
        f.deleteFile ();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (f.createOutputStream ().release (), rate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples ());
        return f;
    }();
    return file;
}

void bareDecode (benchmark::State& state)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats ();
    juce::AudioBuffer<float> buffer (2, (int)rate * seconds);
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (testFile ()));
        reader->read (&buffer, 0, (int)reader->lengthInSamples, 0, true, true);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetBytesProcessed (state.iterations () * testFile ().getSize ());
}

void loadJob (benchmark::State& state)
{
    AudioProcessor processor (false, false);
    juce::ValueTree node (Keys::sound);
    node.setProperty (Keys::slot, 0, nullptr);
    node.setProperty (Keys::location, juce::URL (testFile ()).toString (false), nullptr);
    SampledSound sound (node, SampledSound::Services::of (processor, nullptr));
    while (!sound.isLoaded () && !sound.hasLoadError ())
        juce::Thread::sleep (1);

    for (auto _ : state)
    {
        SampleLoadJob job (sound, processor.getFormatManager (), nullptr);
        job.runJob ();
        benchmark::DoNotOptimize (job.getComputedMd5 ());
    }
    sound.cancelPendingUpdate ();
    state.SetBytesProcessed (state.iterations () * testFile ().getSize ());
    if (sound.hasLoadError ())
        state.SkipWithError ("load failed");
}

BENCHMARK (bareDecode)->Unit (benchmark::kMillisecond)->UseRealTime ();
BENCHMARK (loadJob)->Unit (benchmark::kMillisecond)->UseRealTime ();

/** Prints the usual table, then the job's cost relative to the bare decode. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name ().substr (0, run.benchmark_name ().find ('/'))] = run.GetAdjustedRealTime ();
        ConsoleReporter::ReportRuns (runs);
    }

    void Finalize () override
    {
        ConsoleReporter::Finalize ();
        if (times.count ("bareDecode") > 0 && times.count ("loadJob") > 0)
            printf ("\nSampleLoadJob / bare decode: %.2f\n", times["loadJob"] / times["bareDecode"]);
    }

private:
    std::map<std::string, double> times;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown ();
    testFile ().deleteFile ();
    return 0;
}
