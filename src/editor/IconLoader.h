#pragma once

#include "common/Object.h"
#include "common/SharedSingleton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

namespace korvel
{

/** The embedded SVG icons, found by file name ("Mute.svg"). One cache serves the process;
    hold it through `IconLoader::Handle`. Message thread. */
class IconLoader : public Object
{
public:
    using Handle = SharedSingleton<IconLoader>;

    juce::String getClassName() const override { return "IconLoader"; }

    /** A new copy of the icon's drawable; null (and a log line) when there is no such icon. */
    std::unique_ptr<juce::Drawable> getDrawable (const juce::String& name);

    /** The icon rendered once at its own size and cached; an invalid image when missing. */
    juce::Image getImage (const juce::String& name);

    /** True when an icon of that name is embedded. */
    static bool hasIcon (const juce::String& name);

private:
    const juce::Drawable* find (const juce::String& name);

    std::map<juce::String, std::unique_ptr<juce::Drawable>> drawables;
    std::map<juce::String, juce::Image> images;
};

} // namespace korvel
