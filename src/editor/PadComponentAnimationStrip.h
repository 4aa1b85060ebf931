#pragma once

#include "common/Object.h"
#include "common/SharedSingleton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** The frames of a pad's activity glow, rendered once per display scale and shared by
    every pad of the process. Frame 9 is the brightest, frame 0 the faintest. */
class PadComponentAnimationStrip : public Object
{
public:
    using Handle = SharedSingleton<PadComponentAnimationStrip>;
    static constexpr int numFrames = 10;
    static constexpr int frameWidth = 57;
    static constexpr int frameHeight = 64;

    juce::String getClassName () const override { return "PadComponentAnimationStrip"; }

    /** The frame for `milliseconds` since the last trigger: min(9, round(10 (1 - t/350))). */
    static int frameFor (double milliseconds);

    /** Draws a frame stretched over the area, rendering the strip again when the scale changed. */
    void drawFrame (juce::Graphics&, int frame, juce::Rectangle<float> area, float scale);

    float getRenderedScale () const noexcept { return renderedScale; }

private:
    void render (float scale);

    juce::Image image;
    float renderedScale = 0.0f;
};

} // namespace korvel
