#include "updates/UpdateInstallerLauncher.h"
#include "common/Log.h"
#include "common/PrivateTempFolder.h"
#include "updates/UpdateServer.h"

namespace korvel
{

UpdateInstallerLauncher::UpdateInstallerLauncher (const juce::File& installer, const juce::String& d)
    : description (d)
{
    // Into the user's private folder: in a shared temporary folder another user could have
    // put something of their own at the copy's path for the helper to install.
    const auto folder = PrivateTempFolder::get();
    if (folder != juce::File())
        installerCopy =
            folder.getNonexistentChildFile (installer.getFileNameWithoutExtension(), installer.getFileExtension());
    if (installerCopy == juce::File() || !installer.copyFileTo (installerCopy))
    {
        // Nothing is handed to the helper then: whatever is at that path is not the download.
        KORVEL_LOG ("Couldn't copy downloaded file");
        installerCopy = juce::File();
        return;
    }

    const auto helper = helperFile();
    if (!helper.existsAsFile())
    {
        // The dialog stays at its preparing state; the window's own close button still works.
        KORVEL_LOG ("Update helper not found!");
        return;
    }
    runner = std::make_unique<Runner> (*this, helper);
    runner->startThread();
}

UpdateInstallerLauncher::~UpdateInstallerLauncher() { runner.reset(); }

bool UpdateInstallerLauncher::isRunning() const { return runner != nullptr && runner->isThreadRunning(); }

juce::File UpdateInstallerLauncher::helperFile()
{
    const auto chosen = UpdateServer::testVariable (helperVariable);
    if (chosen.isNotEmpty())
        return juce::File (chosen);
    const auto beside = juce::File::getSpecialLocation (juce::File::currentApplicationFile).getSiblingFile (helperName);
    if (beside.existsAsFile())
        return beside;
    for (const auto& folder :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (auto candidate = juce::File (folder).getChildFile (helperName);
            folder.isNotEmpty() && candidate.existsAsFile())
            return candidate;
    // A user install puts it into ~/.local/bin, which a host started from a desktop menu may
    // not have on its path.
    if (auto user = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                        .getChildFile (".local/bin")
                        .getChildFile (helperName);
        user.existsAsFile())
        return user;
    return beside;
}

juce::File UpdateInstallerLauncher::instancesFolder()
{
    const auto folder = PrivateTempFolder::get();
    return folder == juce::File() ? juce::File() : folder.getChildFile (PrivateTempFolder::instancesFolderName);
}

UpdateInstallerLauncher::Runner::Runner (UpdateInstallerLauncher& o, const juce::File& h)
    : juce::Thread ("Updater")
    , owner (o)
    , helper (h)
{
}

UpdateInstallerLauncher::Runner::~Runner()
{
    stopThread (4000);
    cancelPendingUpdate();
}

void UpdateInstallerLauncher::Runner::run()
{
    juce::ChildProcess process;
    if (!process.start (juce::StringArray{helper.getFullPathName(), "/PREPARE", owner.installerCopy.getFullPathName()},
                        0))
    {
        KORVEL_LOG ("Couldn't start installer process");
        exitCode = notStarted;
        triggerAsyncUpdate();
        return;
    }
    while (process.isRunning())
    {
        if (threadShouldExit())
            return;
        wait (2);
    }
    exitCode = (int)process.getExitCode();
    triggerAsyncUpdate();
}

void UpdateInstallerLauncher::Runner::handleAsyncUpdate() { owner.finished (exitCode.load()); }

} // namespace korvel
