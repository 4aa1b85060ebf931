#pragma once

#include "overview/OverviewSpectralComponent.h"

namespace korvel
{

class AudioProcessor;

/** Pictures the `tuning` of a pad: the sample's spectrum moved along the frequency axis
    by the tuning (up to an octave either way). */
class OverviewTuningViewer : public OverviewSpectralComponent
{
public:
    explicit OverviewTuningViewer (AudioProcessor& processor);

    juce::String getClassName () const override { return "OverviewTuningViewer"; }

    void setSound (std::shared_ptr<SampledSound> sound) override;
    void paint (juce::Graphics&) override;

    /** Pixels the spectrum moves right for a tuning in cents in a viewer of that width. */
    static double shiftForCents (double cents, double width);

private:
    void valueChanged (juce::Value&) override;

    AudioProcessor& processor;
    juce::Value tuningValue;
};

} // namespace korvel
