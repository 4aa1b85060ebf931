// What one processor costs when nothing plays, and what many cost side by side.
//
// - idleBlock/outputs: one 256-frame block with no voice sounding and no MIDI, with all
//   sixteen stereo outputs enabled and with only the first; with the host's memory wrapped
//   anew for every block (kept 0, as the VST3 wrapper does), so the processor cannot know
//   it is already silent, and with one buffer kept from block to block (kept 1, as the LV2
//   wrapper does).
// - instances/N: N processors in one process, each with the same sixteen pads, rendering the
//   same dense pattern one after the other block by block, as a host runs its tracks.
//   Reports the time per instance against one instance alone (per_instance/single).
// - keptBuffer/lv2: the dense pattern through one processor into one buffer kept from block
//   to block, made as the LV2 wrapper makes it (which clears only the channels the last
//   block wrote) and as another wrapper (which clears the whole buffer once it sounded).
// - footprint: the threads a processor starts of its own (after its pads have loaded and
//   been analysed) and the resident memory it adds beyond its samples, measured on the
//   second processor of the process so that what the first one shares is already there.

#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "engine/VoiceDispatcher.h"
#include "kit/Keys.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int numPads = 16;
constexpr int sampleFrames = 48000 / 2;
constexpr int maxInstances = 16;

/** A decaying stereo tone, different for every pad. */
juce::AudioBuffer<float> makeSample (int pad)
{
    juce::AudioBuffer<float> buffer (2, sampleFrames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < sampleFrames; ++i)
        {
            const auto t = i / rate;
            buffer.setSample (
                ch, i, (float)(0.8 * std::exp (-6.0 * t) * std::sin (2.0 * M_PI * (60.0 + 35.0 * pad + 3.0 * ch) * t)));
        }
    return buffer;
}

juce::File sampleFolder()
{
    static const auto folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("korvel-instance-benchmark", "");
        f.createDirectory();
        for (int pad = 0; pad < numPads; ++pad)
        {
            const auto file = f.getChildFile ("pad" + juce::String (pad) + ".wav");
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (file.createOutputStream().release(), rate, 2, 24, {}, 0));
            const auto sample = makeSample (pad);
            writer->writeFromAudioSampleBuffer (sample, 0, sampleFrames);
        }
        return f;
    }();
    return folder;
}

bool allPadsReady (AudioProcessor& processor)
{
    for (int pad = 0; pad < numPads; ++pad)
    {
        auto sound = processor.getVoiceDispatcher().soundAt (pad);
        if (sound == nullptr || !sound->isLoaded() || !sound->hasAllAnalysisResults())
            return false;
    }
    return true;
}

/** A processor without the factory kit; with `pads`, sixteen pads loaded and analysed. As
    the LV2 wrapper makes it with `lv2`, which renders into a buffer of its own. */
std::unique_ptr<AudioProcessor> makeProcessor (bool pads, bool lv2 = false)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (lv2 ? juce::AudioProcessor::wrapperType_LV2
                                                      : juce::AudioProcessor::wrapperType_Undefined);
    auto processor = std::make_unique<AudioProcessor> (false, false);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    if (pads)
    {
        auto sounds = processor->getStateTree().getChildWithName (Keys::sounds);
        for (int pad = 0; pad < numPads; ++pad)
        {
            juce::ValueTree node (Keys::sound);
            node.setProperty (Keys::slot, pad, nullptr);
            node.setProperty (
                Keys::location,
                juce::URL (sampleFolder().getChildFile ("pad" + juce::String (pad) + ".wav")).toString (false),
                nullptr);
            sounds.appendChild (node, nullptr);
        }
        const auto limit = juce::Time::getMillisecondCounter() + 120000;
        while (!allPadsReady (*processor) && juce::Time::getMillisecondCounter() < limit)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    processor->prepareToPlay (rate, block);
    return processor;
}

/** Output channels as a host holds them: its own memory, handed over by pointer. */
struct HostOutputs
{
    explicit HostOutputs (int channels)
        : memory ((size_t)(channels * block), 0.0f)
    {
        for (int ch = 0; ch < channels; ++ch)
            pointers.push_back (memory.data() + ch * block);
    }
    juce::AudioBuffer<float> wrap() { return juce::AudioBuffer<float> (pointers.data(), (int)pointers.size(), block); }

    std::vector<float> memory;
    std::vector<float*> pointers;
};

void idleBlock (benchmark::State& state)
{
    const int outputs = (int)state.range (0);
    auto processor = makeProcessor (false);
    auto layout = processor->getBusesLayout();
    for (int bus = 1; bus < layout.outputBuses.size(); ++bus)
        layout.outputBuses.getReference (bus) =
            bus < outputs ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    processor->setBusesLayout (layout);
    processor->prepareToPlay (rate, block);

    HostOutputs host (processor->getTotalNumOutputChannels());
    juce::MidiBuffer midi;
    if (state.range (1) == 0)
    {
        for (auto _ : state)
        {
            auto buffer = host.wrap();
            processor->processBlock (buffer, midi);
            benchmark::DoNotOptimize (host.memory.data());
        }
    }
    else
    {
        // As the LV2 wrapper does: one buffer of its own, given to every block.
        juce::AudioBuffer<float> kept (processor->getTotalNumOutputChannels(), block);
        for (auto _ : state)
        {
            processor->processBlock (kept, midi);
            benchmark::DoNotOptimize (kept.getReadPointer (0));
        }
    }
    state.counters["channels"] = (double)host.pointers.size();
}

/** Note-ons for block `index` of a pattern that hits a pad every 1.5 ms on average. */
void patternBlock (juce::MidiBuffer& midi, int index)
{
    midi.clear();
    for (int hit = 0; hit < 4; ++hit)
    {
        const int step = index * 4 + hit;
        midi.addEvent (juce::MidiMessage::noteOn (10, 36 + (step * 7) % numPads, (juce::uint8) (60 + (step * 13) % 60)),
                       (hit * block) / 4);
    }
}

std::vector<std::unique_ptr<AudioProcessor>>& instances()
{
    static std::vector<std::unique_ptr<AudioProcessor>> all;
    return all;
}

void instancesSideBySide (benchmark::State& state)
{
    const int count = (int)state.range (0);
    auto& all = instances();
    while ((int)all.size() < count)
        all.push_back (makeProcessor (true));

    std::vector<HostOutputs> outputs;
    for (int i = 0; i < count; ++i)
        outputs.emplace_back (all[(size_t)i]->getTotalNumOutputChannels());
    juce::MidiBuffer midi;
    int index = 0;
    for (auto _ : state)
    {
        patternBlock (midi, index++);
        for (int i = 0; i < count; ++i)
        {
            auto buffer = outputs[(size_t)i].wrap();
            auto copy = midi;
            all[(size_t)i]->processBlock (buffer, copy);
        }
    }
    state.counters["instances"] = (double)count;
}

/** The dense pattern through one processor into one buffer kept from block to block, made
    as the LV2 wrapper makes it (lv2 1: only the channels the last block wrote are cleared)
    or as another wrapper (lv2 0: a kept buffer that once sounded is cleared whole). */
void keptBuffer (benchmark::State& state)
{
    const bool lv2 = state.range (0) != 0;
    auto processor = makeProcessor (true, lv2);
    juce::AudioBuffer<float> kept (processor->getTotalNumOutputChannels(), block);
    kept.clear();
    juce::MidiBuffer midi;
    int index = 0;
    for (auto _ : state)
    {
        patternBlock (midi, index++);
        processor->processBlock (kept, midi);
        benchmark::DoNotOptimize (kept.getReadPointer (0));
    }
}

int countThreads()
{
    int count = 0;
    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
            count += entry->d_name[0] != '.' ? 1 : 0;
        closedir (dir);
    }
    return count;
}

double residentMegabytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;
    return 0.0;
}

void footprint (benchmark::State& state)
{
    // The first processor brings what a process shares (the formats, the pools' threads,
    // the framework's timer thread); the second shows what an instance costs of its own.
    auto first = makeProcessor (true);
    int threads = 0;
    double megabytes = 0.0;
    for (auto _ : state)
    {
        const auto threadsBefore = countThreads();
        const auto before = residentMegabytes();
        auto second = makeProcessor (false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        threads = countThreads() - threadsBefore;
        megabytes = residentMegabytes() - before;
    }
    state.counters["own_threads"] = threads;
    state.counters["resident_MB"] = megabytes;
}

BENCHMARK (idleBlock)
    ->ArgNames ({"outputs", "kept"})
    ->ArgsProduct ({{16, 1}, {0, 1}})
    ->Unit (benchmark::kMicrosecond)
    ->MinTime (1.0);
BENCHMARK (instancesSideBySide)
    ->Name ("instances")
    ->Arg (1)
    ->Arg (maxInstances)
    ->Unit (benchmark::kMicrosecond)
    ->MinTime (2.0);
BENCHMARK (keptBuffer)->ArgName ("lv2")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (footprint)->Iterations (1)->Unit (benchmark::kMillisecond);

/** Prints the usual table, then sixteen instances' time per instance against one alone. */
class InstanceReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.benchmark_name().rfind ("instances/", 0) == 0)
                perInstance[(int)run.counters.at ("instances").value] =
                    run.GetAdjustedRealTime() / run.counters.at ("instances").value;
        ConsoleReporter::ReportRuns (runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (perInstance.count (1) > 0 && perInstance.count (maxInstances) > 0)
            printf ("\n%d instances: %.2f us per instance and block, one alone %.2f us: ratio %.2f\n", maxInstances,
                    perInstance[maxInstances], perInstance[1], perInstance[maxInstances] / perInstance[1]);
    }

private:
    std::map<int, double> perInstance;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    InstanceReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    instances().clear();
    sampleFolder().deleteRecursively();
    return 0;
}
