/*
 * Draws a sound's spectrum and, over it, the combined response of the filters that the tone value
 * sets. setSound binds toneValue to the parameter of the sound's slot, and a change of that
 * parameter only asks for a repaint. paint then builds a fresh model from the current value and
 * the newest analysis, takes one level per pixel column and turns the levels into a filled area
 * and a stroked curve. The model and response functions are static and keep no state, so they work
 * without a viewer.
 */
#include "overview/OverviewToneViewer.h"

#include "engine/AudioProcessor.h"
#include "engine/Dsp/BandShelf.h"
#include "engine/SampledSound.h"
#include "engine/ToneModel.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"
#include "overview/OSDLookAndFeel.h"
#include "overview/OverviewTuningViewer.h"

#include <cmath>
#include <complex>

namespace korvel
{

namespace
{
constexpr double designRate = 44100.0;

// Evaluates the transfer function on the unit circle: z1 and z2 are z^-1 and z^-2 at this
// frequency. The leading 1.0 in the denominator relies on coefficients already divided by a0.
double magnitude (const Dsp::Biquad& q, double frequency)
{
    const auto w = 2.0 * juce::MathConstants<double>::pi * frequency / designRate;
    const auto z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
    return std::abs ((q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2));
}

/** The cookbook's low- and high-pass at Q = 0.7. */
Dsp::Biquad pass (double cutoff, bool highPass)
{
    const auto w0 = 2.0 * juce::MathConstants<double>::pi * cutoff / designRate;
    // The divisor 1.4 is 2 Q for Q = 0.7.
    const auto c = std::cos (w0), alpha = std::sin (w0) / 1.4;
    // The high-pass numerator sums to zero, so 0 Hz is blocked. The low-pass numerator and
    // denominator both sum to 2 - 2c, so its gain at 0 Hz is 1.
    if (highPass)
        return Dsp::Biquad::fromUnnormalised (1.0 + alpha, -2.0 * c, 1.0 - alpha, (1.0 + c) / 2.0, -(1.0 + c),
                                              (1.0 + c) / 2.0);
    return Dsp::Biquad::fromUnnormalised (1.0 + alpha, -2.0 * c, 1.0 - alpha, (1.0 - c) / 2.0, 1.0 - c,
                                          (1.0 - c) / 2.0);
}
} // namespace

OverviewToneViewer::OverviewToneViewer (AudioProcessor& p)
    : processor (p)
{
    // One registration is enough: listeners stay with the Value when referTo gives it another
    // source.
    toneValue.addListener (this);
}

void OverviewToneViewer::setSound (std::shared_ptr<SampledSound> newSound)
{
    OverviewSpectralComponent::setSound (newSound);
    // A sound without a slot gets a fresh Value, which cuts the link to the previous pad's
    // parameter.
    if (newSound != nullptr && newSound->getSlot () >= 0)
        toneValue.referTo (
            processor.getParameterState ().getParameterAsValue (parameterId (newSound->getSlot (), Keys::reserved1)));
    else
        toneValue.referTo (juce::Value ());
    repaint ();
}

void OverviewToneViewer::valueChanged (juce::Value& value)
{
    // JUCE hands listeners a copy of the Value, so sources are compared, not addresses. Other
    // values belong to the base, whose handler this override hides.
    if (value.refersToSameSourceAs (toneValue))
        repaint ();
    else
        OverviewSpectralComponent::valueChanged (value);
}

ToneModel OverviewToneViewer::modelFor (const SampledSound* sound, float tone)
{
    ToneModel model;
    if (sound != nullptr)
        if (const auto result = sound->newestToneResult ())
            model.setAnalysis (result->lowCorner, result->midLow, result->midHigh, result->highCorner);
    model.setTone (tone);
    return model;
}

double OverviewToneViewer::responseDb (const ToneModel& model, double frequency)
{
    const auto shelf =
        Dsp::RBJ::Design::BandShelf::design (designRate, model.shelfHz, model.shelfGainDb, model.shelfBandwidth);
    // The filters act in series, so their magnitudes multiply.
    const auto r = magnitude (pass (model.lowPassHz, false), frequency) *
                   magnitude (pass (model.highPassHz, true), frequency) * magnitude (shelf, frequency);
    // The test for r > 0 keeps zero away from the logarithm. A product of 0.1 gives -20 dB.
    return r > 0.0 ? std::max (-100.0, 20.0 * std::log10 (r)) : -100.0;
}

// Each pixel designs all three filters again through responseDb, so the cost grows with the width.
// A width of zero gives an empty curve.
std::vector<double> OverviewToneViewer::responseCurve (const ToneModel& model, int width)
{
    std::vector<double> levels;
    for (int x = 0; x < width; ++x)
        levels.push_back (responseDb (model, frequencyForX (x, width)));
    return levels;
}

float OverviewToneViewer::yForLevel (double levelDb, int height)
{
    // One dB takes height / 48 pixels. At height 96, +24 dB lands on y = 0, 0 dB on 48 and -24 dB
    // on 96.
    return (float)((height - height / 2) - (height / 48.0) * levelDb);
}

void OverviewToneViewer::paint (juce::Graphics& g)
{
    if (!hasLoadedSound ())
        return;

    const auto& spectrum = getSpectrumPath ();
    const auto cents = getSound ()->getTuning () != nullptr ? (double)getSound ()->getTuning ()->load () : 0.0;
    const auto h = (float)getHeight ();
    g.setColour (OverviewColours::light.withAlpha ((juce::uint8)0x66));
    // The path has magnitudes 0 … 1 growing upwards. The transform flips and scales them, so at
    // height 100 a magnitude of 0.25 is drawn at y = 75, and it adds the tuning offset in x. It
    // acts on the points before stroking, so the line stays 1.5 px thick.
    g.strokePath (spectrum, juce::PathStrokeType (1.5f),
                  juce::AffineTransform (1.0f, 0.0f, (float)OverviewTuningViewer::shiftForCents (cents, getWidth ()),
                                         0.0f, -h, h));
    drawFrequencyGrid (g);

    const auto model = modelFor (getSound ().get (), (float)(double)toneValue.getValue ());
    const auto levels = responseCurve (model, getWidth ());
    if (levels.empty ())
        return;

    juce::Path curve, area;
    // The area is closed along the -24 dB level, the bottom edge, while the curve is kept as a
    // separate open path so that its stroke has no sides or base.
    area.startNewSubPath (0.0f, yForLevel (-24.0, getHeight ()));
    for (size_t x = 0; x < levels.size (); ++x)
    {
        const juce::Point<float> p ((float)x, yForLevel (levels[x], getHeight ()));
        area.lineTo (p);
        if (x == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }
    area.lineTo ((float)getWidth (), yForLevel (-24.0, getHeight ()));
    area.closeSubPath ();
    g.setColour (OverviewColours::accent.withAlpha ((juce::uint8)0x33));
    g.fillPath (area);
    g.setColour (OverviewColours::accent.withAlpha ((juce::uint8)0x66));
    g.strokePath (curve, juce::PathStrokeType (1.5f));
}

} // namespace korvel
