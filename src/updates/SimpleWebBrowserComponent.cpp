#include "updates/SimpleWebBrowserComponent.h"

namespace korvel
{

std::function<void (const juce::URL&)> SimpleWebBrowserComponent::openInSystemBrowser =
    [] (const juce::URL& url) { url.launchInDefaultBrowser(); };

SimpleWebBrowserComponent::SimpleWebBrowserComponent (const juce::String& page, const juce::StringArray& whitelist)
    : allowed (whitelist)
{
    allowed.add ("about:blank");
    allowed.add (page);
#if ! JUCE_WEB_BROWSER
    link.setButtonText (page);
    link.onClick = [page] { openInSystemBrowser (juce::URL (page)); };
    addAndMakeVisible (link);
#endif
}

bool SimpleWebBrowserComponent::isAllowed (const juce::String& url) const
{
    for (const auto& pattern : allowed)
        if (url.matchesWildcard (pattern, false))
            return true;
    return false;
}

bool SimpleWebBrowserComponent::navigate (const juce::String& url)
{
    if (isAllowed (url))
        return true;
    openInSystemBrowser (juce::URL (url));
    return false;
}

} // namespace korvel
