#pragma once

#include "common/Object.h"
#include "editor/ProgressBar.h"
#include "editor/TextButton.h"
#include "updates/FileDownload.h"
#include "updates/SimpleWebBrowserComponent.h"
#include "updates/UpdateInstallerLauncher.h"
#include "updates/UpdateQuery.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace korvel
{

/** The content of the "Update" dialog: a page about a new version or an announcement, with
    the buttons to close it, skip the version or download what it offers. A download is
    tested against its checksum, then revealed or handed to the update helper. */
class UpdateMessageViewer : public juce::Component, public Object
{
public:
    static constexpr int defaultWidth = 400;
    static constexpr int defaultHeight = 300;
    static constexpr int downloadingHeight = 105;

    struct Options
    {
        juce::String page;
        juce::StringArray whitelist;
        UpdateQuery::Download download;
        /** The version offered; 0 for an announcement. */
        int offeredVersion = 0;
        juce::PropertiesFile* settings = nullptr;
        juce::File downloadFolder =
            juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
        /** Shows a downloaded file in the file manager; replaceable for tests. */
        std::function<void (const juce::File&)> reveal = [] (const juce::File& f) { f.revealToUser(); };
    };

    explicit UpdateMessageViewer (Options);
    ~UpdateMessageViewer() override;

    juce::String getClassName() const override { return "UpdateMessageViewer"; }

    /** Emitted when the dialog should close (its window listens). */
    Signal<> closeRequested;

    void skipThisVersion();
    void close();
    void startDownload();
    /** The transfer's end, on the message thread. */
    void downloadFinished (bool success, int statusCode);
    void prepareAppInstall();
    void showHelperResult (int exitCode);

    /** Hexadecimal SHA-256 of a file, lower-case; empty when it cannot be read. */
    static juce::String sha256Of (const juce::File&);
    /** Where a download is saved: the description's file name, else the URL's last part;
        nothing when that is not a plain file name. */
    static juce::File targetFileFor (const juce::File& folder, const UpdateQuery::Download&);
    /** A name of one file inside a folder: no separator, not "." or "..", no control characters. */
    static bool isPlainFileName (const juce::String&);

    TextButton& getCloseButton() noexcept { return closeButton; }
    TextButton& getSkipButton() noexcept { return skipButton; }
    TextButton& getDownloadButton() noexcept { return downloadButton; }
    juce::Label& getStatusLabel() noexcept { return status; }
    SimpleWebBrowserComponent* getWebView() noexcept { return webView.get(); }
    juce::ProgressBar& getProgressBar() noexcept { return progressBar; }
    juce::ListBox& getInstanceList() noexcept { return instanceList; }
    const juce::StringArray& getInstances() const noexcept { return instances; }
    const juce::File& getDownloadedFile() const noexcept { return downloaded; }
    UpdateInstallerLauncher* getLauncher() noexcept { return launcher.get(); }

    /** The transfer in progress, null when none runs. */
    FileDownload* getDownload() noexcept { return transfer.get(); }

    void resized() override;

private:
    void showStatus (const juce::String& text, const juce::String& closeText);
    void checkDownload();

    struct InstanceListModel : juce::ListBoxModel
    {
        juce::StringArray* names = nullptr;
        int getNumRows() override { return names->size(); }
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    };

    Options options;
    std::unique_ptr<SimpleWebBrowserComponent> webView;
    ProgressBar progressBar;
    juce::Label status;
    TextButton closeButton, skipButton{"Skip this version"}, downloadButton{"Download"};
    juce::StringArray instances;
    InstanceListModel instanceModel;
    juce::ListBox instanceList{"RunningAppsList", &instanceModel};
    std::unique_ptr<FileDownload> transfer;
    juce::File downloaded;
    std::unique_ptr<UpdateInstallerLauncher> launcher;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateMessageViewer)
};

} // namespace korvel
