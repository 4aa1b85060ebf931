#pragma once

#include "overview/OverviewSpectralComponent.h"

#include <vector>

namespace korvel
{

class AudioProcessor;
class ToneModel;

/** Pictures the tone macro of a pad: the sample's spectrum (with the pad's tuning) and the
    magnitude response of the low-pass, high-pass and band shelf that the tone value sets,
    ±24 dB around 0 dB at mid-height. */
class OverviewToneViewer : public OverviewSpectralComponent
{
public:
    explicit OverviewToneViewer (AudioProcessor& processor);

    juce::String getClassName () const override { return "OverviewToneViewer"; }

    void setSound (std::shared_ptr<SampledSound> sound) override;
    void paint (juce::Graphics&) override;

    /** The response in dB (not below -100) of the three filters a tone model sets,
        designed at 44100 Hz, at a frequency. */
    static double responseDb (const ToneModel& model, double frequency);
    /** The tone model for a tone value with a sound's newest tone analysis (defaults
        without a sound or result). */
    static ToneModel modelFor (const SampledSound* sound, float tone);
    /** Level in dB at each pixel x = 0 … width - 1. */
    static std::vector<double> responseCurve (const ToneModel& model, int width);
    /** Vertical pixel of a level in dB in a viewer of that height. */
    static float yForLevel (double levelDb, int height);

private:
    void valueChanged (juce::Value&) override;

    AudioProcessor& processor;
    juce::Value toneValue;
};

} // namespace korvel
