#pragma once

#include "common/Object.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace korvel
{

class SampledSound;

/** The base of the tuning and tone viewers: the magnitude spectrum of the first 8192
    frames of a sound's region on a logarithmic axis from 20 Hz to 20 kHz, and the
    frequency grid. The spectrum is computed once per sound and start position, on the
    message thread when first painted. */
class OverviewSpectralComponent : public juce::Component, public juce::Value::Listener, public Object
{
public:
    static constexpr double minFrequency = 20.0, maxFrequency = 20000.0;
    static constexpr int spectrumSize = 32768, fftOrder = 14, analysedFrames = 8192;

    OverviewSpectralComponent ();
    ~OverviewSpectralComponent () override;
    /** A fade blends the kept picture again; the picture stays. */
    void alphaChanged () override;

    virtual void setSound (std::shared_ptr<SampledSound> sound);

    /** Horizontal position of a frequency in a viewer of the given width, and back. */
    static double xForFrequency (double frequency, double width);
    static double frequencyForX (double x, double width);

    /** Bin magnitudes (bins 0 … 8191 scaled by 1/8192); empty without a loaded sound. */
    const std::vector<float>& getSpectrum ();
    /** The spectrum as drawn: linear magnitudes relative to the peak (0 … 1) over the
        pixels of the current width; empty when the start of the region is silent. */
    const juce::Path& getSpectrumPath ();

    /** The labels of the grid, from 20 Hz up. */
    static juce::StringArray gridLabels ();

protected:
    bool hasLoadedSound () const;
    std::shared_ptr<SampledSound> getSound () const { return sound; }
    void drawFrequencyGrid (juce::Graphics&);
    /** Rebuilt at the next paint: after a new sound or start position. */
    void dropSpectrum ();

    void valueChanged (juce::Value&) override;

private:
    void buildSpectrum ();
    void buildSpectrumPath ();

    std::shared_ptr<SampledSound> sound;
    std::vector<float> spectrum;
    juce::Path spectrumPath;
    double sampleRate = 0.0;
    juce::Value startValue;
    std::weak_ptr<SampledSound> waitingFor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverviewSpectralComponent)
};

} // namespace korvel
