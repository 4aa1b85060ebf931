#pragma once

#include "editor/TarnLookAndFeel.h"

namespace korvel
{

/** The program's look: rounded corners, gradient buttons and boxes, the ring knob. One
    instance serves every editor of the process (held through SharedSingleton). */
class LookAndFeel : public TarnLookAndFeel
{
public:
    LookAndFeel();

    juce::String getClassName() const override { return "LookAndFeel"; }

    int cornerRadius() const override { return 3; }

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;

    juce::Font getLabelFont (juce::Label&) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    int getDefaultScrollbarWidth() override { return 5; }

    /** The outline of a ring knob's track for a slider of the given bounds: what is drawn
        and where a parameter slider accepts the mouse. */
    static juce::Path rotaryTrack (juce::Rectangle<float> bounds, float startAngle, float endAngle);

    /** A rectangle with rounded corners, square on the given connected edges. */
    static juce::Path connectedRoundedRectangle (juce::Rectangle<float>, float cornerSize, int connectedEdges);
};

} // namespace korvel
