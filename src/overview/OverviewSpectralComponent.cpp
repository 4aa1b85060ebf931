/*
 * Turns a stretch of a sound's effective region into a magnitude spectrum and a path over a
 * logarithmic frequency axis. Both are built on demand: setSound and a change of the start trim
 * empty them, getSpectrumPath asks getSpectrum, and that analyses the sample once it is loaded. An
 * empty vector or path means not built. A sound still loading is taken up by a second setSound
 * call when its load finishes.
 */
#include "overview/OverviewSpectralComponent.h"
#include "overview/FadeImageCache.h"

#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "overview/OSDLookAndFeel.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace korvel
{

namespace
{
const double logSpan = std::log (1000.0);
}

OverviewSpectralComponent::OverviewSpectralComponent ()
{
    FadeImageCache::attachTo (*this);
    // Clicks pass through to whatever lies beneath.
    setInterceptsMouseClicks (false, false);
    startValue.addListener (this);
}

OverviewSpectralComponent::~OverviewSpectralComponent ()
{
    // The connected lambda captures this, and the shared sound may outlive the component.
    if (sound != nullptr)
        sound->loadFinished.disconnect (this);
}

double OverviewSpectralComponent::xForFrequency (double frequency, double width)
{
    // Equal ratios take equal widths: ten times minFrequency lands at log 10 / log 1000, a third
    // of the width, so x = 100 of 300. frequencyForX is the inverse.
    return std::log (frequency / minFrequency) / logSpan * width;
}

double OverviewSpectralComponent::frequencyForX (double x, double width)
{
    return minFrequency * std::pow (1000.0, x / width);
}

bool OverviewSpectralComponent::hasLoadedSound () const { return sound != nullptr && sound->isLoaded (); }

void OverviewSpectralComponent::setSound (std::shared_ptr<SampledSound> newSound)
{
    if (sound != nullptr)
        sound->loadFinished.disconnect (this);

    sound = std::move (newSound);
    spectrum.clear ();
    spectrumPath.clear ();

    if (sound != nullptr && sound->isLoaded ())
    {
        auto node = sound->getTree ();
        startValue.referTo (node.getPropertyAsValue (Keys::sampleStart, nullptr));
        sampleRate = sound->getSampleRate ();
    }
    else if (sound != nullptr)
    {
        std::weak_ptr<SampledSound> weak = sound;
        // The sound's own signal keeps this lambda, so a strong capture would be a cycle that
        // keeps the sound alive. The comparison ignores a sound replaced meanwhile; for the
        // current one setSound now takes the loaded branch.
        sound->loadFinished.connect (this,
                                     [this, weak]
                                     {
                                         if (auto s = weak.lock (); s != nullptr && s == sound)
                                             setSound (s);
                                     });
    }
    else
    {
        startValue.referTo (juce::Value ());
    }
    repaint ();
}

void OverviewSpectralComponent::valueChanged (juce::Value& value)
{
    if (!value.refersToSameSourceAs (startValue))
        return;
    if (sound != nullptr)
        sampleRate = sound->getSampleRate ();
    dropSpectrum ();
    repaint ();
}

void OverviewSpectralComponent::dropSpectrum ()
{
    spectrum.clear ();
    spectrumPath.clear ();
}

const std::vector<float>& OverviewSpectralComponent::getSpectrum ()
{
    if (spectrum.empty () && hasLoadedSound ())
        buildSpectrum ();
    return spectrum;
}

void OverviewSpectralComponent::buildSpectrum ()
{
    // The full-length vector is non-empty even for silence, so getSpectrum doesn't repeat the
    // analysis. Its zeros also pad a region shorter than analysedFrames.
    spectrum.assign ((size_t)spectrumSize, 0.0f);

    const auto& buffer = sound->getSampleBuffer ();
    const int length = std::min (sound->getLengthInSamples (), buffer.getNumSamples ());
    const auto region = sound->effectiveRegion ();
    // Clamping keeps start <= end within the frames that exist. Of 1000 frames, a reversed region
    // of 100 to 400 is read from file frame 600.
    const int start = juce::jlimit (0, length, region.start);
    const int end = juce::jlimit (start, length, region.end);
    // A reversed sound's region is the mirrored frames, taken in file order.
    const int viewStart = sound->isReversed () ? length - end : start;
    const int frames = std::min (end - start, (int)analysedFrames);
    if (buffer.getNumChannels () > 0 && !buffer.hasBeenCleared () && frames > 0)
        std::copy_n (buffer.getReadPointer (0, viewStart), frames, spectrum.begin ());

    juce::dsp::WindowingFunction<float> window ((size_t)analysedFrames, juce::dsp::WindowingFunction<float>::blackman,
                                                true);
    window.multiplyWithWindowingTable (spectrum.data (), (size_t)analysedFrames);

    juce::dsp::FFT fft (fftOrder);
    fft.performRealOnlyForwardTransform (spectrum.data (), false);

    const int bins = 1 << fftOrder;
    // Works in place because bin i reads slots 2i and 2i + 1, which no earlier bin has
    // overwritten: bin 3 reads 6 and 7 and writes 3.
    for (int i = 0; i < bins; ++i)
        spectrum[(size_t)i] = std::hypot (spectrum[(size_t)(2 * i)], spectrum[(size_t)(2 * i + 1)]);
    // Slots past the magnitudes still hold real and imaginary parts, which must not be read as
    // levels.
    std::fill (spectrum.begin () + bins, spectrum.end (), 0.0f);
    juce::FloatVectorOperations::multiply (spectrum.data (), 1.0f / (float)analysedFrames, analysedFrames);
}

const juce::Path& OverviewSpectralComponent::getSpectrumPath ()
{
    if (spectrumPath.isEmpty ())
        buildSpectrumPath ();
    return spectrumPath;
}

void OverviewSpectralComponent::buildSpectrumPath ()
{
    spectrumPath.clear ();
    const double width = getWidth ();
    // A path left empty here is tried again at the next getSpectrumPath call, so it appears once
    // the sound and a width are there.
    if (!hasLoadedSound () || sampleRate <= 0.0 || width <= 0.0)
        return;

    const auto& s = getSpectrum ();
    float peak = 0.0f;
    for (int i = 0; i < analysedFrames; ++i)
        peak = std::max (peak, s[(size_t)i]);
    // Silence has no peak to divide by. In the path, y is a fraction of the peak while x is in
    // pixels.
    if (!(peak > 0.0f))
        return;

    const double binHz = sampleRate / (double)(1 << fftOrder);
    const auto bin = [binHz] (double f) { return (int)std::lround (juce::jlimit (0.0, maxFrequency, f) / binHz); };
    const auto at = [&s] (int index) { return s[(size_t)juce::jlimit (0, spectrumSize - 1, index)]; };

    // Starts at half of minFrequency, about a tenth of the width left of the edge, so the curve
    // enters the view from outside.
    double x = std::log (0.5) / logSpan * width;
    spectrumPath.startNewSubPath ((float)x, at (bin (10.0)) / peak);
    while (x < width)
    {
        const double f0 = frequencyForX (x, width);
        const double f1 = frequencyForX (std::min (width, x + 1.0), width);
        // Where a pixel spans less than one bin, the path steps bin by bin instead of repeating a
        // value. With 3 Hz bins, a pixel from 100 to 101 Hz adds one point and moves on to 103 Hz.
        if (std::max (f0, f1) - f0 < binHz && f1 < 19999.99)
        {
            spectrumPath.lineTo ((float)x, at (bin (f0)) / peak);
            x = xForFrequency (f0 + binHz, width);
        }
        else
        {
            const double lo = juce::jlimit (0.0, maxFrequency, f0),
                         hi = juce::jlimit (0.0, maxFrequency, std::max (f0, f1));
            // Here a pixel covers several bins and takes their maximum, so a narrow peak isn't
            // skipped. With 3 Hz bins, 1000 to 1010 Hz gives a count of 3: bins 333 to 335.
            const int count = std::max (1, (int)std::lround (hi / binHz - lo / binHz));
            float m = 0.0f;
            for (int i = bin (f0); i < bin (f0) + count; ++i)
                m = std::max (m, at (i));
            spectrumPath.lineTo ((float)x, m / peak);
            x += 1.0;
        }
    }
}

juce::StringArray OverviewSpectralComponent::gridLabels ()
{
    return {"20", "40", "100", "200", "500", "1k", "2k", "5k", "10 kHz", "20k"};
}

void OverviewSpectralComponent::drawFrequencyGrid (juce::Graphics& g)
{
    static const double frequencies[] = {20, 40, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    const auto labels = gridLabels ();
    g.setFont (11.0f);
    g.setColour (OverviewColours::gridGrey);
    // Labels and frequencies are paired by index, so both lists must keep the same order and
    // length.
    for (int i = 0; i < 10; ++i)
    {
        const int x = (int)xForFrequency (frequencies[i], getWidth ());
        g.fillRect (x, 0, 1, getHeight ());
        g.drawText (labels[i], x + 3, getHeight () - 20, 60, 20, juce::Justification::centredLeft, false);
    }
}

void OverviewSpectralComponent::alphaChanged () { FadeImageCache::repaintFaded (*this); }

} // namespace korvel
