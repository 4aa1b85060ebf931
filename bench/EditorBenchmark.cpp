// The editor's costs on the message thread, with sixteen loaded pads:
//  - fullPaint: a full paint of the editor (every child) into an image, at the default
//    920 x 350 and at double size (a 2x display), as when the whole window is exposed.
//    Reports milliseconds per paint.
//  - messageThread: the editor in a window on the screen, an audio thread rendering in
//    real time and playing every pad N times a second; each iteration runs the message
//    loop for one second and reports the message thread's CPU time in that second
//    (milliseconds per second, so 10 ms is 1 % of one core; the counter percentOfCore
//    gives that share directly). N = 0 is the idle editor,
//    N = 8 sixteen pads flashing at eight hits a second; messageThreadWithoutEditor is the
//    same without an editor, the baseline to subtract. Needs a display (run it under
//    Xvfb without one); skipped otherwise. The framework writes window properties under
//    atoms it only looks up (WM_PROTOCOLS, _NET_WM_PID, XdndAware, _XEMBED_INFO, ...):
//    on a bare Xvfb, which a window manager has not populated, the window dies of a
//    BadAtom error unless those atoms were interned first (Xvfb -noreset keeps them
//    after the interning client leaves).

#include "editor/AudioProcessorEditor.h"
#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "engine/VoiceDispatcher.h"
#include "kit/Keys.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>

using namespace korvel;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int numPads = 16;

/** A processor with a short decaying tone on each of the sixteen pads, and its editor. */
struct Rig
{
    Rig()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("korvel-editor-benchmark", "");
        folder.createDirectory();
        processor = std::make_unique<AudioProcessor> (false, false);
        auto sounds = processor->getStateTree().getChildWithName (Keys::sounds);
        for (int pad = 0; pad < numPads; ++pad)
        {
            juce::AudioBuffer<float> buffer (2, (int)rate / 4);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i,
                                      (float)(0.8 * std::exp (-12.0 * i / rate) *
                                              std::sin (2.0 * M_PI * (80.0 + 40.0 * pad) * i / rate)));
            const auto file = folder.getChildFile ("Pad " + juce::String (pad + 1) + ".wav");
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (file.createOutputStream().release(), rate, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
            writer.reset();
            sounds.appendChild (juce::ValueTree (Keys::sound, {{Keys::slot, pad},
                                                               {Keys::name, file.getFileNameWithoutExtension()},
                                                               {Keys::location, juce::URL (file).toString (false)}}),
                                nullptr);
        }
        editor = std::make_unique<AudioProcessorEditor> (*processor);
        const auto limit = juce::Time::getMillisecondCounter() + 60000;
        while (!allLoaded() && juce::Time::getMillisecondCounter() < limit)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        loaded = allLoaded();
        processor->prepareToPlay (rate, block);
    }

    ~Rig()
    {
        editor.reset();
        processor.reset();
        folder.deleteRecursively();
    }

    bool allLoaded()
    {
        for (int pad = 0; pad < numPads; ++pad)
        {
            auto sound = processor->getVoiceDispatcher().soundAt (pad);
            if (sound == nullptr || !sound->isLoaded() || !sound->hasAllAnalysisResults() ||
                editor->getPadRow().getPad (pad)->getSound() == nullptr)
                return false;
        }
        return true;
    }

    juce::File folder;
    std::unique_ptr<AudioProcessor> processor;
    std::unique_ptr<AudioProcessorEditor> editor;
    bool loaded = false;
};

/** Renders blocks at the pace of a 48 kHz device and plays the sixteen pads in turn,
    each `hitsPerSecond` times a second. */
class RealtimeAudio
{
public:
    RealtimeAudio (AudioProcessor& processor, int hitsPerSecond)
    {
        thread = std::thread (
            [this, &processor, hitsPerSecond]
            {
                juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), block);
                juce::MidiBuffer midi;
                const auto framesPerHit = hitsPerSecond > 0 ? rate / (hitsPerSecond * numPads) : 0.0;
                double nextHit = 0.0;
                juce::int64 frame = 0;
                int hit = 0;
                auto due = std::chrono::steady_clock::now();
                const auto period = std::chrono::microseconds ((juce::int64) (1.0e6 * block / rate));
                while (!stop.load())
                {
                    midi.clear();
                    while (framesPerHit > 0.0 && nextHit < (double)(frame + block))
                    {
                        // The default mapping plays pad 1 from note 36 upwards.
                        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + hit++ % numPads, (juce::uint8)100),
                                       juce::jlimit (0, block - 1, (int)(nextHit - (double)frame)));
                        nextHit += framesPerHit;
                    }
                    buffer.clear();
                    processor.processBlock (buffer, midi);
                    frame += block;
                    due += period;
                    std::this_thread::sleep_until (due);
                }
            });
    }

    ~RealtimeAudio()
    {
        stop = true;
        thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1.0e-9 * (double)t.tv_nsec;
}

std::unique_ptr<Rig> rig;

Rig& getRig()
{
    if (rig == nullptr)
        rig = std::make_unique<Rig>();
    return *rig;
}

void fullPaint (benchmark::State& state)
{
    auto& r = getRig();
    if (!r.loaded)
        return state.SkipWithError ("the pads' samples did not load");
    auto& editor = *r.editor;
    const auto scale = (float)state.range (0);
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float)editor.getWidth() * scale),
                       juce::roundToInt ((float)editor.getHeight() * scale), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (1, 1));
    }
    state.SetLabel (std::to_string (image.getWidth()) + "x" + std::to_string (image.getHeight()));
}

/** Runs the message loop for a second per iteration and reports the message thread's CPU
    time in it, and its share of one core as a counter. */
void measureMessageThread (benchmark::State& state)
{
    double cpu = 0.0, wall = 0.0;
    for (auto _ : state)
    {
        const auto before = threadCpuSeconds();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
        const auto used = threadCpuSeconds() - before;
        state.SetIterationTime (used);
        cpu += used;
        wall += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
    state.counters["percentOfCore"] = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
}

void messageThread (benchmark::State& state)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return state.SkipWithError ("needs a display: run under Xvfb");
    auto& r = getRig();
    if (!r.loaded)
        return state.SkipWithError ("the pads' samples did not load");
    // In a window of its own, as a host shows it.
    juce::DocumentWindow window ("Korvel", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (r.editor.get(), true);
    window.setTopLeftPosition (20, 20);
    window.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

    const auto hitsPerSecond = (int)state.range (0);
    RealtimeAudio audio (*r.processor, hitsPerSecond);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    measureMessageThread (state);
    state.SetLabel (hitsPerSecond == 0
                        ? "idle: message-thread CPU per second"
                        : "16 pads x " + std::to_string (hitsPerSecond) + " hits/s: message-thread CPU per second");
    window.clearContentComponent();
}

/** The same loop and audio without any editor: what the message loop of this harness
    (it polls every millisecond) and the processor cost by themselves. The editor's own
    idle cost is messageThread/0 minus this. */
void messageThreadWithoutEditor (benchmark::State& state)
{
    auto& r = getRig();
    if (!r.loaded)
        return state.SkipWithError ("the pads' samples did not load");
    r.editor.reset();
    {
        RealtimeAudio audio (*r.processor, 0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        measureMessageThread (state);
    }
    state.SetLabel ("baseline: no editor, message-thread CPU per second");
    r.editor = std::make_unique<AudioProcessorEditor> (*r.processor);
}
} // namespace

BENCHMARK (fullPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (messageThreadWithoutEditor)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (messageThread)->Arg (0)->Arg (8)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rig.reset();
    return 0;
}
