// The four parameter analyses of a 10 s, 48 kHz stereo sample, from runAnalyses() until every
// analyzer has published, on the processor's analysis pool (one thread per core). Reports
// the real time per run, the realtime factor (seconds of sample analysed per second) and
// the processor time all threads spent per run, which does not depend on how busy the
// machine's other cores are. Then each analysis alone on a one-thread pool, for its share.
// Last, onset extraction of a 30 s, 48 kHz stereo drum loop on the calling thread, with its
// time as a share of the loop's duration.

#include "analysis/CompressionMakeupAnalyzer.h"
#include "analysis/CompressionThresholdAnalyzer.h"
#include "analysis/OnsetExtractor.h"
#include "analysis/ShapeMakeupAnalyzer.h"
#include "analysis/ToneParametersAnalyzer.h"
#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <array>
#include <cmath>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 10;

/** A 10 s, 48 kHz, 24-bit stereo WAV of decaying sines, written once per run. */
const juce::File& testFile()
{
    static const juce::File file = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("korvel-analysis-benchmark.wav");
        juce::AudioBuffer<float> buffer (2, (int) rate * seconds);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, 0.8f * (float) (std::exp (-0.3 * i / rate) * std::sin (0.01 * (c + 1) * i)));
        f.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (f.createOutputStream().release(), rate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return f;
    }();
    return file;
}

/** Counts the publications of the sound's four analyzers. */
struct PublicationCounter : Object
{
    explicit PublicationCounter (SampledSound& sound)
    {
        SampleAnalyzer* analyzers[] = { &sound.getCompressionThresholdAnalyzer(),
                                        &sound.getCompressionMakeupAnalyzer(),
                                        &sound.getShapeMakeupAnalyzer(),
                                        &sound.getToneParametersAnalyzer() };
        for (size_t i = 0; i < counts.size(); ++i)
            analyzers[i]->resultChanged.connect (this, [this, i] { ++counts[i]; });
    }

    bool allPublished() const
    {
        return std::all_of (counts.begin(), counts.end(), [] (int c) { return c > 0; });
    }

    void reset() { counts.fill (0); }

    std::array<int, 4> counts {};
};

/** Processor time of all threads of the process so far, in milliseconds. */
double processCpuMs()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto ms = [] (const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms (usage.ru_utime) + ms (usage.ru_stime);
}

void runUntil (const std::function<bool()>& condition)
{
    while (! condition())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

void allAnalyses (benchmark::State& state)
{
    AudioProcessor processor (false, false);
    juce::ValueTree node (Keys::sound);
    node.setProperty (Keys::slot, 0, nullptr);
    node.setProperty (Keys::location, juce::URL (testFile()).toString (false), nullptr);
    SampledSound sound (node, SampledSound::Services::of (processor, nullptr));

    // The load itself starts the first run; wait for it.
    PublicationCounter published (sound);
    runUntil ([&] { return sound.hasLoadError() || published.allPublished(); });
    if (sound.hasLoadError())
    {
        state.SkipWithError ("load failed");
        return;
    }

    const auto cpuBefore = processCpuMs();
    for (auto _ : state)
    {
        published.reset();
        sound.runAnalyses();
        runUntil ([&] { return published.allPublished(); });
    }

    state.counters["cpu_ms_per_run"] = (processCpuMs() - cpuBefore) / (double) state.iterations();
    state.counters["realtime_factor"] = benchmark::Counter ((double) seconds * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
}

/** The first channel of the benchmark sample, decoded once. */
const juce::AudioBuffer<float>& sample()
{
    static const juce::AudioBuffer<float> buffer = []
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (testFile()));
        juce::AudioBuffer<float> b (1, (int) reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, false);
        return b;
    }();
    return buffer;
}

/** One analysis alone on a single pool thread, until it publishes. */
template <typename Analyzer, typename... Curves>
void single (benchmark::State& state, Curves... curves)
{
    JobQueue pool (1);
    Analyzer analyzer (pool);
    struct Counter : Object
    {
        int count = 0;
    } published;
    analyzer.resultChanged.connect (&published, [&] { ++published.count; });
    const AnalysisRegion region { &sample(), 0, sample().getNumSamples() };

    const auto cpuBefore = processCpuMs();
    for (auto _ : state)
    {
        const auto target = published.count + 1;
        analyzer.analyse (region, rate, curves...);
        runUntil ([&] { return published.count >= target; });
    }
    state.counters["cpu_ms_per_run"] = (processCpuMs() - cpuBefore) / (double) state.iterations();
}

void threshold (benchmark::State& state) { single<CompressionThresholdAnalyzer> (state); }
void compressionMakeup (benchmark::State& state)
{
    single<CompressionMakeupAnalyzer> (state, CompressorSettings::defaultThresholdCurve(),
                                       CompressorSettings::defaultRatioCurve());
}
void shapeMakeup (benchmark::State& state) { single<ShapeMakeupAnalyzer> (state); }
void toneParameters (benchmark::State& state) { single<ToneParametersAnalyzer> (state); }

/** 30 s of sixteenth notes at 120 bpm in stereo: kicks, snares and hats made of decaying
    sines and noise, each hit a little louder on one side. */
const juce::AudioBuffer<float>& drumLoop()
{
    static const juce::AudioBuffer<float> buffer = []
    {
        constexpr int loopSeconds = 30;
        juce::AudioBuffer<float> b (2, (int) rate * loopSeconds);
        b.clear();
        juce::Random random (11);
        const auto step = (int) (rate * 0.125);
        for (int hit = 0; hit * step < b.getNumSamples(); ++hit)
        {
            const auto kind = hit % 4 == 0 ? 0 : hit % 8 == 4 ? 1 : 2; // kick, snare, hat
            const auto toneHz = kind == 0 ? 60.0 : 200.0;
            const auto toneGain = kind == 2 ? 0.0 : 0.6;
            const auto noiseDecay = kind == 0 ? 0.004 : kind == 1 ? 0.05 : 0.015;
            const auto start = hit * step;
            const auto end = std::min (b.getNumSamples(), start + step);
            for (int i = start; i < end; ++i)
            {
                const auto t = (i - start) / rate;
                const auto v = toneGain * std::sin (juce::MathConstants<double>::twoPi * toneHz * t) * std::exp (-t / 0.08)
                               + 0.5 * (random.nextDouble() * 2.0 - 1.0) * std::exp (-t / noiseDecay);
                b.addSample (0, i, (float) (v * (hit % 2 == 0 ? 0.8 : 0.6)));
                b.addSample (1, i, (float) (v * (hit % 2 == 0 ? 0.6 : 0.8)));
            }
        }
        return b;
    }();
    return buffer;
}

void onsetExtraction (benchmark::State& state)
{
    const auto& loop = drumLoop();
    const auto loopMs = 1000.0 * loop.getNumSamples() / rate;
    size_t found = 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (auto _ : state)
        found = OnsetExtractor::findOnsets (loop, loop.getNumSamples(), rate).size();
    const auto msPerRun = (juce::Time::getMillisecondCounterHiRes() - start) / (double) state.iterations();

    if (found == 0)
        state.SkipWithError ("no onsets found");
    state.counters["onsets"] = (double) found;
    state.counters["percent_of_duration"] = 100.0 * msPerRun / loopMs;
}

BENCHMARK (allAnalyses)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (threshold)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (compressionMakeup)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (shapeMakeup)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (toneParameters)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (onsetExtraction)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    testFile().deleteFile();
    return 0;
}
