/*
 * Draws one row of the kit menu in two columns, the tick on the left and the text on the right.
 * The menu asks for the size first; paint then picks the colours by highlight state and passes the
 * text colour to createText, whose result it lays out beside the tick. The fields are const, so a
 * change of mark needs a new row object.
 */
#include "editor/KitItemComponent.h"

namespace korvel
{

// Passing true makes a click on the row choose the menu item, so the row needs no mouse handling
// of its own.
KitItemComponent::KitItemComponent (const juce::String& n, const juce::String& c, int m)
    : juce::PopupMenu::CustomComponent (true)
    , name (n)
    , creator (c)
    , mark (m)
{
}

void KitItemComponent::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 0;
    idealHeight = 20;
}

juce::AttributedString KitItemComponent::createText (juce::Colour text) const
{
    const auto font = getLookAndFeel ().getPopupMenuFont ();
    juce::AttributedString attributed;
    attributed.append (name + (mark == loadedAndEdited ? "*" : ""), font, text);
    if (creator.isNotEmpty ())
        attributed.append ("  " + creator, font, text.withAlpha ((juce::uint8)0x7F));
    attributed.setJustification (juce::Justification::centredLeft);
    attributed.setWordWrap (juce::AttributedString::byWord);
    return attributed;
}

void KitItemComponent::paint (juce::Graphics& g)
{
    auto& lf = getLookAndFeel ();
    const juce::Rectangle<int> area (1, 1, juce::jmax (0, getWidth () - 2), juce::jmax (0, getHeight () - 2));
    const bool highlighted = isItemHighlighted ();
    if (highlighted)
    {
        g.setColour (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (area);
    }
    const auto text =
        lf.findColour (highlighted ? juce::PopupMenu::highlightedTextColourId : juce::PopupMenu::textColourId);
    // The tick column is kept on unticked rows too, so that names line up. A 200 by 20 row has an
    // area 198 wide, leaving 178 for text that starts at x = 21.
    const auto tickWidth = juce::jmin (area.getWidth (), 20);

    if (mark == loaded || mark == loadedAndEdited)
    {
        auto tick = lf.getTickShape (12.0f);
        g.setColour (text);
        g.fillPath (tick, tick.getTransformToScaleToFit (
                              juce::Rectangle<float> (1.0f, 1.0f, (float)tickWidth, (float)area.getHeight ()), true,
                              juce::Justification::centred));
    }

    juce::TextLayout layout;
    layout.createLayout (createText (text), (float)(area.getWidth () - tickWidth), 10000000.0f);
    layout.draw (g, juce::Rectangle<float> ((float)(tickWidth + 1), 1.0f, (float)(area.getWidth () - tickWidth),
                                            (float)area.getHeight ()));
}

} // namespace korvel
