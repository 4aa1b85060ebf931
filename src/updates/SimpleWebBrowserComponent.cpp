#include "updates/SimpleWebBrowserComponent.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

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
/** The framework's browser runs in a child process that needs an open X display to show in, and
    opens these libraries by name; without them it would stay an empty rectangle. */
bool canShowBrowser()
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return false;
    // Looked for once and kept open: these libraries do not survive being unloaded.
    static const bool found = dlopen ("libwebkit2gtk-4.0.so", RTLD_LAZY | RTLD_LOCAL) != nullptr
                              && dlopen ("libgtk-3.so", RTLD_LAZY | RTLD_LOCAL) != nullptr;
    return found;
}

/** The framework starts the browser in a forked copy of this process (in a plug-in, a copy of
    the host) that ends with exit(), which would run every static destructor of the copy: the
    framework's leak reports, settings written back, a host's own clean-up. While this guard
    lives, a copy forked by its thread ends without them, with the status it exits with. */
class BrowserForkGuard
{
public:
    BrowserForkGuard()
    {
        static const bool registered = pthread_atfork (nullptr, nullptr, childAfterFork) == 0;
        juce::ignoreUnused (registered);
        forkingThread = pthread_self();
        active.store (true);
    }
    ~BrowserForkGuard() { active.store (false); }

private:
    static void childAfterFork()
    {
        // Only the forking thread lives on in the copy.
        if (active.load() && pthread_equal (pthread_self(), forkingThread))
            on_exit ([] (int status, void*) { _exit (status); }, nullptr);
    }

    static inline std::atomic<bool> active { false };
    static inline pthread_t forkingThread {};
};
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
        const BrowserForkGuard guard;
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
