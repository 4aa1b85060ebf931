#pragma once

#include "common/Object.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace korvel
{

#if JUCE_WEB_BROWSER
using WebViewBase = juce::WebBrowserComponent;
#else
/** Without the framework's web view the page is offered as a link to the system's browser. */
using WebViewBase = juce::Component;
#endif

/** The dialogs' web view: it loads only pages whose address matches an allowed pattern
    (wildcards, case-sensitive); any other address goes to the system's browser. */
class SimpleWebBrowserComponent : public WebViewBase, public Object
{
public:
    SimpleWebBrowserComponent (const juce::String& page, const juce::StringArray& whitelist);

    juce::String getClassName() const override { return "SimpleWebBrowserComponent"; }

    /** True when the address may load here. */
    bool isAllowed (const juce::String& url) const;
    const juce::StringArray& getAllowedPatterns() const noexcept { return allowed; }

    /** Opens an address outside the dialog; replaceable so that tests can watch it. */
    static std::function<void (const juce::URL&)> openInSystemBrowser;

    /** Decides one navigation: true lets it load here, false hands it to the system browser. */
    bool navigate (const juce::String& url);

#if JUCE_WEB_BROWSER
    bool pageAboutToLoad (const juce::String& url) override { return navigate (url); }
#else
    void resized() override { link.setBounds (getLocalBounds()); }
#endif

private:
    juce::StringArray allowed;
#if ! JUCE_WEB_BROWSER
    juce::HyperlinkButton link;
#endif
};

} // namespace korvel
