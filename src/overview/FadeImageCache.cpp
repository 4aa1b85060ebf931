/*
 * Draws a component into an image kept at physical pixel size, then blends that image into the
 * target at the component's alpha. validArea records, in component coordinates, which parts of the
 * image are up to date; invalidation cuts areas out of it, and the next paint redraws those alone.
 */
#include "overview/FadeImageCache.h"

namespace korvel
{

FadeImageCache::FadeImageCache (juce::Component& c)
    : owner (c)
{
}

void FadeImageCache::attachTo (juce::Component& component)
{
    component.setCachedComponentImage (nullptr);
    component.setCachedComponentImage (new FadeImageCache (component));
}

void FadeImageCache::repaintFaded (juce::Component& component)
{
    // Repainting the parent's area leaves this component's validArea as it is, so the picture is
    // reused.
    if (auto* parent = component.getParentComponent (); parent != nullptr && component.isVisible ())
        parent->repaint (component.getBoundsInParent ());
}

void FadeImageCache::paint (juce::Graphics& g)
{
    const auto alpha = owner.getAlpha ();
    if (alpha <= 0.0f)
        return;

    const auto scale = g.getInternalContext ().getPhysicalPixelScaleFactor ();
    const auto bounds = owner.getLocalBounds ();
    // At a scale of 2, a 100 by 30 component gets a 200 by 60 image.
    const auto imageBounds = bounds * scale;
    if (imageBounds.isEmpty ())
        return;

    if (image.isNull () || image.getBounds () != imageBounds)
    {
        image = juce::Image (juce::Image::ARGB, imageBounds.getWidth (), imageBounds.getHeight (), true);
        validArea.clear ();
    }

    if (!validArea.containsRectangle (bounds))
    {
        juce::Graphics imageGraphics (image);
        auto& context = imageGraphics.getInternalContext ();
        context.addTransform (juce::AffineTransform::scale (scale));
        // Valid parts are clipped out, so the clear and the redraw below touch stale parts only.
        for (const auto& valid : validArea)
            context.excludeClipRectangle (valid);
        context.setFill (juce::Colours::transparentBlack);
        context.fillRect (bounds, true);
        context.setFill (juce::Colours::black);
        // The alpha level is ignored here because it is applied once, when the image is drawn
        // below.
        owner.paintEntireComponent (imageGraphics, true);
        validArea = bounds;
    }

    g.setColour (juce::Colours::black.withAlpha (alpha));
    g.drawImageTransformed (image,
                            juce::AffineTransform::scale ((float)bounds.getWidth () / (float)imageBounds.getWidth (),
                                                          (float)bounds.getHeight () / (float)imageBounds.getHeight ()),
                            false);
}

bool FadeImageCache::invalidateAll ()
{
    validArea.clear ();
    return true;
}

bool FadeImageCache::invalidate (const juce::Rectangle<int>& area)
{
    validArea.subtract (area);
    return true;
}

void FadeImageCache::releaseResources ()
{
    image = {};
    validArea.clear ();
}

} // namespace korvel
