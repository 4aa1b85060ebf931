#pragma once

#include "common/Object.h"
#include "editor/ApplicationCommandTarget.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>
#include <map>
#include <memory>

namespace korvel
{

class AudioProcessor;

/** The standalone application's main window: hosts the processor through the framework's
    standalone plug-in holder (audio and MIDI devices, the stock settings dialog), shows its
    editor, names the kit in the title, keeps its position, and serves the audio settings
    and full-screen commands. When no audio device is open it says so above the editor. */
class StandaloneWindow : public juce::DocumentWindow,
                         public ApplicationCommandTarget,
                         public Object,
                         private juce::ValueTree::Listener,
                         private juce::ChangeListener
{
public:
    using PluginInOuts = juce::StandalonePluginHolder::PluginInOuts;

    static constexpr int showAudioSettingsCommand = 0xAFF07;
    static constexpr int enterFullScreenCommand = 0xAFF08;
    /** The stored position value that means "never stored". */
    static constexpr int positionNeverStored = -100;

    /** `settings` (not owned, may be null) keeps the position and the holder's own keys. */
    StandaloneWindow (juce::PropertySet* settings, const juce::Array<PluginInOuts>& channelConfiguration);
    /** Stores the position and lets the holder keep the processor's state. */
    ~StandaloneWindow() override;

    juce::String getClassName() const override { return "StandaloneWindow"; }

    AudioProcessor* getProcessor() const;
    juce::StandalonePluginHolder& getPluginHolder() noexcept { return *holder; }
    bool hasAudioDevice() const;
    bool isShowingNoDeviceNotice() const;

    /** Fills the main display: the desktop is scaled so that the window is as wide as the
        display, and the window becomes the kiosk-mode component. */
    void enterFullScreen();
    /** Doubles the desktop scale; the window keeps its top-left corner on the screen. */
    void showDoubleSized();

    /** Opens a ".korvel" file (any case) as the processor's kit; other files are ignored. */
    static bool openKitFile (AudioProcessor&, const juce::File&);
    /** Replaces the children of the live mapping (its preset stays) by those of the file's
        `mapping` child; a file that cannot be read or has none leaves the mapping empty. */
    static void loadMappingFile (AudioProcessor&, const juce::File&);
    /** The window title for a kit name. */
    static juce::String titleFor (const juce::String& kitName);

    void closeButtonPressed() override;

private:
    class Content;

    void serveCommand (int id, std::function<void()> performer);
    void describeCommand (int id, juce::ApplicationCommandInfo&) override;
    void preferJackWhenRunning();
    void updateTitle();
    void updateDeviceNotice();
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::PropertySet* settings;
    std::unique_ptr<juce::StandalonePluginHolder> holder;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Content* content = nullptr;
    juce::ValueTree stateTree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};

} // namespace korvel
