// Rendering sixteen voices at once through the processor, once with every stage of the
// voice chain active (tuning, shape, compression, tone, pan), reading the tuned front of
// the chain rendered ahead of time as a player gets it, once the same computing all of it
// (the rendered fronts withdrawn, as before they are ready), and once at the pads' default
// settings, against a baseline in the same run: the same sixteen samples mixed by a plain
// loop with linear interpolation. One pad is
// retriggered in every block, so voice starts are part of what is measured. Reports
// nanoseconds per stereo voice-frame, the realtime factor, and the slowest block against
// the median block; prints the engine's cost relative to the baseline at the end, also as
// cycles per stereo voice-frame at the clock measured after each run.
//
// The slowest blocks hold what the machine does to a thread besides running it (timer
// ticks, the hypervisor), as well as the render's own spread. To tell them apart, the
// block pattern repeats every 256 blocks and each position of it is also taken at its
// fastest over all the repeats ("phase_worst/median": the slowest position against the
// median one), and between the chain's blocks a fixed loop of arithmetic as long as its
// median block is timed the same way ("machine_p99.9/median", "machine_worst/median"):
// what the loop's slowest blocks show is the machine's alone, at the same moments.

#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "engine/VoiceDispatcher.h"
#include "engine/VoiceSourceRenderer.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int numPads = 16;
constexpr int sampleFrames = 3 * 48000;

double centsFor (int pad) { return pad % 2 == 0 ? 300.0 : -300.0; }
float panFor (int pad) { return pad % 2 == 0 ? -20.0f : 20.0f; }

/** A decaying stereo tone with some noise, different for every pad. */
juce::AudioBuffer<float> makeSample (int pad)
{
    juce::AudioBuffer<float> buffer (2, sampleFrames);
    juce::Random random (pad + 1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < sampleFrames; ++i)
        {
            const auto t = i / rate;
            const auto tone = std::sin (2.0 * M_PI * (60.0 + 35.0 * pad + 3.0 * ch) * t);
            const auto noise = random.nextFloat() * 2.0f - 1.0f;
            buffer.setSample (ch, i, (float) (0.8 * std::exp (-1.5 * t) * (0.7 * tone + 0.3 * noise)));
        }
    return buffer;
}

/** The processor with sixteen loaded pads, and the same samples in memory for the baseline. */
struct Rig
{
    /** With `allStages` every stage of every voice works; otherwise the pads keep their
        default settings. */
    explicit Rig (bool allStages)
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("korvel-render-benchmark", "");
        folder.createDirectory();
        processor = std::make_unique<AudioProcessor> (false, false);
        auto sounds = processor->getStateTree().getChildWithName (Keys::sounds);

        for (int pad = 0; pad < numPads; ++pad)
        {
            samples.push_back (makeSample (pad));
            const auto file = folder.getChildFile ("pad" + juce::String (pad) + ".wav");
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (file.createOutputStream().release(), rate, 2, 32, {}, 0));
            writer->writeFromAudioSampleBuffer (samples.back(), 0, sampleFrames);
            writer.reset();

            juce::ValueTree node (Keys::sound);
            node.setProperty (Keys::slot, pad, nullptr);
            node.setProperty (Keys::location, juce::URL (file).toString (false), nullptr);
            sounds.appendChild (node, nullptr);

            if (! allStages)
                continue;
            setParameter (pad, Keys::tuning, (float) centsFor (pad));
            setParameter (pad, Keys::shape, 0.3f);
            setParameter (pad, Keys::compression, 0.6f);
            setParameter (pad, Keys::tone, pad % 2 == 0 ? 0.2f : 0.8f);
            setParameter (pad, Keys::pan, panFor (pad));
            setParameter (pad, Keys::volume, -3.0f);
        }

        const auto limit = juce::Time::getMillisecondCounter() + 120000;
        while (! allLoaded() && juce::Time::getMillisecondCounter() < limit)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        loaded = allLoaded();
        processor->prepareToPlay (rate, block);

        // The tuned pads' rendered fronts, made in the background once the output is known.
        while (allStages && ! allRendered() && juce::Time::getMillisecondCounter() < limit)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        loaded = loaded && (! allStages || allRendered());
    }

    bool allRendered()
    {
        for (int pad = 0; pad < numPads; ++pad)
        {
            auto sound = processor->getVoiceDispatcher().soundAt (pad);
            const auto rendered = sound != nullptr ? sound->newestRenderedSource() : nullptr;
            if (rendered == nullptr || rendered->getInputs() != VoiceSourceRenderer::inputsFor (*sound, rate, 2))
                return false;
        }
        return true;
    }

    /** Takes the rendered fronts away (or brings them back), so that the voices compute the
        whole chain. */
    void renderAhead (bool shouldRender)
    {
        auto& renderer = processor->getVoiceDispatcher().getSourceRenderer();
        renderer.setEnabled (shouldRender);
        renderer.update();
        const auto limit = juce::Time::getMillisecondCounter() + 60000;
        while (shouldRender && !allRendered() && juce::Time::getMillisecondCounter() < limit)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    ~Rig()
    {
        processor.reset();
        folder.deleteRecursively();
    }

    void setParameter (int pad, const juce::Identifier& name, float value)
    {
        auto* p = processor->getParameterState().getParameter (parameterId (pad, name));
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    bool allLoaded()
    {
        for (int pad = 0; pad < numPads; ++pad)
        {
            auto sound = processor->getVoiceDispatcher().soundAt (pad);
            // Analyses finished too, so that no analysis job competes for the processor.
            if (sound == nullptr || ! sound->isLoaded() || sound->getTrimRange().end == 0
                || ! sound->hasAllAnalysisResults())
                return false;
        }
        return true;
    }

    juce::File folder;
    std::unique_ptr<AudioProcessor> processor;
    std::vector<juce::AudioBuffer<float>> samples;
    bool loaded = false;
};

std::unique_ptr<Rig> rig, defaultsRig;

constexpr int patternBlocks = 256; // retriggered pad and note offset both repeat after this

/** Block times in nanoseconds, turned into the counters shared by the benchmarks. */
class BlockTimes
{
public:
    /** With a `period`, block i is at position i % period of a pattern that repeats. */
    explicit BlockTimes (int period = 0) : period (period) { times.reserve (1 << 20); }

    /** Times a block and keeps its time. */
    template <typename Render> double time (Render&& render)
    {
        const auto before = std::chrono::steady_clock::now();
        render();
        const auto after = std::chrono::steady_clock::now();
        const auto ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (after - before).count();
        if (times.size() < times.capacity())
            times.push_back (ns);
        return ns;
    }

    /** Times a block as the benchmark's iteration. */
    template <typename Render> void measure (benchmark::State& state, Render&& render)
    {
        state.SetIterationTime (time (render) * 1.0e-9);
    }

    double medianSoFar() const
    {
        auto sorted = times;
        std::nth_element (sorted.begin(), sorted.begin() + (long) sorted.size() / 2, sorted.end());
        return sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    }

    void report (benchmark::State& state)
    {
        if (times.empty())
            return;
        double total = 0.0;
        for (auto t : times)
            total += t;
        reportPattern (state);
        const auto median = reportSpread (state, "");
        state.counters["ns_per_voice_frame"] = total / ((double) times.size() * numPads * block);
        state.counters["realtime_x"] = (block / rate * 1.0e9) / median;
        state.counters["median_us"] = median * 1.0e-3;
    }

    /** The slowest block and the 99.9th percentile against the median; returns the median. */
    double reportSpread (benchmark::State& state, const std::string& prefix)
    {
        if (times.empty())
            return 0.0;
        std::sort (times.begin(), times.end());
        const auto median = times[times.size() / 2];
        const auto worst = times.back();
        const auto p999 = times[std::min (times.size() - 1, (size_t) ((double) times.size() * 0.999))];
        if (prefix.empty())
            state.counters["worst_us"] = worst * 1.0e-3;
        state.counters[prefix + "worst/median"] = worst / median;
        state.counters[prefix + "p99.9/median"] = p999 / median;
        return median;
    }

private:
    /** Each position of the pattern at its fastest: what the work itself costs there. */
    void reportPattern (benchmark::State& state) const
    {
        if (period <= 0 || times.size() < (size_t) period * 4)
            return;
        std::vector<double> fastest (times.begin(), times.begin() + period);
        for (size_t i = (size_t) period; i < times.size(); ++i)
            fastest[i % (size_t) period] = std::min (fastest[i % (size_t) period], times[i]);
        std::sort (fastest.begin(), fastest.end());
        state.counters["phase_worst/median"] = fastest.back() / fastest[fastest.size() / 2];
    }

    int period;
    std::vector<double> times;
};

/** A loop of dependent arithmetic: no memory, no system call, the same work every time. */
void fixedLoop (int steps)
{
    float value = 1.0f;
    for (int i = 0; i < steps; ++i)
    {
        value = value * 0.999f + 1.0e-3f;
        benchmark::DoNotOptimize (value);
    }
}

/** How many steps of the fixed loop take about `ns` nanoseconds. */
int fixedLoopStepsFor (double ns)
{
    constexpr int trialSteps = 1 << 14;
    BlockTimes trial;
    for (int i = 0; i < 101; ++i)
        trial.time ([] { fixedLoop (trialSteps); });
    return std::max (1, (int)(trialSteps * ns / std::max (1.0, trial.medianSoFar())));
}

/** The core's clock in GHz, from a chain of dependent integer additions (one cycle each on
    every x86-64): the clock the run saw, turbo included, for turning nanoseconds into
    cycles where the hypervisor hides the cycle counter. 0 where it cannot be measured. */
double measuredClockGHz()
{
#if defined(__x86_64__) && defined(__GNUC__)
    constexpr int additions = 1 << 18;
    std::vector<double> trials;
    for (int trial = 0; trial < 31; ++trial)
    {
        unsigned long value = 0;
        const auto before = std::chrono::steady_clock::now();
        for (int i = 0; i < additions / 8; ++i)
            asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                         "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
                         : "+r"(value));
        const auto after = std::chrono::steady_clock::now();
        trials.push_back (additions /
                          (double)std::chrono::duration_cast<std::chrono::nanoseconds> (after - before).count());
    }
    std::sort (trials.begin(), trials.end());
    return trials[trials.size() / 2];
#else
    return 0.0;
#endif
}

/** ns per voice-frame as cycles at the clock measured now. */
void reportCycles (benchmark::State& state)
{
    const auto clock = measuredClockGHz();
    const auto found = state.counters.find ("ns_per_voice_frame");
    if (clock <= 0.0 || found == state.counters.end())
        return;
    state.counters["clock_GHz"] = clock;
    state.counters["cycles_per_voice_frame"] = found->second.value * clock;
}

void renderVoices (benchmark::State& state, Rig* voicesRig, bool computing = false)
{
    if (voicesRig == nullptr || !voicesRig->loaded)
    {
        state.SkipWithError ("samples did not load");
        return;
    }

    auto& processor = *voicesRig->processor;
    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), block);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    voicesRig->renderAhead (!computing);

    // Every pad sounds before timing starts.
    for (int pad = 0; pad < numPads; ++pad)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + pad, (juce::uint8) 110), pad);
    processor.processBlock (buffer, midi);

    BlockTimes times (patternBlocks), machineTimes;
    int loopSteps = 0; // set once the first pattern has given a median block
    int index = 0;
    for (auto _ : state)
    {
        // All sixteen voices are busy: the retrigger takes the pad's own voice.
        const int pad = index % numPads;
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + pad, (juce::uint8) (80 + pad)), (index * 37) % block);
        buffer.clear();

        times.measure (state, [&] { processor.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        if (loopSteps > 0)
            machineTimes.time ([&] { fixedLoop (loopSteps); });

        if (++index % patternBlocks == 0) // let the message thread take the voices' notices
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            if (loopSteps == 0)
                loopSteps = fixedLoopStepsFor (times.medianSoFar());
        }
    }

    int sounding = 0;
    for (int v = 0; v < VoiceDispatcher::numVoices; ++v)
        sounding += processor.getVoiceDispatcher().getVoice (v).isActive() ? 1 : 0;
    if (sounding != numPads)
        state.SkipWithError ("not every voice was sounding");

    if (computing)
        for (int v = 0; v < VoiceDispatcher::numVoices; ++v)
            if (processor.getVoiceDispatcher().getVoice (v).getStages().isReadingRenderedSource())
                state.SkipWithError ("a voice read a rendered front");
    if (! computing && ! processor.getVoiceDispatcher().getVoice (0).getStages().isReadingRenderedSource())
        state.SkipWithError ("the voices computed the tuned front");

    times.report (state);
    machineTimes.reportSpread (state, "machine_");
    reportCycles (state);
}

void voices (benchmark::State& state) { renderVoices (state, rig.get()); }
void voicesComputing (benchmark::State& state) { renderVoices (state, rig.get(), true); }
void voicesAtDefaults (benchmark::State& state)
{
    if (defaultsRig == nullptr || ! defaultsRig->loaded)
    {
        state.SkipWithError ("samples did not load");
        return;
    }
    renderVoices (state, defaultsRig.get(), true);
}

/** The same samples, rates and retriggers, mixed with linear interpolation and a fixed
    gain per side: the floor any voice chain is measured against. */
void plainMix (benchmark::State& state)
{
    if (rig == nullptr)
        return;

    struct PlainVoice
    {
        const juce::AudioBuffer<float>* sample;
        double position, step;
        float left, right;
    };
    std::vector<PlainVoice> mix;
    for (int pad = 0; pad < numPads; ++pad)
    {
        const auto q = (panFor (pad) + 50.0f) / 100.0f;
        mix.push_back ({ &rig->samples[(size_t) pad], 0.0, std::pow (2.0, centsFor (pad) / 1200.0),
                         1.1f - 1.1f * std::pow (q, 2.9f), 1.1f - 1.1f * std::pow (1.0f - q, 2.9f) });
    }

    juce::AudioBuffer<float> buffer (2, block);
    BlockTimes times;
    int index = 0;

    for (auto _ : state)
    {
        mix[(size_t) (index % numPads)].position = 0.0;
        buffer.clear();

        times.measure (state, [&] {
            auto* outLeft = buffer.getWritePointer (0);
            auto* outRight = buffer.getWritePointer (1);
            for (auto& voice : mix)
            {
                const auto* inLeft = voice.sample->getReadPointer (0);
                const auto* inRight = voice.sample->getReadPointer (1);
                const auto last = voice.sample->getNumSamples() - 1;
                for (int i = 0; i < block; ++i)
                {
                    const auto at = std::min ((int) voice.position, last - 1);
                    const auto frac = (float) (voice.position - at);
                    outLeft[i] += voice.left * (inLeft[at] + frac * (inLeft[at + 1] - inLeft[at]));
                    outRight[i] += voice.right * (inRight[at] + frac * (inRight[at + 1] - inRight[at]));
                    voice.position += voice.step;
                }
            }
        });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        ++index;
    }

    times.report (state);
    reportCycles (state);
}

BENCHMARK (voices)->UseManualTime()->Unit (benchmark::kMicrosecond)->MinTime (3.0);
BENCHMARK (voicesComputing)->UseManualTime()->Unit (benchmark::kMicrosecond)->MinTime (3.0);
BENCHMARK (voicesAtDefaults)->UseManualTime()->Unit (benchmark::kMicrosecond)->MinTime (3.0);
BENCHMARK (plainMix)->UseManualTime()->Unit (benchmark::kMicrosecond)->MinTime (3.0);

/** Prints the usual table, then the engine's cost per voice-frame relative to the plain mix. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (auto& run : runs)
        {
            const auto name = run.benchmark_name().substr (0, run.benchmark_name().find ('/'));
            const auto found = run.counters.find ("ns_per_voice_frame");
            if (run.run_type == Run::RT_Iteration && found != run.counters.end())
                perFrame[name] = found->second.value;
            const auto cycles = run.counters.find ("cycles_per_voice_frame");
            if (run.run_type == Run::RT_Iteration && cycles != run.counters.end())
                cyclesPerFrame[name] = {cycles->second.value, run.counters.at ("clock_GHz").value};
            for (const auto* counter : {"p99.9/median", "machine_p99.9/median"})
                if (run.run_type == Run::RT_Iteration && run.counters.count (counter) > 0)
                    p999[name + "/" + counter] = run.counters.at (counter).value;
        }
        ConsoleReporter::ReportRuns (runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const std::string name : { "voices", "voicesComputing", "voicesAtDefaults" })
            if (p999.count (name + "/p99.9/median") > 0 && p999.count (name + "/machine_p99.9/median") > 0)
                printf ("\np99.9 block against the median: %s %.2f, a fixed loop as long as its median between its blocks %.2f\n",
                        name.c_str(), p999[name + "/p99.9/median"], p999[name + "/machine_p99.9/median"]);
        if (perFrame.count ("plainMix") == 0)
            return;
        for (const auto* name : { "voices", "voicesComputing", "voicesAtDefaults" })
            if (perFrame.count (name) > 0)
                printf ("\nns per stereo voice-frame: %s %.2f, plain mix %.2f, ratio %.2f\n", name, perFrame[name],
                        perFrame["plainMix"], perFrame[name] / perFrame["plainMix"]);
        if (cyclesPerFrame.count ("plainMix") == 0)
            return;
        for (const auto* name : {"voices", "voicesComputing", "voicesAtDefaults"})
            if (cyclesPerFrame.count (name) > 0)
                printf ("\ncycles per stereo voice-frame: %s %.1f (at %.2f GHz), plain mix %.1f (at %.2f GHz)\n", name,
                        cyclesPerFrame[name].first, cyclesPerFrame[name].second, cyclesPerFrame["plainMix"].first,
                        cyclesPerFrame["plainMix"].second);
    }

private:
    std::map<std::string, double> perFrame, p999;
    std::map<std::string, std::pair<double, double>> cyclesPerFrame; // cycles, clock
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    rig = std::make_unique<Rig> (true);
    defaultsRig = std::make_unique<Rig> (false);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    rig.reset();
    defaultsRig.reset();
    return 0;
}
