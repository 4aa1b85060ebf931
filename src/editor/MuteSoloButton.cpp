/*
 * Shows and switches the mute or solo parameter of one pad. The parameter holds the truth: a click
 * only writes to it, the change comes back through the parameter listener, and an asynchronous
 * update then copies the value into the button's toggle state. Changes made by the host therefore
 * take the same path as clicks.
 */
#include "editor/MuteSoloButton.h"
#include "editor/Palette.h"
#include "engine/AudioProcessor.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"

namespace korvel
{

namespace
{
const juce::Colour iconOffColour{0xffe1e1e1};
}

MuteSoloButton::MuteSoloButton (AudioProcessor& p, Kind k, int pad)
    : DrawableButton (k == mute ? "mute" : "solo")
    , processor (p)
    , kind (k)
    , padIndex (pad)
    , parameterId (korvel::parameterId (pad, k == mute ? Keys::mute : Keys::solo))
{
    // Light on the dark body while off, dark on the bright body while on.
    setIcon (kind == mute ? "Mute.svg" : "Solo.svg", iconOffColour, Palette::black);
    // The button must not flip its own state on a click, since the state follows the parameter.
    setClickingTogglesState (false);
    setBufferedToImage (true);
    processor.getParameterState ().addParameterListener (parameterId, this);
    if (kind == mute)
        processor.getMuteState ().soloChanged.connect (this, [this] (bool) { repaint (); });
    // Called directly to take over the parameter's present value, as no change has been announced
    // yet.
    handleAsyncUpdate ();
}

MuteSoloButton::~MuteSoloButton ()
{
    cancelPendingUpdate ();
    processor.getParameterState ().removeParameterListener (parameterId, this);
}

void MuteSoloButton::setConnectedEdgeFlags (int flags)
{
    connectedEdges = flags;
    setConnectedEdges (flags);
    repaint ();
}

// Takes a normalised value from 0 to 1. The gesture calls bracket the change so that a host
// recording automation sees one complete touch.
void MuteSoloButton::setParameter (juce::RangedAudioParameter* parameter, float value)
{
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture ();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture ();
}

void MuteSoloButton::toggle (juce::ModifierKeys modifiers)
{
    auto& parameters = processor.getParameterState ();
    auto* own = parameters.getParameter (parameterId);
    if (own == nullptr)
        return;
    const auto wasOn = own->getValue () >= 0.5f;
    setParameter (own, wasOn ? 0.0f : 1.0f);

    // A plain click on solo also clears the solo of the other pads, even when it switches its own
    // off. With pads 2 and 5 soloed, a plain click on pad 2 clears both, while holding shift, ctrl
    // or alt changes pad 2 alone. Pads already off are skipped, so the host gets no needless
    // gestures.
    if (kind == solo && !modifiers.isShiftDown () && !modifiers.isCtrlDown () && !modifiers.isAltDown ())
        for (int pad = 0; pad < 16; ++pad)
            if (pad != padIndex)
                if (auto* other = parameters.getParameter (korvel::parameterId (pad, Keys::solo)))
                    if (other->getValue () > 0.5f)
                        setParameter (other, 0.0f);
}

void MuteSoloButton::clicked (const juce::ModifierKeys& modifiers)
{
    toggle (modifiers);
    juce::DrawableButton::clicked (modifiers);
}

// Parameter changes can arrive on the audio thread, so the component is touched only later, on the
// message thread. Several changes in quick succession may end in one update, which reads the
// latest value.
void MuteSoloButton::parameterChanged (const juce::String&, float) { triggerAsyncUpdate (); }

void MuteSoloButton::handleAsyncUpdate ()
{
    // With a notification the framework would treat this as a click, and clicked would flip the
    // parameter back.
    if (auto* parameter = processor.getParameterState ().getParameter (parameterId))
        setToggleState (parameter->getValue () > 0.5f, juce::dontSendNotification);
}

juce::Rectangle<float> MuteSoloButton::getImageBounds () const
{
    return getLocalBounds ().toFloat ().reduced (2.0f, 1.0f);
}

void MuteSoloButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds ().toFloat ().reduced (0.5f);
    const auto on = getToggleState ();
    auto colour = on ? (kind == mute ? juce::Colour (0xffe05050) : Palette::accentColour) : Palette::emptyPadColour;
    if (highlighted || down)
        colour = colour.brighter (0.2f);
    juce::Path body;
    // A corner is rounded only when neither of its two edges is connected, so neighbouring buttons
    // join without a gap.
    body.addRoundedRectangle (bounds.getX (), bounds.getY (), bounds.getWidth (), bounds.getHeight (), 3.0f, 3.0f,
                              (connectedEdges & (ConnectedOnLeft | ConnectedOnTop)) == 0,
                              (connectedEdges & (ConnectedOnRight | ConnectedOnTop)) == 0,
                              (connectedEdges & (ConnectedOnLeft | ConnectedOnBottom)) == 0,
                              (connectedEdges & (ConnectedOnRight | ConnectedOnBottom)) == 0);
    g.setColour (colour);
    g.fillPath (body);
}

} // namespace korvel
