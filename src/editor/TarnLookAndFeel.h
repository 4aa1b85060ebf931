#pragma once

#include "common/Object.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** The flat base look: the palette on the framework's widgets, a 12 px font for menus and
    labels, and square corners. The program's LookAndFeel refines it. */
class TarnLookAndFeel : public juce::LookAndFeel_V4, public Object
{
public:
    TarnLookAndFeel();

    juce::String getClassName() const override { return "TarnLookAndFeel"; }

    /** Corner radius of buttons and combo boxes. */
    virtual int cornerRadius() const { return 0; }

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    juce::Font getPopupMenuFont() override { return smallFont; }

    const juce::Font& getDefaultFont() const noexcept { return defaultFont; }
    const juce::Font& getSmallFont() const noexcept { return smallFont; }

private:
    juce::Font defaultFont;
    juce::Font smallFont{12.0f, juce::Font::plain};
};

} // namespace korvel
