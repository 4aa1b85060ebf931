/*
 * Loads embedded icons by name and caches them in two maps, one of parsed drawables and one of
 * rendered images. Both public getters go through find(), which parses an icon on first use.
 */
#include "editor/IconLoader.h"

#include "KorvelIcons.h"

namespace korvel
{

namespace
{
// Resource names hold an underscore for the dot: "Mute.svg" is looked up as "Mute_svg".
juce::String resourceName (const juce::String& name) { return name.replaceCharacter ('.', '_'); }
} // namespace

bool IconLoader::hasIcon (const juce::String& name)
{
    int size = 0;
    return KorvelIcons::getNamedResource (resourceName (name).toRawUTF8(), size) != nullptr && size > 0;
}

const juce::Drawable* IconLoader::find (const juce::String& name)
{
    if (const auto found = drawables.find (name); found != drawables.end())
        return found->second.get();

    int size = 0;
    std::unique_ptr<juce::Drawable> drawable;
    if (const auto* data = KorvelIcons::getNamedResource (resourceName (name).toRawUTF8(), size); data != nullptr)
        drawable = juce::Drawable::createFromImageData (data, (size_t)size);

    // Failures aren't cached, so each further request tries again and logs again.
    if (drawable == nullptr)
    {
        juce::Logger::writeToLog ("IconLoader: Could not load image " + name);
        return nullptr;
    }
    return (drawables[name] = std::move (drawable)).get();
}

std::unique_ptr<juce::Drawable> IconLoader::getDrawable (const juce::String& name)
{
    const auto* drawable = find (name);
    return drawable != nullptr ? drawable->createCopy() : nullptr;
}

juce::Image IconLoader::getImage (const juce::String& name)
{
    if (const auto found = images.find (name); found != images.end())
        return found->second;

    const auto* drawable = find (name);
    if (drawable == nullptr)
        return {};

    // The image reaches from the origin to the right and bottom edges, so bounds from 2 to 16 give
    // 16 pixels and keep the offset.
    const auto bounds = drawable->getDrawableBounds().getSmallestIntegerContainer();
    juce::Image image (juce::Image::ARGB, juce::jmax (1, bounds.getRight()), juce::jmax (1, bounds.getBottom()), true);
    {
        juce::Graphics g (image);
        drawable->draw (g, 1.0f);
    }
    // JUCE images share their pixels, so drawing into the returned image would change the cached
    // one.
    return images[name] = image;
}

} // namespace korvel
