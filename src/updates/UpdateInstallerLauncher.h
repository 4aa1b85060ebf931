#pragma once

#include "common/Object.h"
#include "common/Signal.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace korvel
{

/** Hands a downloaded update to the update helper: copies it to the temporary folder and
    runs the helper with "/PREPARE" and the copy's path on a thread, reporting its exit code. */
class UpdateInstallerLauncher : public Object
{
public:
    static constexpr const char* helperName = "korvel-update-helper";
    /** Names another helper program (the tests' stand-ins). */
    static constexpr const char* helperVariable = "KORVEL_UPDATE_HELPER";
    /** The folder, inside the temporary folder, where running instances register. */
    static constexpr const char* instancesFolderName = "KorvelInstances";

    UpdateInstallerLauncher (const juce::File& installer, const juce::String& description);
    ~UpdateInstallerLauncher() override;

    juce::String getClassName() const override { return "UpdateInstallerLauncher"; }

    /** The code reported when the helper exists but could not be started. */
    static constexpr int notStarted = -2;

    /** Emitted on the message thread with the helper's exit code (`notStarted` when it
        could not be started). */
    Signal<int> finished;

    /** False when no helper was found: nothing runs and nothing will be reported. */
    bool hasHelper() const noexcept { return runner != nullptr; }

    const juce::File& getInstallerCopy() const noexcept { return installerCopy; }
    bool isRunning() const;

    /** The helper: the environment's choice, else beside this program, else on the path,
        else in ~/.local/bin. */
    static juce::File helperFile();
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
        std::atomic<int> exitCode { -1 };
    };

private:
    juce::File installerCopy;
    juce::String description;
    std::unique_ptr<Runner> runner;
};

} // namespace korvel
