/*
 * Sets the default colours and draws knobs, buttons, combo boxes, menu headers and text editors
 * with them. Knob drawing and the public track outline share one geometry helper, so both follow
 * the same ring, while the slider layout places the value box inside the disc by matching
 * arithmetic. Buttons and combo boxes share the rounded outline and the vertical gradient. Colours
 * set in the constructor are defaults: the drawing code mostly asks the component itself, so a
 * colour set there wins.
 */
#include "editor/LookAndFeel.h"
#include "editor/Label.h"
#include "editor/Palette.h"

namespace korvel
{

namespace
{
struct KnobGeometry
{
    juce::Point<float> centre;
    float outer = 0.0f, inner = 0.0f;
};

// Fits the largest circle into the bounds with a one pixel margin, centred, and makes the ring 9
// pixels thick. Bounds of 60 by 50 at the origin give diameter 48, outer radius 24, inner radius
// 15 and centre (30, 25). At a diameter of 18 or less the inner radius is 0 and the ring becomes a
// full pie.
KnobGeometry knobGeometry (juce::Rectangle<float> b)
{
    const auto diameter = juce::jmin (b.getWidth(), b.getHeight()) - 2.0f;
    KnobGeometry k;
    k.outer = juce::jmax (0.0f, diameter) / 2.0f;
    k.inner = juce::jmax (0.0f, diameter - 18.0f) / 2.0f;
    k.centre = {b.getX() + (b.getWidth() - diameter) / 2.0f + diameter / 2.0f,
                b.getY() + (b.getHeight() - diameter) / 2.0f + diameter / 2.0f};
    return k;
}

juce::Path ring (const KnobGeometry& k, float from, float to)
{
    juce::Path p;
    // An empty path for a knob without size also keeps the division by the outer radius below from
    // dividing by zero.
    if (k.outer <= 0.0f)
        return p;
    p.addPieSegment (k.centre.x - k.outer, k.centre.y - k.outer, 2.0f * k.outer, 2.0f * k.outer, from, to,
                     k.inner / k.outer);
    return p;
}

// The gradient starts at y = 0 of the component and ends 20 pixels below the given height, so the
// shape never reaches the fully lightened colour. A shape 20 high gets halfway there at its bottom
// edge.
void fillVerticalGradient (juce::Graphics& g, const juce::Path& shape, juce::Colour top, float height)
{
    g.setGradientFill (juce::ColourGradient::vertical (top, 0.0f, Palette::lightened (top), height + 20.0f));
    g.fillPath (shape);
}
} // namespace

LookAndFeel::LookAndFeel()
{
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff333333));
    setColour (darkFillColourId, juce::Colour (0xff333333));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xffd9d9d9));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xffd9d9d9));
    // The outline colour read here is not set in this constructor, so it comes from the base
    // class, which has already been constructed.
    setColour (juce::ComboBox::arrowColourId, findColour (juce::ComboBox::outlineColourId));
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xffe1e1e1));
    // Derived from the window background, which must therefore be set before this call.
    setColour (juce::Slider::textBoxBackgroundColourId,
               Palette::lightened (findColour (juce::ResizableWindow::backgroundColourId)));
    setColour (juce::Slider::textBoxTextColourId, Palette::sliderTextColour);
    setColour (juce::TextEditor::focusedOutlineColourId, Palette::sliderTextColour.withAlpha ((juce::uint8)0x4c));
    setColour (juce::TextEditor::outlineColourId, Palette::sliderTextColour.withAlpha ((juce::uint8)0x4c));
    setColour (learnOverlayColourId, juce::Colour (0xff40e0d0));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xff808080));
    setColour (viewerGreyColourId, juce::Colour (0xff4c4c4c));
    setColour (viewerAccentColourId, Palette::accentColour);
    setColour (alertBackgroundColourId, Palette::highlightColour);
    setColour (alertTextColourId, juce::Colour (0xffffffff));
    setColour (juce::ListBox::outlineColourId, findColour (juce::ComboBox::outlineColourId));

    // The framework's base look writes light text for dark windows; on this light
    // background and the light buttons and boxes, text is dark.
    const juce::Colour darkText (0xff000000);
    setColour (juce::Label::textColourId, darkText);
    setColour (juce::ComboBox::textColourId, darkText);
    setColour (juce::TextButton::textColourOffId, darkText);
    setColour (juce::ToggleButton::textColourId, darkText);
}

// Angles are in radians, clockwise from the top. The path is empty when the shorter side is 2
// pixels or less.
juce::Path LookAndFeel::rotaryTrack (juce::Rectangle<float> bounds, float startAngle, float endAngle)
{
    return ring (knobGeometry (bounds), startAngle, endAngle);
}

juce::Path LookAndFeel::connectedRoundedRectangle (juce::Rectangle<float> r, float cornerSize, int connected)
{
    const bool left = (connected & juce::Button::ConnectedOnLeft) != 0;
    const bool right = (connected & juce::Button::ConnectedOnRight) != 0;
    const bool top = (connected & juce::Button::ConnectedOnTop) != 0;
    const bool bottom = (connected & juce::Button::ConnectedOnBottom) != 0;
    juce::Path p;
    // A corner is rounded only when both edges that meet there are free. With just the left edge
    // connected, both left corners are square and both right ones round.
    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), cornerSize, cornerSize, !(left || top),
                           !(right || top), !(left || bottom), !(right || bottom));
    return p;
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float p, float a0, float a1,
                                    juce::Slider& slider)
{
    const juce::Rectangle<float> bounds ((float)x, (float)y, (float)width, (float)height);
    const auto k = knobGeometry (bounds);

    auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    // The unfilled track keeps the hue and saturation of the fill at a low brightness, so
    // recolouring a knob needs only its fill colour.
    auto track = juce::Colour (fill.getHue(), fill.getSaturation(), 0.2f, fill.getAlpha());
    const bool enabled =
        slider.isEnabled() && (slider.getParentComponent() == nullptr || slider.getParentComponent()->isEnabled());
    if (!enabled)
    {
        fill = Palette::darkened (fill.withSaturation (0.0f));
        track = track.withSaturation (0.0f).brighter (0.2f);
    }

    const auto trackPath = ring (k, a0, a1);
    g.setColour (track);
    g.fillPath (trackPath);

    // The filled arc runs between this proportion and the slider position. It stays 0, the start
    // of the track, unless the slider has a BipolarPoint property. On a linear range from -1 to 1
    // with the point at 0 it is 0.5, so a position of 0.25 fills from 0.25 to 0.5; at the point
    // itself nothing is filled.
    float bipolar = 0.0f;
    if (slider.getProperties().contains ("BipolarPoint"))
        bipolar = (float)slider.valueToProportionOfLength ((double)slider.getProperties()["BipolarPoint"]);
    const auto from = juce::jmin (p, bipolar), to = juce::jmax (p, bipolar);
    if (to > from)
    {
        g.setColour (fill);
        g.fillPath (ring (k, a0 + (a1 - a0) * from, a0 + (a1 - a0) * to));
    }

    const juce::Colour grey (0xffb3b3b3);
    // Knobs whose shorter side is 20 pixels or less have no room for the disc and its pointer, so
    // both are left out.
    if (k.inner > 0.0f)
    {
        const auto disc = juce::Rectangle<float> (2.0f * k.inner, 2.0f * k.inner).withCentre (k.centre);
        const auto top = slider.findColour (juce::TextButton::buttonColourId);
        g.setGradientFill (
            juce::ColourGradient::vertical (top, disc.getY(), Palette::lightened (top), disc.getBottom()));
        g.fillEllipse (disc);
        g.setColour (grey);
        g.drawEllipse (disc, 1.0f);

        // Slider angles start at the top, cosine and sine at the right, hence the quarter turn.
        // Angle 0 gives the direction (0, -1), which is up on screen.
        const auto angle = a0 + (a1 - a0) * p - juce::MathConstants<float>::halfPi;
        const auto direction = juce::Point<float> (std::cos (angle), std::sin (angle));
        // The pointer covers the outer 5 pixels of the disc; the clamp stops it at the centre on
        // smaller discs.
        g.drawLine ({k.centre + direction * juce::jmax (0.0f, k.inner - 5.0f), k.centre + direction * k.inner}, 1.0f);
    }

    g.setColour (juce::Colour (0xff7f7f7f));
    g.setFont (12.0f);
    g.drawText (slider.getTextFromValue (slider.getValue()), bounds, juce::Justification::centred, true);

    g.setColour (juce::Colour (0xff333333));
    // Stroked last so that the outline lies over both the track and the filled arc.
    g.strokePath (trackPath, juce::PathStrokeType (enabled && slider.isMouseOverOrDragging() ? 1.0f : 0.7f));
}

juce::Slider::SliderLayout LookAndFeel::getSliderLayout (juce::Slider& slider)
{
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = slider.getLocalBounds();
    if (slider.getTextBoxPosition() != juce::Slider::NoTextBox)
    {
        const auto w = slider.getWidth(), h = slider.getHeight();
        // The shorter side less 20 is the diameter of the disc drawn by drawRotarySlider, and 8
        // more leaves 4 pixels on either side. A 60 by 50 slider gets a box 22 wide at (19, 15);
        // the outer clamps keep the width from going negative on tiny sliders.
        const auto boxWidth = juce::jmax (0, juce::jmax (0, juce::jmin (w, h) - 20) - 8);
        layout.textBoxBounds = {(w - boxWidth) / 2, (h - 20) / 2, boxWidth, 20};
    }
    return layout;
}

void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                        bool highlighted, bool down)
{
    const auto& props = button.getProperties();
    // A button can override the look's corner radius through its CornerRadius property.
    const auto radius = props.contains ("CornerRadius") ? (float)props["CornerRadius"] : (float)cornerRadius();
    // The half pixel inset keeps the stroked outline inside the button, where it would otherwise
    // be cut in half at the edges.
    const auto shape =
        connectedRoundedRectangle ({0.5f, 0.5f, (float)button.getWidth() - 1.0f, (float)button.getHeight() - 1.0f},
                                   radius, button.getConnectedEdgeFlags());

    auto base = backgroundColour;
    if (!button.isEnabled())
        base = base.withAlpha ((juce::uint8)153);
    if (down)
        base = Palette::darkened (base);
    fillVerticalGradient (g, shape, base, (float)button.getHeight());

    g.setColour (button.findColour (outlineColourId));
    g.strokePath (shape, juce::PathStrokeType (highlighted && button.isEnabled() ? 1.0f : 0.7f));
}

void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int bx, int by, int bw,
                                int bh, juce::ComboBox& box)
{
    const auto shape =
        connectedRoundedRectangle ({0.5f, 0.5f, (float)width - 1.0f, (float)height - 1.0f}, (float)cornerRadius(), 0);
    auto base = box.findColour (juce::ComboBox::backgroundColourId);
    if (!box.isEnabled())
        base = base.withAlpha ((juce::uint8)153);
    if (isButtonDown)
        base = Palette::darkened (base);
    fillVerticalGradient (g, shape, base, (float)height);

    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.strokePath (shape, juce::PathStrokeType (box.isEnabled() && box.isMouseOver (true) ? 1.0f : 0.7f));

    const auto x = (float)bx, y = (float)by, w = (float)bw, h = (float)bh;
    juce::Path arrows;
    // Two triangles point up and down, placed by proportion of the button area. In a 20 by 20 area
    // at the origin the upper tip is at (10, 5) with its base at y = 9, and the lower tip at (10,
    // 15) with its base at y = 11.
    arrows.addTriangle (x + 0.5f * w, y + 0.25f * h, x + 0.7f * w, y + 0.45f * h, x + 0.3f * w, y + 0.45f * h);
    arrows.addTriangle (x + 0.5f * w, y + 0.75f * h, x + 0.7f * w, y + 0.55f * h, x + 0.3f * w, y + 0.55f * h);
    auto arrowColour = box.findColour (juce::ComboBox::arrowColourId);
    if (!box.isEnabled())
        arrowColour = arrowColour.withMultipliedAlpha (0.3f);
    g.setColour (arrowColour);
    g.fillPath (arrows);
}

void LookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                              const juce::String& sectionName)
{
    g.setFont (getPopupMenuFont().boldened());
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    // The text sits on the bottom of the upper 80 percent of the row, so a header 20 high keeps 4
    // pixels free below it.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int)((float)area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
    g.setColour (juce::Colour (0xffd3d3d3));
    g.fillRect ((float)area.getX() + 1.0f, (float)area.getY(), (float)area.getWidth() - 2.0f, 1.0f);
}

juce::Font LookAndFeel::getLabelFont (juce::Label& label)
{
    // Only this program's own label type can opt out of the small font; a plain framework label
    // gets it whatever font was set on it.
    if (auto* own = dynamic_cast<Label*> (&label))
        return own->usesLookAndFeelFont() ? getSmallFont() : label.getFont();
    return getSmallFont();
}

void LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    g.fillAll (editor.findColour (juce::TextEditor::backgroundColourId));
}

void LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Passing true counts focus held by a child component as focus of the editor.
    const auto id =
        editor.hasKeyboardFocus (true) ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId;
    g.setColour (editor.findColour (id));
    g.drawRect (0, 0, width, height, 1);
}

} // namespace korvel
