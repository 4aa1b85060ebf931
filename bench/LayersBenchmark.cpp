// Pads with layers. `selection` times the choice of a layer at note-on on a pad of one and
// of eight layers (velocity and round robin), `hit` a block with a note-on on such a pad
// through the processor. `openKit` opens a kit of sixteen pads with eight layers each (128
// one-shots of 1 s, stereo, 48 kHz, stored in the kit) in a new processor and reports how
// long until every layer plays (`playable_ms`), until the load pool has loaded and hashed
// them all (`load_pool_ms`) and until every pad's analyses are in (`analysed_ms`), and how
// much the process's resident memory grew against the decoded samples' size.

#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "engine/VoiceDispatcher.h"
#include "kit/Keys.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <unistd.h>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;
constexpr int numPads = 16;
constexpr int layersPerPad = 8;
constexpr int sampleFrames = 48000;
constexpr int snareNote = 38; // pad 2 in the default map

// The folder is made on the first call and kept for the rest of the run. The process id in its
// name keeps two runs at the same time from sharing or deleting each other's files.
juce::File benchmarkFolder()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("korvel-layers-benchmark-" + juce::String (getpid()));
        f.deleteRecursively();
        f.createDirectory();
        return f;
    }();
    return folder;
}

/** A decaying stereo hit with some noise, its level and pitch set by the take. */
juce::String writeTake (int pad, int take)
{
    const auto file =
        benchmarkFolder().getChildFile ("pad" + juce::String (pad) + "-take" + juce::String (take) + ".wav");
    // Takes are cached by name: a later benchmark asking for the same pad and take gets the file
    // already written.
    if (!file.existsAsFile())
    {
        juce::AudioBuffer<float> buffer (2, sampleFrames);
        // The seed depends only on pad and take (pad 2, take 3 gives 203), so the noise is the
        // same in every run. Seeds stay distinct while a pad has at most 100 takes.
        juce::Random random (pad * 100 + take);
        // Take 0 has level 0.1 and take 7 has 0.8. The tone and noise weights add up to 1, so
        // these eight takes stay below full scale.
        const auto level = 0.1f + 0.1f * (float)take;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < sampleFrames; ++i)
            {
                const auto t = i / rate;
                // The pitch follows pad and channel: pad 2 gives 130 Hz on the left and 133 Hz on
                // the right.
                const auto tone = std::sin (2.0 * M_PI * (60.0 + 35.0 * pad + 3.0 * ch) * t);
                buffer.setSample (
                    ch, i,
                    level * (float)(std::exp (-4.0 * t) * (0.7 * tone + 0.3 * (random.nextFloat() * 2.0f - 1.0f))));
            }
        juce::WavAudioFormat wav;
        // The writer takes over the released stream. It is destroyed at the end of this block,
        // which finishes the WAV header and closes the file before the location is returned.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), rate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, sampleFrames);
    }
    return juce::URL (file).toString (false);
}

/** A pad node with `layers` takes, each answering an even share of the velocities. */
juce::ValueTree padNode (int pad, int layers, const juce::String& selection)
{
    juce::ValueTree sound (Keys::sound);
    sound.setProperty (Keys::slot, pad, nullptr);
    sound.setProperty (Keys::name, "Pad " + juce::String (pad + 1), nullptr);
    sound.setProperty (Keys::location, writeTake (pad, 0), nullptr);
    if (layers > 1)
    {
        sound.setProperty (Keys::layerSelection, selection, nullptr);
        juce::ValueTree layersNode (Keys::layers);
        for (int i = 0; i < layers; ++i)
        {
            juce::ValueTree layer (Keys::layer);
            // Layer 0 gets no location of its own, as take 0 is already the location of the sound
            // node.
            if (i > 0)
                layer.setProperty (Keys::location, writeTake (pad, i), nullptr);
            // Integer division keeps the ranges adjoining, each low being the previous high plus
            // 1. With eight layers they run 1-15, 16-31 and so on to 112-127. For any other
            // selection each layer covers 1-127, so velocity rules none out.
            const auto low = selection == "velocity" ? 1 + 127 * i / layers : 1;
            const auto high = selection == "velocity" ? 127 * (i + 1) / layers : 127;
            layer.setProperty (Keys::velocityLow, low, nullptr);
            layer.setProperty (Keys::velocityHigh, high, nullptr);
            layersNode.appendChild (layer, nullptr);
        }
        sound.appendChild (layersNode, nullptr);
    }
    return sound;
}

// Runs the message loop in 1 ms slices until the condition holds, and returns false once the limit
// has passed. The condition is tested before the clock, so one that already holds returns true
// without running the loop.
bool runUntil (const std::function<bool()>& condition, double limitSeconds = 60.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (limitSeconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

// Stops at the first layer that fails the test. A sound without layers passes.
bool allLayers (const SampledSound& sound, const std::function<bool (const SampledSound&)>& test)
{
    for (int i = 0; i < sound.getNumLayers(); ++i)
        if (!test (sound.getLayer (i)))
            return false;
    return true;
}

/** A processor whose pad 2 holds `layers` takes. */
struct PadRig
{
    PadRig (int layers, const juce::String& selection)
    {
        processor.prepareToPlay (rate, 64);
        processor.getStateTree().getChildWithName (Keys::sounds).appendChild (padNode (2, layers, selection), nullptr);
        sound = processor.getVoiceDispatcher().soundAt (2);
        // The null test comes first because the condition dereferences the sound. Only playability
        // is awaited here, not the completed load.
        ok =
            sound != nullptr && runUntil ([this] { return allLayers (*sound, [] (auto& l) { return l.isLoaded(); }); });
    }

    // Declared before the sound, so that the rig's reference to the sound is dropped before the
    // processor is destroyed.
    AudioProcessor processor{false, false};
    std::shared_ptr<SampledSound> sound;
    bool ok = false;
};

const char* selectionName (int index) { return index == 0 ? "velocity" : "roundRobin"; }

// The rig is built before the loop, so writing and loading the takes is not timed.
void selection (benchmark::State& state)
{
    PadRig rig ((int)state.range (0), selectionName ((int)state.range (1)));
    if (!rig.ok)
        return state.SkipWithError ("the layers did not load");
    // Velocities step through 1 to 127 and start again, so with velocity layers every range is
    // asked for in turn.
    int velocity = 1;
    for (auto _ : state)
    {
        auto choice = rig.sound->chooseLayerToPlay (velocity);
        benchmark::DoNotOptimize (choice.layer);
        velocity = velocity == 127 ? 1 : velocity + 1;
    }
    state.SetLabel (selectionName ((int)state.range (1)));
}

void hit (benchmark::State& state)
{
    PadRig rig ((int)state.range (0), selectionName ((int)state.range (1)));
    if (!rig.ok)
        return state.SkipWithError ("the layers did not load");
    // The 64 frames match the block size the rig gave to prepareToPlay.
    juce::AudioBuffer<float> buffer (32, 64);
    juce::MidiBuffer midi;
    int velocity = 1;
    for (auto _ : state)
    {
        // Without this the buffer would gather one more note-on per iteration.
        midi.clear();
        // The velocity never becomes 0, which MIDI reads as a note-off. No note-off is sent, so a
        // block's cost includes whatever earlier hits are still sounding.
        midi.addEvent (juce::MidiMessage::noteOn (1, snareNote, (juce::uint8)velocity), 0);
        rig.processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        velocity = velocity == 127 ? 1 : velocity + 1;
    }
    state.SetLabel (selectionName ((int)state.range (1)));
}

/** The kit file of sixteen pads with eight layers, made once per run. */
const juce::File& kitFile()
{
    static const juce::File file = []
    {
        const auto f = benchmarkFolder().getChildFile ("Layers.korvel");
        AudioProcessor author (false, false);
        auto sounds = author.getStateTree().getChildWithName (Keys::sounds);
        for (int pad = 0; pad < numPads; ++pad)
            sounds.appendChild (padNode (pad, layersPerPad, pad % 2 == 0 ? "velocity" : "roundRobin"), nullptr);
        // Waits for completed loads, not just playable layers, before the kit is saved.
        runUntil (
            [&]
            {
                for (int pad = 0; pad < numPads; ++pad)
                {
                    const auto sound = author.getVoiceDispatcher().soundAt (pad);
                    if (sound == nullptr || !allLayers (*sound, [] (auto& l) { return l.isLoadCompleted(); }))
                        return false;
                }
                return true;
            });
        author.saveKit (std::make_shared<Kit> (f), {true, false});
        return f;
    }();
    return file;
}

/** Resident memory of the process in bytes. */
double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    double total = 0.0, resident = 0.0;
    statm >> total >> resident;
    // The second field of statm counts resident pages, hence the page size. If the file can't be
    // read, the result is 0.
    return resident * (double)sysconf (_SC_PAGESIZE);
}

void openKit (benchmark::State& state)
{
    // The first call builds the kit here, outside the timed loop, and its authoring processor is
    // gone before memory is measured.
    if (!kitFile().existsAsFile())
        return state.SkipWithError ("the kit could not be written");
    // 16 x 8 x 48000 frames x 2 channels x 4 bytes is 49,152,000 bytes, shown as about 49.15 MB.
    const auto decodedBytes = (double)numPads * layersPerPad * sampleFrames * 2 * sizeof (float);
    double playable = 0.0, loadPool = 0.0, analysed = 0.0, growth = 0.0;

    for (auto _ : state)
    {
        // Taken before the processor exists, so the growth includes the processor itself as well
        // as its samples.
        const auto before = residentBytes();
        auto processor = std::make_unique<AudioProcessor> (false, false);
        const auto kit = processor->getKitManager()->kitForFile (kitFile());
        // Started after the processor is built, so the times cover reading the kit and restoring
        // its state, but not construction.
        const auto start = std::chrono::steady_clock::now();
        const auto since = [&start]
        { return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count(); };

        auto stream = kit->load() ? kit->createStateStream() : nullptr;
        if (stream == nullptr || !processor->loadKitState (*stream, kit))
            return state.SkipWithError ("the kit did not open");
        auto& dispatcher = processor->getVoiceDispatcher();
        const auto every = [&] (const std::function<bool (const SampledSound&)>& test)
        {
            return [&dispatcher, test]
            {
                for (int pad = 0; pad < numPads; ++pad)
                {
                    const auto sound = dispatcher.soundAt (pad);
                    if (sound == nullptr || !allLayers (*sound, test))
                        return false;
                }
                return true;
            };
        };
        // Polled without sleeping: the message thread also completes the loads.
        const auto poll = [] (const std::function<bool()>& condition)
        {
            while (!condition())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
        };
        poll (every ([] (const SampledSound& l) { return l.isLoaded(); }));
        // All three times count from the same start, so each includes the stages before it.
        playable += since();
        poll (every ([] (const SampledSound& l) { return l.isLoadCompleted(); }));
        loadPool += since();
        poll (
            [&]
            {
                for (int pad = 0; pad < numPads; ++pad)
                    if (const auto sound = dispatcher.soundAt (pad);
                        sound == nullptr || !sound->hasAllAnalysisResults())
                        return false;
                return true;
            });
        const auto total = since();
        analysed += total;
        growth += residentBytes() - before;
        // Manual time is given in seconds, while the total is in milliseconds.
        state.SetIterationTime (total / 1000.0);
        // Frees this kit's samples before the next iteration takes its memory baseline.
        processor.reset();
    }

    const auto n = (double)state.iterations();
    state.counters["playable_ms"] = playable / n;
    state.counters["load_pool_ms"] = loadPool / n;
    state.counters["analysed_ms"] = analysed / n;
    state.counters["decoded_MB"] = decodedBytes / 1.0e6;
    state.counters["rss_growth_MB"] = growth / n / 1.0e6;
    state.counters["rss_over_decoded"] = growth / n / decodedBytes;
}

// The first argument is the layer count, the second the selection index. With one layer both
// selections build the same pad, as padNode then ignores the selection.
BENCHMARK (selection)->ArgsProduct ({{1, 8}, {0, 1}})->Unit (benchmark::kNanosecond);
BENCHMARK (hit)->ArgsProduct ({{1, 8}, {0, 1}})->Unit (benchmark::kNanosecond);
BENCHMARK (openKit)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
} // namespace

int main (int argc, char** argv)
{
    // Must outlive the benchmarks, which build processors and run the message loop.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchmarkFolder().deleteRecursively();
    return 0;
}
