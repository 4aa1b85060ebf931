/*
 * Exercises the update dialog, the web view's address rules and the editor's choice of when to
 * show a notice. The download tests zip a small bundle, publish it on a loopback server and hand
 * its address to a viewer, which answers through its status label, its close request and a reveal
 * callback. Routes have to be set before the click, and the message loop has to run for clicks and
 * helper answers to arrive. The notice fixture parses a reply straight into the processor's query
 * object, and the test then asks the editor to show it.
 */
#include "common/PrivateTempFolder.h"
#include "editor/EditorFixture.h"
#include "editor/PopupMenu.h"
#include "support/ComponentEvents.h"
#include "support/MessageLoop.h"
#include "updates/FutureMessageDialog.h"
#include "updates/LocalUpdateServer.h"
#include "updates/UpdateMessageViewer.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <juce_cryptography/juce_cryptography.h>

namespace korvel
{
namespace
{

/** A click as the button delivers it, with the message loop run until it has arrived. */
void click (TextButton& button)
{
    // triggerClick only posts a message, so the button's handlers have not run when it returns.
    // The flag turns true on the message loop, and callers can check what the click did as soon as
    // this function returns.
    bool clicked = false;
    Object observer;
    button.clickedSignal.connect (&observer, [&clicked] { clicked = true; });
    button.triggerClick();
    EXPECT_TRUE (test::runMessageLoopUntil ([&clicked] { return clicked; }));
}

/** Dialogs are kept without windows: the tests have no display. */
struct WindowlessDialogs
{
    // The switch is one static for the whole program, and the destructor sets it to true whatever
    // it was before. Two of these must therefore not overlap: NoticeFixture already has one.
    WindowlessDialogs() { FutureMessageDialog::opensWindows = false; }
    ~WindowlessDialogs() { FutureMessageDialog::opensWindows = true; }
};

/** A viewer offering a file from the loopback server, saving into a folder of its own. */
class DownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning());
        payload = server.getFolder().getChildFile ("served/KorvelUpdate.zip");
        payload.getParentDirectory().createDirectory();
        juce::ZipFile::Builder builder;
        // One stored entry of six bytes, copied by the stream, which the builder then owns. The
        // folder name matters: the helper installs this as Korvel.lv2, and the install test looks
        // for the manifest there.
        builder.addEntry (new juce::MemoryInputStream ("bundle", 6, true), 0, "Korvel.lv2/manifest.ttl",
                          juce::Time::getCurrentTime());
        juce::FileOutputStream out (payload);
        builder.writeToStream (out, nullptr);
    }

    void serve (int status = 200)
    {
        server.setRoutes (test::route (
            {{"/files/KorvelUpdate.zip",
              test::route ({{"file", payload.getFullPathName()}, {"status", status}, {"sign", "none"}})}}));
    }

    // The file name, the fourth download field, stays empty, so the viewer takes KorvelUpdate.zip
    // from the address. Both callbacks write into this fixture: closes counts the requests to
    // close, and revealed keeps the last file shown.
    std::unique_ptr<UpdateMessageViewer> makeViewer (const juce::String& checksum, const juce::String& action)
    {
        UpdateMessageViewer::Options options;
        options.page = server.address() + "/notes.html";
        options.download = {server.address() + "/files/KorvelUpdate.zip", checksum, {}, {}, action};
        options.offeredVersion = 65546;
        options.downloadFolder = server.getFolder().getChildFile ("Downloads");
        options.reveal = [this] (const juce::File& f) { revealed = f; };
        auto viewer = std::make_unique<UpdateMessageViewer> (std::move (options));
        viewer->closeRequested.connect (&observer, [this] { ++closes; });
        return viewer;
    }

    /** Clicks "Download" and waits for the label to leave the given state. */
    void download (UpdateMessageViewer& viewer)
    {
        click (viewer.getDownloadButton());
        // Two ways out, because a finished reveal asks to be closed while a failure or an install
        // changes the label. Waiting for the label alone could run into the 20 s limit after a
        // success.
        EXPECT_TRUE (test::runMessageLoopUntil (
            [&] { return closes > 0 || viewer.getStatusLabel().getText() != "Downloading"; }, 20000));
    }

    // Hashes the payload with the viewer's own function, which gives lower-case hex; the failure
    // test turns it into capitals to get a sum that doesn't match.
    juce::String rightChecksum() const { return UpdateMessageViewer::sha256Of (payload); }

    test::LocalUpdateServer server;
    juce::File payload, revealed;
    Object observer;
    int closes = 0;
};

TEST (UpdateMessageViewer, ButtonsFollowWhatIsOffered)
{
    juce::PropertiesFile settings (juce::File::createTempFile (".settings"), juce::PropertiesFile::Options());
    UpdateMessageViewer::Options update;
    update.page = "https://example.org/notes";
    // An update sets an offered version and settings to remember a skip in. The announcement below
    // has neither, and gets a plain Close button and no skip button.
    update.offeredVersion = 65546;
    update.settings = &settings;
    update.download = {"https://example.org/k.zip", "ab", {}, {}, {}};
    UpdateMessageViewer viewer (update);
    EXPECT_EQ (viewer.getWidth(), UpdateMessageViewer::defaultWidth);
    EXPECT_EQ (viewer.getHeight(), UpdateMessageViewer::defaultHeight);
    EXPECT_EQ (viewer.getCloseButton().getButtonText(), "Remind me later");
    EXPECT_TRUE (viewer.getSkipButton().isVisible());
    EXPECT_TRUE (viewer.getDownloadButton().isVisible());
    test::saveArtefact (viewer.createComponentSnapshot (viewer.getLocalBounds()), "UpdateDialog");

    int closes = 0;
    Object observer;
    viewer.closeRequested.connect (&observer, [&closes] { ++closes; });
    click (viewer.getSkipButton());
    EXPECT_EQ (settings.getIntValue ("skipUpdateVersion"), 65546);
    EXPECT_EQ (closes, 1);

    UpdateMessageViewer::Options announcement;
    announcement.page = "https://example.org/news";
    announcement.download = {"https://example.org/k.zip", {}, {}, {}, {}};
    UpdateMessageViewer news (announcement);
    EXPECT_EQ (news.getCloseButton().getButtonText(), "Close");
    EXPECT_FALSE (news.getSkipButton().isVisible());
    EXPECT_FALSE (news.getDownloadButton().isVisible()); // no checksum to test it against
}

TEST_F (DownloadTest, ClosingDuringADownloadEndsIt)
{
    // The server sends its headers and then nothing for 30 s.
    server.setRoutes (test::route (
        {{"/files/KorvelUpdate.zip", test::route ({{"file", payload.getFullPathName()}, {"stall", 30}})}}));
    auto viewer = makeViewer (rightChecksum(), "reveal");
    click (viewer->getDownloadButton());
    EXPECT_EQ (viewer->getStatusLabel().getText(), "Downloading");
    EXPECT_EQ (viewer->getCloseButton().getButtonText(), "Cancel");
    EXPECT_FALSE (viewer->getSkipButton().isVisible());
    EXPECT_FALSE (viewer->getDownloadButton().isVisible());
    EXPECT_EQ (viewer->getHeight(), UpdateMessageViewer::downloadingHeight);
    EXPECT_EQ (viewer->getWebView(), nullptr);
    test::saveArtefact (viewer->createComponentSnapshot (viewer->getLocalBounds()), "UpdateDialogDownloading");

    // The message thread came back while the transfer waits on the server.
    ASSERT_TRUE (test::runMessageLoopUntil ([this] { return server.requests().size() == 1; }));
    // The request has reached the server by now, so the cancel below falls in the middle of a
    // transfer and not before its start.
    ASSERT_NE (viewer->getDownload(), nullptr);
    EXPECT_TRUE (viewer->getDownload()->isThreadRunning());

    click (viewer->getCloseButton());
    // The click asks the owner to close and leaves the viewer alive. Once the owner has destroyed
    // it, no partial file may be left.
    EXPECT_EQ (closes, 1);
    const auto partial = server.getFolder().getChildFile ("Downloads/KorvelUpdate.zip");
    viewer.reset();
    EXPECT_FALSE (partial.exists());
    // Gives callbacks still queued by the ended transfer time to arrive; none may reveal a file.
    test::runMessageLoopFor (100);
    EXPECT_EQ (revealed, juce::File());
}

TEST_F (DownloadTest, MatchingChecksumRevealsTheFile)
{
    serve();
    auto viewer = makeViewer (rightChecksum(), "reveal");
    download (*viewer);
    EXPECT_EQ (revealed, server.getFolder().getChildFile ("Downloads/KorvelUpdate.zip"));
    EXPECT_EQ (revealed.loadFileAsString(), payload.loadFileAsString());
    EXPECT_EQ (closes, 1);
}

TEST_F (DownloadTest, ExistingFileIsKeptAndTheDownloadTakesASiblingName)
{
    serve();
    const auto existing = server.getFolder().getChildFile ("Downloads/KorvelUpdate.zip");
    // create also makes the Downloads folder. The file is empty, so a size of 0 afterwards shows
    // that the download didn't write into it.
    existing.create();
    auto viewer = makeViewer (rightChecksum(), "");
    download (*viewer);
    EXPECT_TRUE (existing.existsAsFile());
    EXPECT_EQ (existing.getSize(), 0);
    EXPECT_NE (revealed, existing);
    EXPECT_EQ (revealed.getParentDirectory(), existing.getParentDirectory());
    EXPECT_EQ (revealed.getSize(), payload.getSize());
}

TEST_F (DownloadTest, FailuresAreShownAndAMismatchedFileDeleted)
{
    struct Case
    {
        const char* name;
        int status;
        bool rightSum;
        const char* text;
    };
    for (const auto& c : {Case{"checksum differs", 200, false, "Download checksums don't match"},
                          Case{"checksum in capitals", 200, true, "Download checksums don't match"},
                          Case{"not found", 404, true, "Download failed"}})
    {
        SCOPED_TRACE (c.name);
        serve (c.status);
        // The capitals case is told by its name, before rightSum is looked at: the exact
        // comparison refuses the right sum in upper case. The first case gets "00"; the 404 case
        // gets the right sum, so its failure comes from the status.
        const auto sum = juce::String (c.name) == "checksum in capitals"
                             ? rightChecksum().toUpperCase()
                             : (c.rightSum ? rightChecksum() : juce::String ("00"));
        // The action is install_update, so a file that wrongly passed would go on to the helper
        // instead of stopping at Close.
        auto viewer = makeViewer (sum, "install_update");
        download (*viewer);
        EXPECT_EQ (viewer->getStatusLabel().getText(), c.text);
        EXPECT_EQ (viewer->getCloseButton().getButtonText(), "Close");
        EXPECT_FALSE (viewer->getDownloadedFile().exists());
        EXPECT_EQ (revealed, juce::File());
        EXPECT_EQ (closes, 0);
    }
}

TEST (UpdateMessageViewer, DownloadsOnlyIntoTheDownloadsFolderUnderAPlainFileName)
{
    const auto root =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("korvel-names-" + juce::String ((int) getpid()), "");
    const auto folder = root.getChildFile ("Downloads");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    struct Case
    {
        const char* fileName;
        const char* url;
        const char* expected; // the name inside the folder; empty when refused
    };
    // An empty file name falls back to the last part of the address without its query, or to
    // KorvelUpdate when there is none. A forbidden character such as # is dropped, while a
    // separator of either kind or a line break refuses the whole name. The dot names are tested
    // after the dropping, as the last case needs.
    const Case cases[] = {
        {"Korvel-1.0.10.zip", "https://example.org/x", "Korvel-1.0.10.zip"},
        {"", "https://example.org/files/Korvel.zip?k=1", "Korvel.zip"},
        {"", "https://example.org/", "KorvelUpdate"},
        {"Korvel#1.zip", "https://example.org/x", "Korvel1.zip"},
        {".", "https://example.org/x", ""},
        {"..", "https://example.org/x", ""},
        {"", "https://example.org/files/..", ""},
        {"../Korvel.zip", "https://example.org/x", ""},
        {"sub/Korvel.zip", "https://example.org/x", ""},
        {"..\\Korvel.zip", "https://example.org/x", ""},
        {"Korvel\n.zip", "https://example.org/x", ""},
        {"..#", "https://example.org/x", ""}, // ".." once the forbidden character is dropped
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName + juce::String (" ") + c.url);
        const auto target = UpdateMessageViewer::targetFileFor (folder, {c.url, "ab", {}, c.fileName, {}});
        if (juce::String (c.expected).isEmpty())
        {
            EXPECT_EQ (target, juce::File()) << target.getFullPathName();
        }
        else
        {
            EXPECT_EQ (target, folder.getChildFile (c.expected));
        }
    }
    root.deleteRecursively();
}

TEST_F (DownloadTest, RefusedFileNameStartsNoDownload)
{
    serve();
    UpdateMessageViewer::Options options;
    // Address, route and checksum are all good, so the file name .. is the one thing that can stop
    // this download.
    options.download = {server.address() + "/files/KorvelUpdate.zip", rightChecksum(), {}, "..", "install_update"};
    options.offeredVersion = 65546;
    options.downloadFolder = server.getFolder().getChildFile ("Downloads");
    UpdateMessageViewer viewer (std::move (options));
    click (viewer.getDownloadButton());
    EXPECT_EQ (viewer.getStatusLabel().getText(), "Couldn't start download.");
    EXPECT_EQ (viewer.getCloseButton().getButtonText(), "Close");
    EXPECT_EQ (viewer.getDownload(), nullptr);
    // Gives a request that was sent anyway time to reach the server's log.
    test::runMessageLoopFor (100);
    EXPECT_TRUE (server.requests().isEmpty());
}

/** Points the program's temporary folder, home and helper at the test's for as long as it lives. */
struct ScopedHelperEnvironment
{
    // Old values are read before anything is set. An unset variable and an empty one are both kept
    // as an empty string, so the destructor unsets either.
    explicit ScopedHelperEnvironment (const juce::File& root)
    {
        for (auto name : {"TMPDIR", "HOME", "KORVEL_UPDATE_HELPER"})
            previous.set (name, juce::SystemStats::getEnvironmentVariable (name, {}));
        // The folders are made first, so the variables name places that exist. The helper is
        // started from this process and inherits them, which sends its install below this home.
        root.getChildFile ("tmp").createDirectory();
        root.getChildFile ("home").createDirectory();
        setenv ("TMPDIR", root.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
        setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        setenv ("KORVEL_UPDATE_HELPER", KORVEL_UPDATE_HELPER_PATH, 1);
    }
    ~ScopedHelperEnvironment()
    {
        for (auto& name : previous.getAllKeys())
            if (previous[name].isEmpty())
                unsetenv (name.toRawUTF8());
            else
                setenv (name.toRawUTF8(), previous[name].toRawUTF8(), 1);
    }
    juce::StringPairArray previous;
};

TEST_F (DownloadTest, InstallUpdateHandsTheFileToTheHelperAndShowsItsAnswer)
{
    serve();
    // Made before the viewer and destroyed after it, so the variables are in place when the helper
    // is looked up and started.
    const ScopedHelperEnvironment environment (server.getFolder());
    auto viewer = makeViewer (rightChecksum(), "install_update");
    download (*viewer);
    // download returned when the label left "Downloading", so the file has passed its check and
    // the helper is at work. Its answer comes through the message loop, and the close button stays
    // disabled until then.
    EXPECT_EQ (viewer->getStatusLabel().getText(), "Preparing Installation...");
    EXPECT_FALSE (viewer->getCloseButton().isEnabled());
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return viewer->getCloseButton().isEnabled(); }, 20000));
    EXPECT_EQ (viewer->getStatusLabel().getText(), "Update completed");
    EXPECT_TRUE (server.getFolder().getChildFile ("home/.lv2/Korvel.lv2/manifest.ttl").existsAsFile());
    EXPECT_EQ (revealed, juce::File());
}

TEST_F (DownloadTest, RunningInstancesAreListedForTheUserToClose)
{
    serve();
    const ScopedHelperEnvironment environment (server.getFolder());
    // The environment above has already made tmp. The helper works out the same private folder
    // from TMPDIR and looks there for instances.
    const auto instances =
        PrivateTempFolder::get (server.getFolder().getChildFile ("tmp")).getChildFile ("KorvelInstances");
    instances.createDirectory();
    // An instance is an empty file named after its program, with the process number in brackets.
    // Process 1 is running on every Linux system, so both entries count as alive.
    instances.getChildFile ("Ardour (1)").create();
    instances.getChildFile ("Bitwig Studio (1)").create();

    auto viewer = makeViewer (rightChecksum(), "install_update");
    download (*viewer);
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return viewer->getCloseButton().isEnabled(); }, 20000));
    EXPECT_EQ (viewer->getStatusLabel().getText(),
               "Please close the following applications to complete the installation");
    EXPECT_EQ (viewer->getCloseButton().getButtonText(), "Ok");
    EXPECT_EQ (viewer->getInstances(), juce::StringArray ({"Ardour (1)", "Bitwig Studio (1)"}));
    EXPECT_GT (viewer->getHeight(), UpdateMessageViewer::downloadingHeight);
    EXPECT_FALSE (server.getFolder().getChildFile ("home/.lv2").exists());
    test::saveArtefact (viewer->createComponentSnapshot (viewer->getLocalBounds()), "UpdateDialogRunningInstances");
}

TEST (UpdateMessageViewer, HelperExitCodesHaveTheirTexts)
{
    // No helper runs here: the codes are passed in directly. One viewer takes them all in turn, so
    // each call has to replace the text of the one before.
    UpdateMessageViewer viewer ({});
    const std::pair<int, const char*> cases[] = {{0, "Update completed"},
                                                 {-1, "Update canceled"},
                                                 {3, "Update failed"},
                                                 {5, "Update failed"},
                                                 {6, "Another update is being installed."}};
    for (auto& [code, text] : cases)
    {
        viewer.showHelperResult (code);
        EXPECT_EQ (viewer.getStatusLabel().getText(), text) << code;
        EXPECT_TRUE (viewer.getCloseButton().isEnabled());
    }
}

TEST (SimpleWebBrowserComponent, LoadsAllowedPagesAndSendsOthersToTheSystemBrowser)
{
    juce::StringArray opened;
    // The opener is a static shared by the whole program. The replacement refers to a local list,
    // so the old one has to be put back before this test ends. Without the replacement, refused
    // pages would open in a real browser.
    const auto previous = SimpleWebBrowserComponent::openInSystemBrowser;
    SimpleWebBrowserComponent::openInSystemBrowser = [&opened] (const juce::URL& url)
    { opened.add (url.toString (true)); };

    SimpleWebBrowserComponent view ("https://korvel.audio/notes/1.0.10", {"https://korvel.audio/help/*"});
    // The start page is allowed by its exact address, so 1.0.11 is refused beside 1.0.10. The
    // pattern covers what is below help/ on that host, and its case counts: /Help/pads is refused.
    // The blank page is allowed without being listed.
    const std::pair<const char*, bool> cases[] = {
        {"https://korvel.audio/notes/1.0.10", true},    {"about:blank", true},
        {"https://korvel.audio/help/pads", true},       {"https://korvel.audio/Help/pads", false},
        {"https://elsewhere.example/help/pads", false}, {"https://korvel.audio/notes/1.0.11", false},
    };
    for (auto& [url, allowed] : cases)
        EXPECT_EQ (view.navigate (url), allowed) << url;
    EXPECT_EQ (opened, juce::StringArray ({"https://korvel.audio/Help/pads", "https://elsewhere.example/help/pads",
                                           "https://korvel.audio/notes/1.0.11"}));
    SimpleWebBrowserComponent::openInSystemBrowser = previous;
}

//==============================================================================
/** An editor whose processor's last query found `reply`. */
struct NoticeFixture
{
    explicit NoticeFixture (const juce::String& reply)
    {
        // The editor would show the result at once; the tests ask for it themselves.
        f.processor->updateResultArrived.disconnect (f.editor.get());
        auto& query = f.processor->getUpdateQuery();
        query.setInstallationId ("id");
        query.parse (reply);
    }

    juce::PropertiesFile& settings() { return *f.processor->getSettings(); }
    juce::String lastShownKey() const
    {
        // The key ends in the file name of the host program, so each host has its own time of the
        // last dialog.
        return "lastUpdateDialog_" + juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();
    }

    // Declared before the editor's fixture, so windows are off before an editor exists and stay
    // off until it is gone.
    WindowlessDialogs windowless;
    test::EditorFixture f;
};

const juce::String versionReply = R"({"uuid": "id", "status": "ok", "version_available": 65546,
                                     "release_notes": "https://example.org/notes"})";

TEST (UpdateNotices, UpdateDialogKeepsToTheHalfHourAndTheSkippedVersion)
{
    // Read once, so the cases are measured from the same moment. The limit of 30 minutes is
    // 1,800,000 ms: 29 minutes are 1,740,000 and still hold the dialog back, 31 are 1,860,000 and
    // let it show.
    const auto now = juce::Time::currentTimeMillis();
    struct Case
    {
        const char* name;
        bool manual;
        juce::int64 lastShown;
        int skipped;
        bool shown;
    };
    // Asking by hand passes over both rules. A skip holds for the version it names and not for a
    // later one: 65545 skipped doesn't hide 65546.
    const Case cases[] = {
        {"never shown", false, 0, 0, true},
        {"shown 29 minutes ago", false, now - 29 * 60000, 0, false},
        {"shown 31 minutes ago", false, now - 31 * 60000, 0, true},
        {"version skipped", false, 0, 65546, false},
        {"older version skipped", false, 0, 65545, true},
        {"asked for, just shown", true, now, 0, true},
        {"asked for, skipped", true, 0, 65546, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NoticeFixture n (versionReply);
        n.settings().setValue (n.lastShownKey(), juce::String (c.lastShown));
        n.settings().setValue ("skipUpdateVersion", c.skipped);

        EXPECT_EQ (n.f.editor->showUpdateNotices (c.manual), c.shown);
        ASSERT_EQ (n.f.editor->getUpdateDialog() != nullptr, c.shown);
        if (c.shown)
        {
            // Showing the dialog stores the time that the next half hour is counted from and marks
            // the result as seen.
            EXPECT_GE (n.settings().getValue (n.lastShownKey()).getLargeIntValue(), now);
            EXPECT_FALSE (n.f.processor->hasUnseenUpdateResult());
            EXPECT_EQ (n.f.editor->getUpdateDialog()->getViewer()->getCloseButton().getButtonText(), "Remind me later");
        }
    }
}

TEST (UpdateNotices, AnnouncementsAreShownOnceEachAndOnlyWhenTheirPageLoads)
{
    // Made before the fixture and so destroyed after it: a dialog may still be loading a page when
    // the test ends.
    test::LocalUpdateServer server;
    ASSERT_TRUE (server.isRunning());
    server.setRoutes (test::route (
        {{"/news/1", test::route ({{"body", "<p>one</p>"}})}, {"/news/3", test::route ({{"body", "<p>three</p>"}})}}));
    const auto page = [&server] (int n) { return server.address() + "/news/" + juce::String (n); };
    // The reply offers three announcements and no version. Number 1 is already in viewedMessages,
    // so the calls below take up 2 and then 3, one for each call.
    NoticeFixture n ("{\"uuid\": \"id\", \"messages\": [{\"id\": 1, \"url\": \"" + page (1) +
                     "\"}, {\"id\": 2, \"url\": \"" + page (2) + "\"}, {\"id\": 3, \"url\": \"" + page (3) + "\"}]}");
    n.settings().setValue ("viewedMessages", "1");

    // Announcement 2's page is missing: its dialog never opens, but it counts as viewed.
    ASSERT_TRUE (n.f.editor->showUpdateNotices (false));
    EXPECT_EQ (n.settings().getValue ("viewedMessages"), "1,2");
    test::runMessageLoopFor (1500);
    EXPECT_FALSE (n.f.editor->getUpdateDialog()->isOpen());

    ASSERT_TRUE (n.f.editor->showUpdateNotices (false));
    EXPECT_EQ (n.settings().getValue ("viewedMessages"), "1,2,3");
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return n.f.editor->getUpdateDialog()->isOpen(); }));
    auto* viewer = n.f.editor->getUpdateDialog()->getViewer();
    EXPECT_EQ (viewer->getCloseButton().getButtonText(), "Close");
    EXPECT_FALSE (viewer->getSkipButton().isVisible());

    // All three are viewed now, so the answer is false. The dialog already open is left as it is,
    // and viewer stays valid for the click.
    EXPECT_FALSE (n.f.editor->showUpdateNotices (false));
    click (viewer->getCloseButton());
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return !n.f.editor->getUpdateDialog()->isOpen(); }));
}

TEST (UpdateNotices, EditorOpenedAfterTheQueryShowsItsResultOnce)
{
    WindowlessDialogs windowless;
    test::EditorFixture f;
    // With an editor open, the result could be taken as soon as it arrives. With none, the
    // processor keeps it as unseen for the next one.
    f.editor.reset();
    f.processor->getUpdateQuery().setInstallationId ("id");
    f.processor->getUpdateQuery().parse (versionReply);
    ASSERT_TRUE (f.processor->hasUnseenUpdateResult());

    f.editor = std::make_unique<AudioProcessorEditor> (*f.processor);
    // The new editor finds the unseen result by itself; the wait allows for its doing so from the
    // message loop. Taking it clears the mark, which keeps it to once.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return f.editor->getUpdateDialog() != nullptr; }));
    EXPECT_FALSE (f.processor->hasUnseenUpdateResult());
}

TEST (UpdateNotices, MenuItemChecksAndSaysWhenThereIsNothingNew)
{
    WindowlessDialogs windowless;
    test::EditorFixture f;
    auto menu = f.editor->createHamburgerMenu (false);
    std::vector<test::MenuRow> rows;
    test::collectRows (*menu, {}, rows);
    const auto item =
        std::find_if (rows.begin(), rows.end(), [] (auto& r) { return r.text == "Check for Updates Now"; });
    ASSERT_NE (item, rows.end());
    EXPECT_TRUE (item->enabled);
    // The manual check is called directly and the item isn't clicked. No reply has been parsed, so
    // even a request by hand finds nothing to show.
    EXPECT_FALSE (f.editor->showUpdateNotices (true));
}

} // namespace
} // namespace korvel
