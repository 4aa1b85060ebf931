// Loading a sample into a sound (decode, MD5, bookkeeping) against the bare framework
// reader decoding the same file into a buffer, in the same run: how long until the sound
// plays, and until its load is complete. Prints the ratios to the bare decode at the end;
// `playableAgainstDecode` also alternates the two and reports the median of the pairs' ratios.

#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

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

/** The framework's reader decoding the test file into a buffer. */
class BareDecoder
{
public:
    BareDecoder () { formats.registerBasicFormats (); }

    void decode ()
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (testFile ()));
        reader->read (&buffer, 0, (int)reader->lengthInSamples, 0, true, true);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

private:
    juce::AudioFormatManager formats;
    juce::AudioBuffer<float> buffer { 2, (int)rate * seconds };
};

void bareDecode (benchmark::State& state)
{
    BareDecoder decoder;
    for (auto _ : state)
        decoder.decode ();
    state.SetBytesProcessed (state.iterations () * testFile ().getSize ());
}

/** Loads through a new sound on the processor's load pool, as a pad does, timed from the
    sound's creation until it is playable (`playable`) or until the message thread has
    completed the load with the file's MD5 (`completed`). The wait polls every 20 us
    rather than spinning, so that the waiting thread leaves both cores to the decode and
    the hash. */
class PadLoader
{
public:
    PadLoader ()
    {
        node.setProperty (Keys::slot, 0, nullptr);
        node.setProperty (Keys::location, juce::URL (testFile ()).toString (false), nullptr);
    }

    /** Seconds from the sound's creation until it is playable or its load completed. */
    double load (bool untilCompleted)
    {
        const auto before = std::chrono::steady_clock::now ();
        SampledSound sound (node.createCopy (), SampledSound::Services::of (processor, nullptr));
        const auto done = [&] {
            return sound.hasLoadError () || (untilCompleted ? sound.isLoadCompleted () : sound.isLoaded ());
        };
        while (!done ())
        {
            if (untilCompleted)
                juce::MessageManager::getInstance ()->runDispatchLoopUntil (0);
            std::this_thread::sleep_for (std::chrono::microseconds (20));
        }
        const auto after = std::chrono::steady_clock::now ();
        failed = failed || sound.hasLoadError ();
        // Let the load and the analyses that follow it end before the next sound is made.
        while (!sound.hasLoadError () && !(sound.isLoadCompleted () && sound.hasAllAnalysisResults ()))
            juce::MessageManager::getInstance ()->runDispatchLoopUntil (1);
        return std::chrono::duration<double> (after - before).count ();
    }

    bool failed = false;

private:
    AudioProcessor processor { false, false };
    juce::ValueTree node { Keys::sound };
};

void load (benchmark::State& state, bool untilCompleted)
{
    PadLoader loader;
    for (auto _ : state)
        state.SetIterationTime (loader.load (untilCompleted));
    state.SetBytesProcessed (state.iterations () * testFile ().getSize ());
    if (loader.failed)
        state.SkipWithError ("load failed");
}

void playable (benchmark::State& state) { load (state, false); }
void completed (benchmark::State& state) { load (state, true); }

/** A bare decode and a load until playable, one after the other in every iteration, so that
    both see the machine at the same moment: a machine whose speed drifts (other guests on
    the same host) moves the two runs above apart, not the pairs here. Reports the median
    and the 90th percentile of the pairs' ratios. */
void playableAgainstDecode (benchmark::State& state)
{
    BareDecoder decoder;
    PadLoader loader;
    std::vector<double> ratios;
    for (auto _ : state)
    {
        decoder.decode (); // as in bareDecode, the timed decode finds the file and buffer warm
        const auto before = std::chrono::steady_clock::now ();
        decoder.decode ();
        const auto decoded = std::chrono::duration<double> (std::chrono::steady_clock::now () - before).count ();
        const auto playable = loader.load (false);
        state.SetIterationTime (playable);
        ratios.push_back (playable / decoded);
    }
    if (loader.failed)
        state.SkipWithError ("load failed");
    if (ratios.empty ())
        return;
    std::sort (ratios.begin (), ratios.end ());
    state.counters["median_ratio"] = ratios[ratios.size () / 2];
    state.counters["p90_ratio"] = ratios[ratios.size () * 9 / 10];
}

BENCHMARK (bareDecode)->Unit (benchmark::kMillisecond)->UseRealTime ();
BENCHMARK (playable)->Unit (benchmark::kMillisecond)->UseManualTime ();
BENCHMARK (completed)->Unit (benchmark::kMillisecond)->UseManualTime ();
BENCHMARK (playableAgainstDecode)->Unit (benchmark::kMillisecond)->UseManualTime ();

/** Prints the usual table, then the load's two times relative to the bare decode. */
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
        if (times.count ("bareDecode") == 0)
            return;
        for (const auto* name : {"playable", "completed"})
            if (times.count (name) > 0)
                printf ("%s / bare decode: %.2f\n", name, times[name] / times["bareDecode"]);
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
