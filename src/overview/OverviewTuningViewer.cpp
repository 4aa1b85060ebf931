/*
 * Draws the base's spectrum path moved sideways by the sound's tuning. A change of the bound
 * tuning parameter only triggers a repaint; paint reads the amount from the sound itself. Tuning
 * never causes the spectrum to be computed again, since the move is a plain translation on the
 * logarithmic axis.
 */
#include "overview/OverviewTuningViewer.h"

#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"
#include "overview/OSDLookAndFeel.h"

#include <cmath>

namespace korvel
{

OverviewTuningViewer::OverviewTuningViewer (AudioProcessor& p)
    : processor (p)
{
    tuningValue.addListener (this);
}

void OverviewTuningViewer::setSound (std::shared_ptr<SampledSound> newSound)
{
    OverviewSpectralComponent::setSound (newSound);
    if (newSound != nullptr && newSound->getSlot () >= 0)
        tuningValue.referTo (
            processor.getParameterState ().getParameterAsValue (parameterId (newSound->getSlot (), Keys::tuning)));
    else
        tuningValue.referTo (juce::Value ());
    repaint ();
}

void OverviewTuningViewer::valueChanged (juce::Value& value)
{
    if (value.refersToSameSourceAs (tuningValue))
        repaint ();
    else
        OverviewSpectralComponent::valueChanged (value);
}

double OverviewTuningViewer::shiftForCents (double cents, double width)
{
    // The axis spans a factor of 1000, so an octave takes log 2 / log 1000, about a tenth of the
    // width: 1200 cents at width 500 move the spectrum about 50 px right, -1200 as far left.
    return cents / 1200.0 * (std::log (2.0) / std::log (1000.0)) * width;
}

void OverviewTuningViewer::paint (juce::Graphics& g)
{
    if (!hasLoadedSound ())
        return;
    const auto& path = getSpectrumPath ();
    drawFrequencyGrid (g);

    const auto cents = getSound ()->getTuning () != nullptr ? (double)getSound ()->getTuning ()->load () : 0.0;
    const auto h = (float)getHeight ();
    g.setColour (OverviewColours::lightenedAccent);
    g.strokePath (path, juce::PathStrokeType (1.5f),
                  juce::AffineTransform (1.0f, 0.0f, (float)shiftForCents (cents, getWidth ()), 0.0f, -h, h));
}

} // namespace korvel
