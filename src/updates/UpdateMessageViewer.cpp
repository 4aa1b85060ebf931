#include "updates/UpdateMessageViewer.h"
#include "common/Log.h"

#include <juce_cryptography/juce_cryptography.h>

namespace korvel
{

namespace
{
constexpr int margin = 8;
constexpr int buttonHeight = 24;
constexpr int rowHeight = 20;
const juce::String skipUpdateVersionKey ("skipUpdateVersion");
} // namespace

UpdateMessageViewer::UpdateMessageViewer (Options o)
    : options (std::move (o))
{
    instanceModel.names = &instances;
    const bool offersVersion = options.offeredVersion > 0;

    webView = std::make_unique<SimpleWebBrowserComponent> (options.page, options.whitelist);
    addAndMakeVisible (*webView);
    webView->goToURL (options.page, juce::StringArray ("Accept: text/html"));

    closeButton.setButtonText (juce::translate (offersVersion ? "Remind me later" : "Close"));
    closeButton.clickedSignal.connect (this, &UpdateMessageViewer::close);
    skipButton.clickedSignal.connect (this, &UpdateMessageViewer::skipThisVersion);
    downloadButton.clickedSignal.connect (this, &UpdateMessageViewer::startDownload);
    addAndMakeVisible (closeButton);
    addChildComponent (skipButton);
    addChildComponent (downloadButton);
    skipButton.setVisible (offersVersion);
    downloadButton.setVisible (options.download.isOffered());

    addChildComponent (progressBar);
    addChildComponent (status);
    addChildComponent (instanceList);
    instanceList.setRowHeight (rowHeight);
    setSize (defaultWidth, defaultHeight);
}

UpdateMessageViewer::~UpdateMessageViewer()
{
    // Ends a transfer in progress (its thread is stopped and joined here) and drops the
    // part of the file it had written.
    if (transfer != nullptr)
    {
        transfer.reset();
        downloaded.deleteFile();
    }
    launcher.reset();
}

void UpdateMessageViewer::resized()
{
    auto area = getLocalBounds().reduced (margin);
    auto buttons = area.removeFromBottom (buttonHeight);
    area.removeFromBottom (margin);

    closeButton.setBounds (buttons.removeFromRight (130));
    buttons.removeFromRight (margin);
    if (downloadButton.isVisible())
    {
        downloadButton.setBounds (buttons.removeFromRight (100));
        buttons.removeFromRight (margin);
    }
    skipButton.setBounds (buttons.removeFromLeft (130));

    if (webView != nullptr)
        webView->setBounds (area);
    status.setBounds (area.removeFromTop (buttonHeight));
    area.removeFromTop (4);
    if (progressBar.isVisible())
        progressBar.setBounds (area.removeFromTop (20));
    instanceList.setBounds (area);
}

void UpdateMessageViewer::skipThisVersion()
{
    if (options.settings != nullptr)
    {
        options.settings->setValue (skipUpdateVersionKey, options.offeredVersion);
        options.settings->saveIfNeeded();
    }
    close();
}

void UpdateMessageViewer::close() { closeRequested(); }

void UpdateMessageViewer::showStatus (const juce::String& text, const juce::String& closeText)
{
    status.setText (juce::translate (text), juce::dontSendNotification);
    status.setVisible (true);
    closeButton.setButtonText (juce::translate (closeText));
}

void UpdateMessageViewer::startDownload()
{
    skipButton.setVisible (false);
    downloadButton.setVisible (false);
    removeChildComponent (webView.get());
    webView.reset();
    progressBar.setProgress (-1.0);
    progressBar.setVisible (true);
    showStatus ("Downloading", "Cancel");

    downloaded = targetFileFor (options.downloadFolder, options.download);
    if (downloaded == juce::File())
        KORVEL_LOG ("Download file name refused", options.download.fileName, options.download.url);
    // Only the folder is made here; connecting and reading happen on the transfer's thread.
    else if (options.downloadFolder.createDirectory().wasOk())
    {
        transfer = std::make_unique<FileDownload> (juce::URL (options.download.url), downloaded);
        transfer->finished.connect (this, &UpdateMessageViewer::downloadFinished);
        if (!transfer->startThread())
            transfer.reset();
    }
    if (transfer == nullptr)
    {
        progressBar.setVisible (false);
        showStatus ("Couldn't start download.", "Close");
    }
    setSize (getWidth(), downloadingHeight);
    resized();
}

void UpdateMessageViewer::downloadFinished (bool success, int statusCode)
{
    transfer.reset();
    if (!success || statusCode != 200)
    {
        // Whatever arrived (an error page, part of the file) is no download.
        downloaded.deleteFile();
        progressBar.setVisible (false);
        showStatus ("Download failed", "Close");
        return;
    }
    checkDownload();
}

void UpdateMessageViewer::checkDownload()
{
    if (sha256Of (downloaded) != options.download.sha256)
    {
        progressBar.setVisible (false);
        showStatus ("Download checksums don't match", "Close");
        downloaded.deleteFile();
        return;
    }

    if (options.download.afterDownloadAction != "install_update")
    {
        // The transfer wrote to the wanted name already; a file found there before it is kept
        // by the download's own sibling name.
        options.reveal (downloaded);
        close();
        return;
    }
    juce::Timer::callAfterDelay (100,
                                 [safe = juce::WeakReference<UpdateMessageViewer> (this)]
                                 {
                                     if (safe != nullptr)
                                         safe->prepareAppInstall();
                                 });
}

void UpdateMessageViewer::prepareAppInstall()
{
    progressBar.setProgress (-1.0);
    progressBar.setVisible (true);
    closeButton.setEnabled (false);
    showStatus ("Preparing Installation...", closeButton.getButtonText());
    launcher = std::make_unique<UpdateInstallerLauncher> (downloaded, options.download.signature);
    launcher->finished.connect (this, &UpdateMessageViewer::showHelperResult);
    if (!launcher->hasHelper())
    {
        progressBar.setVisible (false);
        closeButton.setEnabled (true);
        showStatus (launcher->hasCopy() ? "Update helper not found." : "Couldn't copy the downloaded update.", "Close");
    }
}

void UpdateMessageViewer::showHelperResult (int exitCode)
{
    progressBar.setVisible (false);
    closeButton.setEnabled (true);
    switch (exitCode)
    {
    case 0:
        showStatus ("Update completed", "Close");
        break;
    case -1:
        showStatus ("Update canceled", "Close");
        break;
    case 1:
    case 2:
    {
        instances.clear();
        if (const auto folder = UpdateInstallerLauncher::instancesFolder(); folder.isDirectory())
            for (const auto& entry :
                 juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
                instances.add (entry.getFile().getFileName());
        instances.sort (true);
        instanceList.updateContent();
        instanceList.setVisible (true);
        showStatus ("Please close the following applications to complete the installation", "Ok");
        setSize (getWidth(), downloadingHeight + instances.size() * rowHeight);
        break;
    }
    case 6:
        // The helper's own code for another helper installing at the same time.
        showStatus ("Another update is being installed.", "Close");
        break;
    case UpdateInstallerLauncher::notStarted:
        showStatus ("Couldn't start the update helper.", "Close");
        break;
    default:
        showStatus ("Update failed", "Close");
        break;
    }
    resized();
}

juce::String UpdateMessageViewer::sha256Of (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (!in.openedOk())
        return {};
    return juce::SHA256 (in).toHexString().toLowerCase();
}

bool UpdateMessageViewer::isPlainFileName (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.containsAnyOf ("/\\"))
        return false;
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

juce::File UpdateMessageViewer::targetFileFor (const juce::File& folder, const UpdateQuery::Download& download)
{
    auto name = download.fileName;
    if (name.isEmpty())
        name = juce::URL (download.url).getFileName();
    if (name.isEmpty())
        name = "KorvelUpdate";
    // A name from the server never leaves the download folder: anything but a plain file
    // name is refused, before and after the characters other systems forbid are dropped.
    if (!isPlainFileName (name))
        return {};
    name = juce::File::createLegalFileName (name);
    if (!isPlainFileName (name))
        return {};
    const auto wanted = folder.getChildFile (name);
    return wanted.exists() ? wanted.getNonexistentSibling() : wanted;
}

void UpdateMessageViewer::InstanceListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    g.setColour (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::Label::textColourId));
    g.drawText ((*names)[row], 4, 0, width - 8, height, juce::Justification::centredLeft);
}

} // namespace korvel
