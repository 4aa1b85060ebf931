/*
 * Checks the palette arithmetic and the drawing of the two looks by comparing exact colours and
 * sampled pixels. The colour tests read values straight from `Palette`, `TarnLookAndFeel` and
 * `LookAndFeel`. The button and knob tests render a component into an image and probe single
 * pixels whose colour shows which shape was drawn. The look is a local object in each test, so it
 * is attached to a component for the test and detached again before it goes out of scope.
 */
#include "editor/LookAndFeel.h"
#include "editor/Palette.h"
#include "support/ComponentEvents.h"

#include <gtest/gtest.h>

using namespace korvel;

// Lightening shrinks each channel's distance to 255 to five sevenths, darkening shrinks the
// channel itself, both rounding down. For 0xca (202), 255 - 53 * 5/7 gives 217 (0xd9) and 202 *
// 5/7 gives 144 (0x90).
TEST (Palette, LightenAndDarkenByFiveSevenths)
{
    struct Case
    {
        juce::uint32 in, lightened, darkened;
    };
    // Black has nothing left to darken and stays black, while the half-transparent colour shows
    // that alpha passes through unchanged.
    for (const auto& c : {Case{0xffe1e1e1, 0xffe9e9e9, 0xffa0a0a0}, Case{0xff000000, 0xff484848, 0xff000000},
                          Case{0x80ffca00, 0x80ffd948, 0x80b69000}})
    {
        EXPECT_EQ (Palette::lightened (juce::Colour (c.in)).getARGB(), c.lightened) << std::hex << c.in;
        EXPECT_EQ (Palette::darkened (juce::Colour (c.in)).getARGB(), c.darkened) << std::hex << c.in;
    }
}

TEST (LookAndFeel, ColoursOfBothLooks)
{
    TarnLookAndFeel tarn;
    LookAndFeel look;
    struct Case
    {
        int id;
        juce::uint32 tarnColour, lookColour;
    };
    // Both looks are asked for the same ids. The button, combo box and knob outline colours differ
    // between them; the highlight, outline and accent agree.
    for (const auto& c : {Case{juce::PopupMenu::highlightedBackgroundColourId, 0xffffca00, 0xffffca00},
                          Case{juce::TextButton::buttonColourId, 0xffd5d5d5, 0xffd9d9d9},
                          Case{juce::ComboBox::backgroundColourId, 0xffd5d5d5, 0xffd9d9d9},
                          Case{juce::Slider::rotarySliderOutlineColourId, 0xff000000, 0xff333333},
                          Case{outlineColourId, 0xff555555, 0xff555555}, Case{accentColourId, 0xffffca00, 0xffffca00}})
    {
        EXPECT_EQ (tarn.findColour (c.id).getARGB(), c.tarnColour) << std::hex << c.id;
        EXPECT_EQ (look.findColour (c.id).getARGB(), c.lookColour) << std::hex << c.id;
    }
    // These ids are checked on the second look alone, so a change to them in `TarnLookAndFeel`
    // would not fail here.
    for (const auto& [id, colour] :
         std::initializer_list<std::pair<int, juce::uint32>>{{juce::ResizableWindow::backgroundColourId, 0xffe1e1e1},
                                                             {juce::Slider::textBoxBackgroundColourId, 0xffe9e9e9},
                                                             {juce::ComboBox::arrowColourId, 0xff555555},
                                                             {juce::TextEditor::outlineColourId, 0x4c000000},
                                                             {learnOverlayColourId, 0xff40e0d0},
                                                             {alertBackgroundColourId, 0xff0089ff},
                                                             {alertTextColourId, 0xffffffff},
                                                             {viewerGreyColourId, 0xff4c4c4c},
                                                             {juce::ListBox::outlineColourId, 0xff555555}})
        EXPECT_EQ (look.findColour (id).getARGB(), colour) << std::hex << id;
    EXPECT_EQ (tarn.cornerRadius(), 0);
    EXPECT_EQ (look.cornerRadius(), 3);
    EXPECT_EQ (look.getDefaultScrollbarWidth(), 5);
}

namespace
{
/** Paints a button with the program's look at 40 x 20 and returns the image. */
juce::Image paintButton (juce::TextButton& button, LookAndFeel& look)
{
    button.setLookAndFeel (&look);
    button.setBounds (0, 0, 40, 20);
    // The snapshot starts out transparent because the button is not opaque, so pixels the look
    // leaves alone keep alpha 0. The corner checks depend on that.
    auto image = button.createComponentSnapshot (button.getLocalBounds(), false);
    // The look belongs to the caller, and JUCE asserts when a look is destroyed while a component
    // still refers to it.
    button.setLookAndFeel (nullptr);
    return image;
}

// An antialiased pixel with even slight coverage counts as painted, since alpha must be exactly 0.
bool isTransparent (juce::Colour c) { return c.getAlpha() == 0; }
} // namespace

TEST (LookAndFeel, ButtonCornersFollowCornerRadiusAndConnectedEdges)
{
    LookAndFeel look;
    struct Case
    {
        const char* what;
        // A void value means the property is not set at all, which is how the default radius is
        // exercised; 0 is a real setting.
        juce::var cornerRadius;
        int connected;
        bool topLeftSquare, topRightSquare;
    };
    for (const auto& c : {Case{"default radius", {}, 0, false, false}, Case{"CornerRadius 0", 0, 0, true, true},
                          Case{"connected on left", {}, juce::Button::ConnectedOnLeft, true, false},
                          Case{"connected on right", {}, juce::Button::ConnectedOnRight, false, true}})
    {
        juce::TextButton button;
        if (!c.cornerRadius.isVoid())
            button.getProperties().set ("CornerRadius", c.cornerRadius);
        button.setConnectedEdges (c.connected);
        const auto image = paintButton (button, look);
        // The outermost corner pixel is painted only where the corner is square.
        EXPECT_EQ (!isTransparent (image.getPixelAt (0, 0)), c.topLeftSquare) << c.what;
        // Column 39 is the last one of the 40 px wide button, so this is the top right corner.
        EXPECT_EQ (!isTransparent (image.getPixelAt (39, 0)), c.topRightSquare) << c.what;
        // Guards against an empty image, which would otherwise satisfy the expectations for
        // rounded corners.
        EXPECT_FALSE (isTransparent (image.getPixelAt (20, 10))) << c.what;
    }
}

TEST (LookAndFeel, BipolarKnobFillsFromTheCentreToTheValue)
{
    LookAndFeel look;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&look);
    // With a range of 0 to 1 a value is also its proportion of the travel, so slider values and
    // ring positions can be compared directly.
    slider.setRange (0.0, 1.0);
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    slider.getProperties().set ("BipolarPoint", 0.5);
    slider.setBounds (0, 0, 60, 60);

    const auto accent = juce::Colour (0xffffca00);
    // Ring point at a proportion of the travel, in the middle of the 9 px ring.
    auto ringPixel = [&] (const juce::Image& image, float proportion)
    {
        // Rotary angles run clockwise from the top, whereas cos and sin start at the right, hence
        // the quarter turn taken off. A proportion of 0.5 gives 2 pi before that, which is the top
        // of the knob.
        const auto angle =
            juce::MathConstants<float>::pi * (1.25f + 1.5f * proportion) - juce::MathConstants<float>::halfPi;
        const auto radius = 29.0f - 4.5f;
        return image.getPixelAt (juce::roundToInt (30.0f + radius * std::cos (angle)),
                                 juce::roundToInt (30.0f + radius * std::sin (angle)));
    };

    // With the value at 0.2 and the centre at 0.5, the accent should cover just that span: 0.35
    // lies inside it, 0.1 and 0.65 on either side.
    slider.setValue (0.2, juce::dontSendNotification);
    auto image = slider.createComponentSnapshot (slider.getLocalBounds(), false);
    EXPECT_EQ (ringPixel (image, 0.35f), accent) << "between the value and the centre";
    EXPECT_NE (ringPixel (image, 0.1f), accent) << "below the value";
    EXPECT_NE (ringPixel (image, 0.65f), accent) << "above the centre";

    // At the centre the filled span is empty. The probes at 0.49 and 0.51 sit about one pixel from
    // the centre, so even a thin leftover sliver would show.
    slider.setValue (0.5, juce::dontSendNotification);
    image = slider.createComponentSnapshot (slider.getLocalBounds(), false);
    for (const auto p : {0.1f, 0.3f, 0.49f, 0.51f, 0.7f, 0.9f})
        EXPECT_NE (ringPixel (image, p), accent) << p;
    slider.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, SliderTextBoxIsCentredOnTheKnob)
{
    LookAndFeel look;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&look);
    slider.setBounds (0, 0, 80, 60);
    const auto layout = look.getSliderLayout (slider);
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (0, 0, 80, 60));
    // The box is centred both ways: (80 - 32) / 2 = 24 from the left and (60 - 20) / 2 = 20 from
    // the top. It overlaps the knob, which keeps the full bounds despite `TextBoxBelow`.
    EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> ((80 - 32) / 2, 20, 32, 20));
    slider.setBounds (0, 0, 20, 20);
    EXPECT_EQ (look.getSliderLayout (slider).textBoxBounds.getWidth(), 0) << "never negative";
    slider.setLookAndFeel (nullptr);
}
