/*
 * Drives a real web view through a chain of three pages on a local server and checks which were
 * fetched and which link was handed to the system browser. Each page's script triggers the next
 * navigation after 200 ms, so the test only pumps the message loop until the replaced browser hook
 * records a URL. The server's request log and the hook's list are then compared.
 */
#include "support/MessageLoop.h"
#include "updates/LocalUpdateServer.h"
#include "updates/SimpleWebBrowserComponent.h"

#include <gtest/gtest.h>

namespace korvel
{
namespace
{

#if JUCE_WEB_BROWSER
// The real web view needs a display: tests/updates/web_view.sh runs this on a virtual one.
TEST (UpdateWebView, LoadsAnAllowedPageAndSendsALinkOutsideToTheSystemBrowser)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";

    test::LocalUpdateServer server;
    ASSERT_TRUE (server.isRunning());
    // The page follows a link of its own once loaded: to another allowed page, then to one
    // outside the list.
    const auto page = server.address() + "/notes/1.0.10";
    const auto inside = server.address() + "/help/pads";
    const auto outside = server.address() + "/elsewhere";
    // Routes are set after the server is running because the page bodies embed its address.
    server.setRoutes (test::route (
        {{"/notes/1.0.10", test::route ({{"body", "<html><body><a id='l' href='" + inside + "'>help</a><script>"
                                                  "setTimeout(function(){document.getElementById('l').click();},200);"
                                                  "</script></body></html>"}})},
         {"/help/pads", test::route ({{"body", "<html><body><script>setTimeout(function(){location.href='" + outside
                                                  + "';},200);</script></body></html>"}})},
         {"/elsewhere", test::route ({{"body", "<html></html>"}})}}));

    juce::StringArray opened;
    const auto previous = SimpleWebBrowserComponent::openInSystemBrowser;
    // Stands in for the real launch, so the test can read the URL and no external browser opens.
    SimpleWebBrowserComponent::openInSystemBrowser = [&opened] (const juce::URL& url) { opened.add (url.toString (true)); };

    juce::StringArray finished;
    Object observer;
    {
        // The pattern covers /help/pads but not /notes/1.0.10, which is expected to load as the
        // view's own page.
        SimpleWebBrowserComponent view (page, {server.address() + "/help/*"});
        view.pageFinished.connect (&observer, [&finished] (juce::String url) { finished.add (url); });
        view.setSize (400, 300);
        view.addToDesktop (0);
        view.setVisible (true);
        ASSERT_TRUE (view.hasBrowser());
        view.goToURL (page, juce::StringArray ("Accept: text/html"));

        EXPECT_TRUE (test::runMessageLoopUntil ([&opened] { return ! opened.isEmpty(); }, 60000));
        // Keeps the loop turning after the hand-over, so a wrongly allowed load of /elsewhere or a
        // second hand-over would show up in the checks below.
        test::runMessageLoopFor (500);
    }
    SimpleWebBrowserComponent::openInSystemBrowser = previous;

    const auto requests = server.requests();
    EXPECT_TRUE (requests.contains ("/notes/1.0.10")) << requests.joinIntoString (", ");
    EXPECT_TRUE (requests.contains ("/help/pads")) << requests.joinIntoString (", ");
    EXPECT_FALSE (requests.contains ("/elsewhere")) << requests.joinIntoString (", ");
    // Whole-list equality also fails if the link is handed over twice.
    EXPECT_EQ (opened, juce::StringArray (outside));
    EXPECT_TRUE (finished.contains (page)) << finished.joinIntoString (", ");
}
#endif

} // namespace
} // namespace korvel
