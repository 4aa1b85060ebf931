#pragma once

#include "common/Object.h"
#include "common/Signal.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace korvel
{

/** Hands a downloaded update to the update helper: copies it to the user's private temporary
    folder and runs the helper with "/PREPARE" and the copy's path on a thread, reporting its
    exit code. Without a copy nothing runs. */
class UpdateInstallerLauncher : public Object
{
public:
    static constexpr const char* helperName = "korvel-update-helper";
    /** Names another helper program: the tests' stand-ins (see UpdateServer::testVariable). */
    static constexpr const char* helperVariable = "KORVEL_UPDATE_HELPER";

    UpdateInstallerLauncher (const juce::File& installer, const juce::String& description);
    ~UpdateInstallerLauncher() override;

    juce::String getClassName() const override { return "UpdateInstallerLauncher"; }

    /** The code reported when the helper exists but could not be started. */
    static constexpr int notStarted = -2;

    /** Emitted on the message thread with the helper's exit code (`notStarted` when it
        could not be started). */
    Signal<int> finished;

    /** False when the download could not be copied: nothing runs and nothing will be reported. */
    bool hasCopy() const noexcept { return installerCopy != juce::File(); }
    /** False when there is no copy or no helper was found: nothing runs and nothing will be reported. */
    bool hasHelper() const noexcept { return runner != nullptr; }

    const juce::File& getInstallerCopy() const noexcept { return installerCopy; }
    bool isRunning() const;

    /** The helper: the tests' choice, else beside this program, else on the path, else in
        ~/.local/bin. */
    static juce::File helperFile();
    /** Where running instances register, in the user's private temporary folder; nothing
        when that folder cannot be had. */
    static juce::File instancesFolder();

    /** Runs the helper and waits for it, polling every 2 ms. */
    class Runner : public juce::Thread, public juce::AsyncUpdater, public Object
    {
    public:
        Runner (UpdateInstallerLauncher& owner, const juce::File& helper);
        ~Runner() override;

        juce::String getClassName() const override { return "UpdateInstallerLauncher::Runner"; }

        int getExitCode() const noexcept { return exitCode.load(); }
        void run() override;
        void handleAsyncUpdate() override;

    private:
        UpdateInstallerLauncher& owner;
        juce::File helper;
        std::atomic<int> exitCode{-1};
    };

private:
    juce::File installerCopy;
    juce::String description;
    std::unique_ptr<Runner> runner;
};

} // namespace korvel
