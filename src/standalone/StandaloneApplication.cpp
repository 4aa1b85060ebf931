/*
 * Starts and stops the standalone program, which runs in one of two modes chosen from the command
 * line. Conversion mode builds a converter and no window, and ends the process when the converter
 * reports back; otherwise the main window is opened and the request's kit, size and mappings are
 * applied to it in that order. The settings outlive both, because the window is handed a raw
 * pointer to them. Failures in conversion mode reach the shell through the application's return
 * value, which is set before quitting.
 */
#include "standalone/StandaloneApplication.h"
#include "common/Log.h"
#include "common/SettingsFileOptions.h"
#include "engine/AudioProcessor.h"
#include "standalone/CrashHandler.h"
#include "standalone/StandaloneConverter.h"
#include "standalone/StandaloneWindow.h"

#include <clocale>

namespace korvel
{

StandaloneApplication::StandaloneApplication() = default;

// Defined here, where the window and converter are complete types; the header just
// forward-declares them, and their unique_ptr members cannot delete an incomplete type.
StandaloneApplication::~StandaloneApplication() = default;

juce::PropertiesFile::Options StandaloneApplication::settingsOptions()
{
    return settingsFileOptions ("KorvelStandalone");
}

void StandaloneApplication::initialise (const juce::String& commandLine)
{
    // The window system converts titles through the C library's character set, which
    // stays ASCII unless taken from the environment; the kit title holds an en dash.
    std::setlocale (LC_CTYPE, "");

    // Must come before openMainWindow, as getUserSettings opens the file these options describe.
    settings.setStorageParameters (settingsOptions());

    const StandaloneCommandLine arguments (commandLine);
    if (arguments.wantsCrashHandler())
        if (! CrashHandler::install())
            KORVEL_LOG ("Couldn't install the crash handler");

    if (arguments.wantsConversion())
        startConversion (arguments);
    else
        openMainWindow (arguments);
}

void StandaloneApplication::startConversion (const StandaloneCommandLine& arguments)
{
    const auto conversion = arguments.getConversion();
    if (! conversion.valid)
    {
        KORVEL_LOG ("Usage --convert [source] [destination] [creator] [--search folder]");
        // quit() just asks the message loop to stop and then returns, so the method has to leave
        // by itself before it builds a converter from empty paths.
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // A failed conversion also ends the process with a failure status, for scripts.
    converter = std::make_unique<StandaloneConverter> (conversion.source, conversion.destination, conversion.creator);
    converter->setSearchFolders (conversion.searchFolders);
    converter->completed.connect (this, [this]
                                  {
                                      if (! converter->getResult().succeeded)
                                          setApplicationReturnValue (1);
                                      quit();
                                  });
    // When run returns false, `completed` is not emitted, so the handler connected above will not
    // end the process and it has to be done here.
    if (! converter->run())
    {
        setApplicationReturnValue (1);
        quit();
    }
}

void StandaloneApplication::openMainWindow (const StandaloneCommandLine& arguments)
{
    // The pair is inputs, then outputs: no audio input and one stereo output.
    juce::Array<StandaloneWindow::PluginInOuts> channels;
    channels.add ({ 0, 2 });
    mainWindow = std::make_unique<StandaloneWindow> (settings.getUserSettings(), channels);
    mainWindow->setVisible (true);

    const auto request = arguments.getWindowRequest();
    if (request.kitFile != juce::File())
        openKitFile (request.kitFile);

    if (request.fullScreen)
        mainWindow->enterFullScreen();
    else if (request.doubleSized)
        mainWindow->showDoubleSized();

    if (auto* processor = mainWindow->getProcessor())
        for (const auto& file : request.mappingFiles)
            StandaloneWindow::loadMappingFile (*processor, file);
    if (request.mappingPathMissing)
        KORVEL_LOG ("Missing mappings path");
}

void StandaloneApplication::openKitFile (const juce::File& file)
{
    if (mainWindow != nullptr)
        if (auto* processor = mainWindow->getProcessor())
            StandaloneWindow::openKitFile (*processor, file);
}

void StandaloneApplication::shutdown()
{
    // The window's destructor still writes its position and the plugin state into the settings, so
    // closing the files has to come last.
    converter.reset();
    mainWindow.reset();
    settings.closeFiles();
}

void StandaloneApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    // The converter is kept until shutdown, so this holds for the rest of a conversion run, which
    // has no window to open the file in.
    if (converter != nullptr)
        return;

    const auto file = StandaloneCommandLine::fileFor (commandLine);
    if (file.existsAsFile())
        openKitFile (file);
    else
        KORVEL_LOG ("File doesn't exist");
}

void StandaloneApplication::systemRequestedQuit()
{
    auto* modal = juce::ModalComponentManager::getInstance();
    if (modal->getNumModalComponents() == 0)
    {
        quit();
        return;
    }

    // Walks from the top index down because dismissing a dialog can shorten the list. The dialogs
    // finish closing through the message loop, so the quit is tried again 100 ms later and repeats
    // until no modal component is left.
    for (int i = modal->getNumModalComponents(); --i >= 0;)
        if (auto* component = modal->getModalComponent (i))
            component->exitModalState (0);

    juce::Timer::callAfterDelay (100, []
                                 {
                                     // The application is looked up again because it may be gone
                                     // by the time the timer fires.
                                     if (auto* application = juce::JUCEApplicationBase::getInstance())
                                         application->systemRequestedQuit();
                                 });
}

} // namespace korvel

// The framework's standalone wrapper starts this application instead of its own.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new korvel::StandaloneApplication();
}
