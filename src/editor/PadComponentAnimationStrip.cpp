/*
 * Turns the time since a trigger into a frame number and draws that frame from a cached strip of
 * frames laid side by side, which drawFrame builds through render on first use and whenever the
 * scale differs.
 */
#include "editor/PadComponentAnimationStrip.h"
#include "editor/Palette.h"

namespace korvel
{

int PadComponentAnimationStrip::frameFor (double milliseconds)
{
    // At 0 ms this gives 10, which the clamp lowers to 9; 175 ms gives 5, and times past 350 ms go
    // negative and end at 0.
    const auto frame = juce::roundToInt (10.0 * (1.0 - milliseconds / 350.0));
    return juce::jlimit (0, numFrames - 1, frame);
}

void PadComponentAnimationStrip::render (float scale)
{
    const auto w = juce::jmax (1, juce::roundToInt ((float)frameWidth * scale));
    const auto h = juce::jmax (1, juce::roundToInt ((float)frameHeight * scale));
    image = juce::Image (juce::Image::ARGB, w * numFrames, h, true);
    juce::Graphics g (image);
    for (int frame = 0; frame < numFrames; ++frame)
    {
        const auto area = juce::Rectangle<float> ((float)(frame * w), 0.0f, (float)w, (float)h);
        const auto strength = (float)(frame + 1) / (float)numFrames;
        // The gradient is radial with its radius running from centre to corner, so the glow
        // reaches zero alpha exactly at the corners.
        juce::ColourGradient glow (Palette::accentColour.withAlpha (strength), area.getCentre (),
                                   Palette::accentColour.withAlpha (0.0f), area.getTopLeft (), true);
        g.setGradientFill (glow);
        g.fillRect (area);
    }
    renderedScale = scale;
}

void PadComponentAnimationStrip::drawFrame (juce::Graphics& g, int frame, juce::Rectangle<float> area, float scale)
{
    if (scale != renderedScale || image.isNull ())
        render (scale);
    const auto w = image.getWidth () / numFrames;
    frame = juce::jlimit (0, numFrames - 1, frame);
    const auto target = area.toNearestInt ();
    g.drawImage (image, target.getX (), target.getY (), target.getWidth (), target.getHeight (), frame * w, 0, w,
                 image.getHeight ());
}

} // namespace korvel
