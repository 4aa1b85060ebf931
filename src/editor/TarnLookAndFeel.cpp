/*
 * Lays the program's palette over the framework's V4 look and settles how fonts find their
 * typeface. The colours are defaults: one set on a component itself wins over them.
 */
#include "editor/TarnLookAndFeel.h"
#include "editor/Palette.h"

namespace korvel
{

// The V4 base constructor has already filled in its own scheme, so these calls replace single
// entries and the rest keep the V4 values. Applying a V4 colour scheme later would overwrite the
// framework entries set here.
TarnLookAndFeel::TarnLookAndFeel()
{
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::accentColour);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff000000));
    setColour (juce::Slider::textBoxHighlightColourId, Palette::accentColour);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff555555));
    setColour (juce::Slider::trackColourId, juce::Colour (0xff000000));
    setColour (juce::Slider::rotarySliderFillColourId, Palette::accentColour);
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff000000));
    setColour (juce::TextEditor::highlightColourId, Palette::accentColour);
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff000000));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xffd5d5d5));
    setColour (juce::TextButton::buttonOnColourId, Palette::accentColour);
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xff000000));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xffd5d5d5));
    setColour (juce::ComboBox::buttonColourId, juce::Colour (0xff000000));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff555555));
    setColour (juce::GroupComponent::outlineColourId, juce::Colour (0xffa0a0a0));
    setColour (juce::ProgressBar::foregroundColourId, Palette::accentColour);
    setColour (outlineColourId, juce::Colour (0xff555555));
    setColour (accentColourId, Palette::accentColour);
}

// Goes straight to the framework's default lookup, so a default sans-serif typeface set on this
// look has no effect.
juce::Typeface::Ptr TarnLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return juce::Font::getDefaultTypefaceForFont (font);
}

} // namespace korvel
