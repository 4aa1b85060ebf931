// The overview's waveform summary and drawing for a 10-minute, 96 kHz sample (first
// channel, as the thumbnails read it), at a display width of 1000 pixels: the summary is
// built once per width, drawing reuses it. Also the spectrum the tuning and tone viewers
// take at their first paint.

#include "overview/AntiAliasedThumbnail.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

using namespace korvel;

namespace
{
constexpr int frames = 10 * 60 * 96000;
constexpr int displayWidth = 1000;

const std::vector<float>& longSample ()
{
    static const std::vector<float> samples = []
    {
        std::vector<float> s ((size_t)frames);
        for (int i = 0; i < frames; ++i)
            s[(size_t)i] = 0.8f * std::sin (0.01f * (float)(i % 100000)) * (float)((i % 48000) / 48000.0);
        return s;
    }();
    return samples;
}

void BM_SummariseTenMinutes (benchmark::State& state)
{
    const auto& samples = longSample ();
    for (auto _ : state)
    {
        AntiAliasedThumbnail thumbnail (displayWidth, frames);
        thumbnail.addFrames (samples.data (), frames);
        benchmark::DoNotOptimize (thumbnail.getMax (0));
    }
    state.SetLabel ("10 min at 96 kHz, 1000 columns");
}
BENCHMARK (BM_SummariseTenMinutes)->Unit (benchmark::kMillisecond);

void BM_DrawSummary (benchmark::State& state)
{
    const auto& samples = longSample ();
    AntiAliasedThumbnail thumbnail (displayWidth, frames);
    thumbnail.addFrames (samples.data (), frames);
    juce::Image image (juce::Image::ARGB, displayWidth, 150, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        thumbnail.draw (g, image.getBounds ().toFloat (), juce::Colours::white);
    }
    state.SetLabel ("1000 x 150 px");
}
BENCHMARK (BM_DrawSummary)->Unit (benchmark::kMillisecond);

void BM_Spectrum (benchmark::State& state)
{
    const auto& samples = longSample ();
    std::vector<float> spectrum (32768);
    for (auto _ : state)
    {
        std::fill (spectrum.begin (), spectrum.end (), 0.0f);
        std::copy_n (samples.begin (), 8192, spectrum.begin ());
        juce::dsp::WindowingFunction<float> window (8192, juce::dsp::WindowingFunction<float>::blackman, true);
        window.multiplyWithWindowingTable (spectrum.data (), 8192);
        juce::dsp::FFT fft (14);
        fft.performRealOnlyForwardTransform (spectrum.data (), false);
        benchmark::DoNotOptimize (spectrum[1]);
    }
}
BENCHMARK (BM_Spectrum)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN ();
