#pragma once

#include "common/Object.h"
#include "common/Signal.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>

namespace korvel
{

/** The dialogs' web view: it loads only pages whose address matches an allowed pattern
    (wildcards, case-sensitive); any other address goes to the system's browser. The page
    is shown by the framework's browser component where there is a display for it, and
    otherwise offered as a link to the system's browser. */
class SimpleWebBrowserComponent : public juce::Component, public Object
{
public:
    SimpleWebBrowserComponent (const juce::String& page, const juce::StringArray& whitelist);
    ~SimpleWebBrowserComponent() override;

    juce::String getClassName() const override { return "SimpleWebBrowserComponent"; }

    /** True when the address may load here. */
    bool isAllowed (const juce::String& url) const;
    const juce::StringArray& getAllowedPatterns() const noexcept { return allowed; }

    /** Opens an address outside the dialog; replaceable so that tests can watch it. */
    static std::function<void (const juce::URL&)> openInSystemBrowser;

    /** Decides one navigation: true lets it load here, false hands it to the system browser. */
    bool navigate (const juce::String& url);

    /** Loads a page with extra request headers (nothing happens without a browser). */
    void goToURL (const juce::String& url, const juce::StringArray& headers = {});

    /** False where the page is only offered as a link. */
    bool hasBrowser() const noexcept { return browser != nullptr; }

    /** Emitted when a page has finished loading in the view. */
    Signal<juce::String> pageFinished;

    void resized() override;

private:
    class Browser;

    juce::StringArray allowed;
    std::unique_ptr<juce::Component> browser;
    juce::HyperlinkButton link;
};

} // namespace korvel
