// The overview display's costs, on a processor holding a 10-minute 96 kHz stereo sample
// (pad 1) and a 4-second 48 kHz drum loop (pad 2):
//  - displaySetSound: an overview display at the given width is handed the long sample,
//    and then paints once the summaries made on the UI pool have arrived. The iteration
//    time is the longest of the two message-thread blocks (setSound, first paint); the
//    counters give each of them, a second paint, the wall time until the waveform arrived
//    (the summary's work off the message thread), and a first setSound that also waits for
//    the sound's hit detection.
//  - viewerJob: one shape or compression visualisation job at the given width, run to the
//    end on the benchmark thread (on the UI pool in the program).
//  - spectralFirstPaint: the first paint of the tuning or the tone viewer, which takes the
//    spectrum and builds its path on the message thread.
//  - hoverFades: a controller switching between the shape and the tuning viewer every
//    300 ms (so that fades run all the time), the whole display painted at 60 Hz while
//    they run; each iteration runs the message loop for one second and reports the
//    message thread's CPU time in that second (10 ms is 1 % of one core), and, as
//    loopWithoutFades_ms, the same second of the loop with nothing fading.
// Also the summary of ten minutes on its own and the drawing of a summary.

#include "analysis/SliceHints.h"
#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "engine/VoiceDispatcher.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"
#include "overview/AntiAliasedThumbnail.h"
#include "overview/CompressionVisualisationJob.h"
#include "overview/OverviewCompressionViewer.h"
#include "overview/OverviewDisplay.h"
#include "overview/OverviewShapeViewer.h"
#include "overview/OverviewToneViewer.h"
#include "overview/OverviewTuningViewer.h"
#include "overview/ShapeVisualisationJob.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>

using namespace korvel;

namespace
{
constexpr int longPad = 0, loopPad = 1;
constexpr double longRate = 96000.0, loopRate = 48000.0;
constexpr int longFrames = 10 * 60 * 96000;

double threadCpuSeconds ()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

double nowSeconds ()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now ().time_since_epoch ()).count ();
}

void runLoopFor (int milliseconds) { juce::MessageManager::getInstance ()->runDispatchLoopUntil (milliseconds); }

template <typename Condition>
bool runLoopUntil (Condition condition, int limitMs)
{
    const auto limit = juce::Time::getMillisecondCounter () + (juce::uint32)limitMs;
    while (!condition ())
    {
        if (juce::Time::getMillisecondCounter () > limit)
            return false;
        runLoopFor (2);
    }
    return true;
}

/** Writes `frames` stereo frames made by `sample(channel, frame)` as a 16-bit WAV, in
    chunks so that the ten minutes never sit in memory twice. */
template <typename Generator>
bool writeWav (const juce::File& file, double rate, int frames, Generator sample)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream ().release (), rate, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    juce::AudioBuffer<float> chunk (2, 65536);
    for (int done = 0; done < frames; done += chunk.getNumSamples ())
    {
        const int n = std::min (chunk.getNumSamples (), frames - done);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                chunk.setSample (ch, i, sample (ch, done + i));
        if (!writer->writeFromAudioSampleBuffer (chunk, 0, n))
            return false;
    }
    return true;
}

struct Rig
{
    Rig ()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("korvel-overview-benchmark", "");
        folder.createDirectory ();
        const auto longFile = folder.getChildFile ("Ten Minutes.wav");
        const auto loopFile = folder.getChildFile ("Loop.wav");
        // Music-like material: a tone whose pitch and level wander, and a kick-and-hat loop.
        const bool written =
            writeWav (longFile, longRate, longFrames,
                      [] (int ch, int i)
                      {
                          const double t = i / longRate;
                          return (float)(0.6 * std::sin (2.0 * M_PI * (110.0 + 30.0 * ch) * t + 3.0 * std::sin (t)) *
                                         (0.55 + 0.45 * std::sin (0.3 * t)));
                      }) &&
            writeWav (loopFile, loopRate, (int)(4 * loopRate),
                      [] (int, int i)
                      {
                          const int step = (int)loopRate / 2, k = i % step;
                          const double t = k / loopRate;
                          const double kick = std::sin (2.0 * M_PI * 55.0 * t * (1.0 + 2.0 * std::exp (-30.0 * t)));
                          const double hat = std::sin (9000.0 * t + 40.0 * std::sin (17000.0 * t));
                          return (i / step) % 2 == 0 ? (float)(0.9 * kick * std::exp (-6.0 * t))
                                                     : (float)(0.4 * hat * std::exp (-25.0 * t));
                      });
        processor = std::make_unique<AudioProcessor> (false, false);
        auto sounds = processor->getStateTree ().getChildWithName (Keys::sounds);
        for (const auto& [pad, file] : {std::pair{longPad, longFile}, std::pair{loopPad, loopFile}})
            sounds.appendChild (juce::ValueTree (Keys::sound, {{Keys::slot, pad},
                                                               {Keys::name, file.getFileNameWithoutExtension ()},
                                                               {Keys::location, juce::URL (file).toString (false)}}),
                                nullptr);
        // The analyses of ten minutes take a while; measurements start once they are done.
        loaded = written && runLoopUntil (
                                [this]
                                {
                                    for (int pad : {longPad, loopPad})
                                    {
                                        auto sound = processor->getVoiceDispatcher ().soundAt (pad);
                                        if (sound == nullptr || !sound->isLoaded () || !sound->hasAllAnalysisResults ())
                                            return false;
                                    }
                                    return true;
                                },
                                10 * 60 * 1000);
        for (const auto& [name, value] : {std::pair{Keys::shape, 0.3f}, std::pair{Keys::compression, 0.8f},
                                          std::pair{Keys::tuning, 300.0f}, std::pair{Keys::reserved1, 0.7f}})
            for (int pad : {longPad, loopPad})
            {
                auto* p = processor->getParameterState ().getParameter (parameterId (pad, name));
                p->setValueNotifyingHost (p->convertTo0to1 (value));
            }
    }

    ~Rig ()
    {
        processor.reset ();
        folder.deleteRecursively ();
    }

    std::shared_ptr<SampledSound> sound (int pad) { return processor->getVoiceDispatcher ().soundAt (pad); }

    juce::File folder;
    std::unique_ptr<AudioProcessor> processor;
    bool loaded = false;
};

std::unique_ptr<Rig> rig;
Rig& getRig ()
{
    if (rig == nullptr)
        rig = std::make_unique<Rig> ();
    return *rig;
}

double paintSeconds (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth (), component.getHeight (), true);
    juce::Graphics g (image);
    const auto start = nowSeconds ();
    component.paintEntireComponent (g, false);
    return nowSeconds () - start;
}

void displaySetSound (benchmark::State& state)
{
    auto& r = getRig ();
    if (!r.loaded)
        return state.SkipWithError ("the samples did not load");
    const int width = (int)state.range (0);
    // A display given a sound whose hit hints nobody holds starts the hit detection and
    // waits for it (up to 80 ms): measured once, then the hints are kept, as while the
    // pad's panel stays open, and the iterations measure the rest.
    double firstSetSoundMs = 0;
    std::shared_ptr<SliceHints> hints;
    {
        OverviewDisplay display (*r.processor, nullptr, longPad, nullptr);
        display.setSize (width, 198);
        const auto start = nowSeconds ();
        display.setSound (r.sound (longPad));
        firstSetSoundMs = (nowSeconds () - start) * 1000;
        hints = r.sound (longPad)->getSliceHints ();
        runLoopFor (200);
    }
    double setSoundMs = 0, firstPaintMs = 0, repaintMs = 0, arrivalMs = 0;
    for (auto _ : state)
    {
        OverviewDisplay display (*r.processor, nullptr, longPad, nullptr);
        display.setSize (width, 198);
        const auto start = nowSeconds ();
        display.setSound (r.sound (longPad));
        const auto setSound = nowSeconds () - start;
        if (!runLoopUntil ([&] { return display.getSampleViewer ().getThumbnail () != nullptr; }, 20000))
            return state.SkipWithError ("the waveform never arrived");
        const auto arrival = nowSeconds () - start;
        const auto firstPaint = paintSeconds (display);
        const auto repaint = paintSeconds (display);
        state.SetIterationTime (std::max (setSound, firstPaint));
        setSoundMs += setSound * 1000;
        firstPaintMs += firstPaint * 1000;
        repaintMs += repaint * 1000;
        arrivalMs += arrival * 1000;
        runLoopFor (20);
    }
    const auto n = (double)state.iterations ();
    state.counters["firstSetSoundWithHitWait_ms"] = firstSetSoundMs;
    state.counters["setSound_ms"] = setSoundMs / n;
    state.counters["firstPaint_ms"] = firstPaintMs / n;
    state.counters["repaint_ms"] = repaintMs / n;
    state.counters["waveformArrives_ms"] = arrivalMs / n;
    state.SetLabel ("10 min 96 kHz stereo, longest message-thread block");
}

void viewerJob (benchmark::State& state)
{
    auto& r = getRig ();
    if (!r.loaded)
        return state.SkipWithError ("the samples did not load");
    const int width = (int)state.range (0);
    const bool compression = state.range (1) != 0;
    const int pad = (int)state.range (2);
    auto sound = r.sound (pad);
    OverviewShapeViewer shapeViewer (*r.processor);
    OverviewCompressionViewer compressionViewer (*r.processor);
    for (auto* viewer : {(juce::Component*)&shapeViewer, (juce::Component*)&compressionViewer})
        viewer->setSize (width, 190);
    for (auto _ : state)
    {
        if (compression)
        {
            CompressionVisualisationJob job (compressionViewer, sound, width, 0.8f);
            benchmark::DoNotOptimize (job.runJob ());
        }
        else
        {
            ShapeVisualisationJob job (shapeViewer, sound, width, 0.3f);
            benchmark::DoNotOptimize (job.runJob ());
        }
        state.PauseTiming ();
        runLoopFor (1); // the results posted to the viewer
        state.ResumeTiming ();
    }
    state.SetLabel (std::string (compression ? "compression" : "shape") + ", " +
                    (pad == longPad ? "10 min 96 kHz" : "4 s 48 kHz loop"));
}

void spectralFirstPaint (benchmark::State& state)
{
    auto& r = getRig ();
    if (!r.loaded)
        return state.SkipWithError ("the samples did not load");
    const bool tone = state.range (0) != 0;
    for (auto _ : state)
    {
        std::unique_ptr<juce::Component> viewer;
        if (tone)
        {
            auto v = std::make_unique<OverviewToneViewer> (*r.processor);
            v->setSound (r.sound (loopPad));
            viewer = std::move (v);
        }
        else
        {
            auto v = std::make_unique<OverviewTuningViewer> (*r.processor);
            v->setSound (r.sound (loopPad));
            viewer = std::move (v);
        }
        viewer->setSize (384, 190);
        state.SetIterationTime (paintSeconds (*viewer));
    }
    state.SetLabel (tone ? "tone viewer" : "tuning viewer");
}

void hoverFades (benchmark::State& state)
{
    auto& r = getRig ();
    if (!r.loaded)
        return state.SkipWithError ("the samples did not load");
    OverviewDisplay display (*r.processor, r.sound (loopPad), loopPad, nullptr);
    juce::Slider shapeSlider, tuningSlider;
    auto& parameters = r.processor->getParameterState ();
    auto* shape = parameters.getParameter (parameterId (loopPad, Keys::shape));
    auto* tuning = parameters.getParameter (parameterId (loopPad, Keys::tuning));
    display.attachParameterSlider (shapeSlider, shape, display.getShapeViewer ());
    display.attachParameterSlider (tuningSlider, tuning, display.getTuningViewer ());
    // The display at its size in the editor (seven of sixteen columns of a 902 px panel).
    display.setSize (392, 206);

    // Without a window nothing is painted, so a 60 Hz timer paints the whole display while
    // any fade runs, as a window would at its frame rate (an upper bound: a window repaints
    // only what changed).
    juce::Image frame (juce::Image::ARGB, display.getWidth (), display.getHeight (), true);
    auto& animator = juce::Desktop::getInstance ().getAnimator ();
    int framesPainted = 0;
    CallbackTimer painter{[&]
                          {
                              if (!animator.isAnimating ())
                                  return;
                              juce::Graphics g (frame);
                              display.paintEntireComponent (g, false);
                              ++framesPainted;
                          }};
    // The same loop with the painter's timer but nothing fading: what the loop itself costs
    // (timer wake-ups, which are dear in a virtual machine), to be told apart from the fades.
    painter.start (16);
    runLoopFor (200);
    const auto idleBefore = threadCpuSeconds ();
    runLoopFor (1000);
    const auto idleCpuMs = (threadCpuSeconds () - idleBefore) * 1000.0;
    painter.stop ();

    int turn = 0;
    CallbackTimer switcher{[&]
                           {
                               display.parameterControlled (turn % 2 == 0 ? shape : tuning);
                               ++turn;
                           }};
    painter.start (16);
    switcher.start (300);
    runLoopFor (500);
    framesPainted = 0;
    for (auto _ : state)
    {
        const auto before = threadCpuSeconds ();
        runLoopFor (1000);
        state.SetIterationTime (threadCpuSeconds () - before);
    }
    switcher.stop ();
    painter.stop ();
    state.counters["framesPaintedPerSecond"] = framesPainted / (double)state.iterations ();
    state.counters["loopWithoutFades_ms"] = idleCpuMs;
    state.SetLabel ("message-thread CPU per second while viewers fade in and out");
}

void summariseTenMinutes (benchmark::State& state)
{
    auto& r = getRig ();
    if (!r.loaded)
        return state.SkipWithError ("the samples did not load");
    const auto& buffer = r.sound (longPad)->getSampleBuffer ();
    for (auto _ : state)
    {
        AntiAliasedThumbnail thumbnail (1000, buffer.getNumSamples ());
        thumbnail.addFrames (buffer.getReadPointer (0), buffer.getNumSamples ());
        benchmark::DoNotOptimize (thumbnail.getMax (0));
    }
    state.SetLabel ("off the message thread: 10 min at 96 kHz, 1000 columns");
}

void drawSummary (benchmark::State& state)
{
    auto& r = getRig ();
    if (!r.loaded)
        return state.SkipWithError ("the samples did not load");
    const auto& buffer = r.sound (longPad)->getSampleBuffer ();
    AntiAliasedThumbnail thumbnail (1000, buffer.getNumSamples ());
    thumbnail.addFrames (buffer.getReadPointer (0), buffer.getNumSamples ());
    juce::Image image (juce::Image::ARGB, 1000, 198, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        thumbnail.draw (g, image.getBounds ().toFloat (), juce::Colours::white);
    }
    state.SetLabel ("1000 x 198 px");
}
} // namespace

BENCHMARK (displaySetSound)->Arg (392)->Arg (1000)->UseManualTime ()->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (viewerJob)
    ->ArgsProduct ({{392, 1000}, {0, 1}, {loopPad, longPad}})
    ->Unit (benchmark::kMillisecond);
BENCHMARK (spectralFirstPaint)->Arg (0)->Arg (1)->UseManualTime ()->Unit (benchmark::kMillisecond);
BENCHMARK (hoverFades)->UseManualTime ()->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (summariseTenMinutes)->Unit (benchmark::kMillisecond);
BENCHMARK (drawSummary)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks ();
    benchmark::Shutdown ();
    rig.reset ();
    return 0;
}
