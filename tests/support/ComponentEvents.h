#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel::test
{

/** A mouse event on a component as the framework would deliver it, at a position in the
    component's own coordinates. */
inline juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> position,
                                      juce::ModifierKeys modifiers = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             now, position, now, clicks, false);
}

/** A mouse event during or at the end of a drag that started at `downPosition`. */
inline juce::MouseEvent dragEventOn (juce::Component& component, juce::Point<float> position,
                                     juce::Point<float> downPosition, juce::ModifierKeys modifiers = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             now, downPosition, now, 1, position != downPosition);
}

/** Mouse-down then mouse-up at the same place, with the left button held in between. */
inline void clickOn (juce::Component& component, juce::Point<float> position, juce::ModifierKeys extra = {})
{
    const auto down = extra.withFlags (juce::ModifierKeys::leftButtonModifier);
    component.mouseDown (mouseEventOn (component, position, down));
    component.mouseUp (mouseEventOn (component, position, extra));
}

/** Collects the areas a component and its children ask to repaint, in the component's
    coordinates: the framework hands them to the component's cached image. Works without a
    display, where nothing is painted. */
struct RepaintRecorder : juce::CachedComponentImage
{
    juce::RectangleList<int> areas;
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return false; }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false;
    }
    void releaseResources() override {}
};

/** The colour of one pixel of a component as it paints itself. */
inline juce::Colour pixelOf (const juce::Image& snapshot, int x, int y) { return snapshot.getPixelAt (x, y); }

} // namespace korvel::test
