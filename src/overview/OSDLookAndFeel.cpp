/*
 * Fills the look and feel's colour table once, at construction: white text and outlines, black or
 * transparent backgrounds, and the accent for labels. A component that sets its own colour for one
 * of these ids still overrides the entry.
 */
#include "overview/OSDLookAndFeel.h"

#include "editor/Palette.h"

namespace korvel
{

OSDLookAndFeel::OSDLookAndFeel ()
{
    const auto white = juce::Colours::white;
    const auto transparent = juce::Colours::transparentBlack;
    const auto light = OverviewColours::light;

    setColour (juce::Label::textColourId, OverviewColours::accent);
    setColour (juce::Slider::trackColourId, white);
    setColour (juce::Slider::rotarySliderOutlineColourId, white);
    setColour (juce::Slider::textBoxBackgroundColourId, transparent);
    setColour (juce::Slider::textBoxOutlineColourId, transparent);
    setColour (juce::Slider::textBoxTextColourId, white);
    setColour (juce::ComboBox::backgroundColourId, juce::Colours::black);
    setColour (juce::ComboBox::buttonColourId, white);
    setColour (juce::ComboBox::outlineColourId, white);
    setColour (juce::ComboBox::textColourId, white);
    setColour (juce::ComboBox::arrowColourId, light);
    setColour (outlineColourId, white);
    setColour (juce::TextButton::buttonColourId, juce::Colours::black);
    // A button that is on inverts its colours: the light fill needs black text, while the black
    // fill of the off state takes white.
    setColour (juce::TextButton::buttonOnColourId, light);
    setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    setColour (juce::TextButton::textColourOffId, white);
}

} // namespace korvel
