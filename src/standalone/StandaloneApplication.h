#pragma once

#include "common/Object.h"
#include "standalone/StandaloneCommandLine.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace korvel
{

class StandaloneConverter;
class StandaloneWindow;

/** The standalone application: reads the command line, installs the crash handler on
    request, and either converts a kit without a window and quits, or opens the main
    window; handles quit requests. */
class StandaloneApplication : public juce::JUCEApplication, public Object
{
public:
    StandaloneApplication();
    ~StandaloneApplication() override;

    juce::String getClassName() const override { return "StandaloneApplication"; }

    const juce::String getApplicationName() override { return "Korvel"; }
    const juce::String getApplicationVersion() override { return KORVEL_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** Opens a ".korvel" file (any case) in the main window; other files are ignored. */
    void openKitFile (const juce::File& file);

    StandaloneWindow* getMainWindow() const noexcept { return mainWindow.get(); }

    /** The standalone window's settings file: "KorvelStandalone.settings" in the folder
        "KorvelStandalone" of the user's application data folder. */
    static juce::PropertiesFile::Options settingsOptions();

private:
    void startConversion (const StandaloneCommandLine&);
    void openMainWindow (const StandaloneCommandLine&);

    juce::ApplicationProperties settings;
    std::unique_ptr<StandaloneWindow> mainWindow;
    std::unique_ptr<StandaloneConverter> converter;
};

} // namespace korvel
