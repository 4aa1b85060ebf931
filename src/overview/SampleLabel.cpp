/*
 * Shows one line of text that repaints when it changes and emits a signal when pressed.
 */
#include "overview/SampleLabel.h"

#include "overview/OSDLookAndFeel.h"

namespace korvel
{

SampleLabel::SampleLabel () { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

void SampleLabel::setText (const juce::String& newText)
{
    if (text == newText)
        return;
    text = newText;
    repaint ();
}

void SampleLabel::mouseDown (const juce::MouseEvent& e)
{
    // A popup-menu click does not count as a press.
    if (!e.mods.isPopupMenu ())
        pressed.emit ();
}

void SampleLabel::paint (juce::Graphics& g)
{
    g.setFont (juce::Font (12.0f));
    g.setColour (isMouseOver () ? OverviewColours::lightenedAccent : OverviewColours::light.withAlpha (0.85f));
    // The text may be squeezed to 90 % of its width before it is cut short.
    g.drawFittedText (text, getLocalBounds ().reduced (3, 0), juce::Justification::centredLeft, 1, 0.9f);
}

} // namespace korvel
