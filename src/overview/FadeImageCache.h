#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** Keeps the picture of a component that fades in and out, so that a step of a fade only
    blends the kept picture again instead of drawing the component anew. A fully
    transparent component is not drawn at all.

    A component's alpha change normally repaints the component, which would drop the
    picture: its owner overrides `alphaChanged()` with `FadeImageCache::repaintFaded`. */
class FadeImageCache : public juce::CachedComponentImage
{
public:
    explicit FadeImageCache (juce::Component& owner);

    /** Gives the component a cache of this kind (replacing any other). */
    static void attachTo (juce::Component& component);
    /** For the owner's alphaChanged(): repaints where it lies without dropping its picture. */
    static void repaintFaded (juce::Component& component);

    void paint (juce::Graphics&) override;
    bool invalidateAll () override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources () override;

private:
    juce::Component& owner;
    juce::Image image;
    juce::RectangleList<int> validArea;
};

} // namespace korvel
