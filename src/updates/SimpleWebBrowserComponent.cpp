#include "updates/SimpleWebBrowserComponent.h"

#include <dlfcn.h>

namespace korvel
{

#if JUCE_WEB_BROWSER
/** The framework's browser, asking its owner before every page it loads. */
class SimpleWebBrowserComponent::Browser : public juce::WebBrowserComponent
{
public:
    explicit Browser (SimpleWebBrowserComponent& o) : owner (o) {}

    bool pageAboutToLoad (const juce::String& url) override { return owner.navigate (url); }
    void pageFinishedLoading (const juce::String& url) override { owner.pageFinished (url); }
    void newWindowAttemptingToLoad (const juce::String& url) override
    {
        // No second window: an allowed page replaces this one, any other goes to the browser.
        if (owner.navigate (url))
            goToURL (url);
    }

private:
    SimpleWebBrowserComponent& owner;
};

namespace
{
/** The framework's browser runs in a child process that needs an X display to show in, and
    opens these libraries by name; without them it would stay an empty rectangle. */
bool canShowBrowser()
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return false;
    // Looked for once and kept open: these libraries do not survive being unloaded.
    static const bool found = dlopen ("libwebkit2gtk-4.0.so", RTLD_LAZY | RTLD_LOCAL) != nullptr
                              && dlopen ("libgtk-3.so", RTLD_LAZY | RTLD_LOCAL) != nullptr;
    return found;
}
} // namespace
#endif

std::function<void (const juce::URL&)> SimpleWebBrowserComponent::openInSystemBrowser =
    [] (const juce::URL& url) { url.launchInDefaultBrowser(); };

SimpleWebBrowserComponent::SimpleWebBrowserComponent (const juce::String& page, const juce::StringArray& whitelist)
    : allowed (whitelist)
{
    allowed.add ("about:blank");
    allowed.add (page);
#if JUCE_WEB_BROWSER
    if (canShowBrowser())
    {
        browser = std::make_unique<Browser> (*this);
        addAndMakeVisible (*browser);
        return;
    }
#endif
    link.setButtonText (page);
    link.onClick = [page] { openInSystemBrowser (juce::URL (page)); };
    addAndMakeVisible (link);
}

SimpleWebBrowserComponent::~SimpleWebBrowserComponent() = default;

void SimpleWebBrowserComponent::goToURL (const juce::String& url, const juce::StringArray& headers)
{
#if JUCE_WEB_BROWSER
    if (auto* b = dynamic_cast<Browser*> (browser.get()))
        b->goToURL (url, &headers);
#else
    juce::ignoreUnused (url, headers);
#endif
}

void SimpleWebBrowserComponent::resized()
{
    if (browser != nullptr)
        browser->setBounds (getLocalBounds());
    link.setBounds (getLocalBounds());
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
