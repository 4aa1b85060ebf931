/*
 * Hosts the processor and its editor in a native window and ties them to the audio devices, the
 * settings and the application's commands. The plugin holder owns the processor and devices, the
 * window owns the editor, and the content component merely refers to the editor, which fixes the
 * order of teardown. Device changes switch the notice strip, while kit label changes and the
 * editor's title signal update the title. The static functions load kits and mappings into a
 * processor and need no window.
 */
#include "standalone/StandaloneWindow.h"
#include "common/Log.h"
#include "editor/AudioProcessorEditor.h"
#include "engine/AudioProcessor.h"
#include "kit/Keys.h"
#include "kit/KitManager.h"
#include "kit/StateLoader.h"
#include "kit/UnsavedChangesListener.h"

namespace korvel
{

/** The window's content: the editor, with a notice strip above it while no audio device
    is open. Sizes itself to the editor. */
class StandaloneWindow::Content : public juce::Component
{
public:
    static constexpr int noticeHeight = 32;

    Content (juce::Component& editorToShow, std::function<void()> showSettings)
        : editor (editorToShow)
    {
        notice.setText (juce::translate ("No audio device available"), juce::dontSendNotification);
        notice.setColour (juce::Label::textColourId, juce::Colours::black);
        settingsButton.setButtonText (juce::translate ("Audio/MIDI Settings..."));
        settingsButton.onClick = std::move (showSettings);
        // Added hidden, so the content starts at the editor's size until the window first checks
        // for a device.
        addChildComponent (notice);
        addChildComponent (settingsButton);
        addAndMakeVisible (editor);
        fitToEditor();
    }

    void setNoticeVisible (bool shouldShow)
    {
        // Device changes arrive for many reasons; without a change of visibility there is nothing
        // to lay out again.
        if (shouldShow == notice.isVisible())
            return;
        notice.setVisible (shouldShow);
        settingsButton.setVisible (shouldShow);
        fitToEditor();
    }

    bool isNoticeVisible() const { return notice.isVisible(); }

    void paint (juce::Graphics& g) override
    {
        if (notice.isVisible())
        {
            g.setColour (juce::Colour (0xffffca00));
            g.fillRect (getLocalBounds().removeFromTop (noticeHeight));
        }
    }

    void resized() override
    {
        auto area = getLocalBounds();
        if (notice.isVisible())
        {
            auto strip = area.removeFromTop (noticeHeight).reduced (8, 4);
            settingsButton.setBounds (strip.removeFromRight (170));
            notice.setBounds (strip);
        }
        // Sets the position alone: the editor decides its own size, and the content follows it.
        editor.setTopLeftPosition (area.getTopLeft());
    }

    void childBoundsChanged (juce::Component* child) override
    {
        // An editor that resizes itself makes the content, and through it the window, follow.
        if (child == &editor)
            fitToEditor();
    }

private:
    void fitToEditor()
    {
        // An 800 x 600 editor gives 800 x 632 with the notice showing, and the editor sits at y =
        // 32. The explicit resized() covers the case where setSize changes nothing and so triggers
        // no layout. Moving the editor calls back in here through childBoundsChanged, which ends
        // once the position no longer changes.
        setSize (editor.getWidth(), editor.getHeight() + (notice.isVisible() ? noticeHeight : 0));
        resized();
    }

    juce::Component& editor;
    juce::Label notice;
    juce::TextButton settingsButton;
};

StandaloneWindow::StandaloneWindow (juce::PropertySet* settingsToUse, const juce::Array<PluginInOuts>& channelConfiguration)
    : juce::DocumentWindow ("Korvel", juce::Colour (0xff808080),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      settings (settingsToUse)
{
    setUsingNativeTitleBar (true);

    // The `false` leaves ownership of the settings with the caller, which must keep them alive
    // longer than this window.
    holder = std::make_unique<juce::StandalonePluginHolder> (settings, false, juce::String(), nullptr,
                                                             channelConfiguration);
    preferJackWhenRunning();

    auto* processor = getProcessor();
    jassert (processor != nullptr);
    editor.reset (processor->createEditorIfNeeded());
    // The content stores references to the editor and, through the callback, to the holder, so
    // both must outlive it.
    auto ownedContent = std::make_unique<Content> (*editor, [this] { holder->showAudioSettingsDialog(); });
    content = ownedContent.get();
    setContentOwned (ownedContent.release(), true);
    // The manager reports changes that happen from now on, so the present state is read once by
    // hand.
    holder->deviceManager.addChangeListener (this);
    updateDeviceNotice();

    // Both coordinates must have been stored; with one of them absent, or without settings, the
    // window is centred.
    const auto x = settings != nullptr ? settings->getIntValue ("windowX", positionNeverStored) : positionNeverStored;
    const auto y = settings != nullptr ? settings->getIntValue ("windowY", positionNeverStored) : positionNeverStored;
    if (x == positionNeverStored || y == positionNeverStored)
        centreWithSize (getWidth(), getHeight());
    else
        setTopLeftPosition (x, y);

    // The holder has already restored `filterState` while it was being built.
    nextTarget = [] { return juce::JUCEApplication::getInstance(); };
    // Commands are added before registerAllCommandsForTarget, which asks for the target's list at
    // that moment and would not learn of later ones.
    serveCommand (showAudioSettingsCommand, [this] { holder->showAudioSettingsDialog(); });
    serveCommand (enterFullScreenCommand, [this] { enterFullScreen(); });
    auto& commandManager = processor->getCommandManager();
    commandManager.registerAllCommandsForTarget (this);
    addKeyListener (commandManager.getKeyMappings());

    // ValueTree listeners belong to the one tree object they were added to, not to the data it
    // shares, so the window keeps this object as a member for as long as it listens.
    stateTree = processor->getStateTree();
    stateTree.addListener (this);
    // The editor says when the kit's edited mark comes or goes; a new label shows at once.
    if (auto* korvelEditor = dynamic_cast<AudioProcessorEditor*> (editor.get()))
        korvelEditor->kitTitleChanged.connect (this, [this] (juce::String text) { setName (titleFor (text)); });
    updateTitle();

}

StandaloneWindow::~StandaloneWindow()
{
    // A dialog still open (the audio settings) refers to the holder's devices: it goes
    // first. The framework lets a modal component be deleted; its callback is cancelled.
    auto& desktop = juce::Desktop::getInstance();
    // Counts down because each deletion shortens the desktop's list.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            delete dialog;

    // Both listeners go before the content and processor are torn down; a late device change would
    // otherwise reach `content` after its component is deleted.
    holder->deviceManager.removeChangeListener (this);
    stateTree.removeListener (this);

    if (settings != nullptr)
    {
        // Stored unscaled, as the next start reads it before any scale is set.
        const auto position = (getPosition().toFloat() * juce::Desktop::getInstance().getGlobalScaleFactor()).roundToInt();
        // At a scale of 2, a window at (100, 50) is stored as (200, 100).
        settings->setValue ("windowX", position.x);
        settings->setValue ("windowY", position.y);
    }

    // The desktop must not be left with this window as its kiosk component once it is destroyed.
    if (juce::Desktop::getInstance().getKioskModeComponent() == this)
        juce::Desktop::getInstance().setKioskModeComponent (nullptr, false);

    // The order matters from here on. Audio stops first, then the content goes because it refers
    // to the editor. The processor is told before its editor is deleted, and its state is saved
    // while the holder still has it.
    holder->stopPlaying();
    clearContentComponent();
    if (editor != nullptr)
        holder->processor->editorBeingDeleted (editor.get());
    editor.reset();
    holder->savePluginState();
    holder.reset();
}

AudioProcessor* StandaloneWindow::getProcessor() const
{
    // Null when the holder has no processor of this type, which callers outside the constructor
    // check for.
    return dynamic_cast<AudioProcessor*> (holder->processor.get());
}

bool StandaloneWindow::hasAudioDevice() const { return holder->deviceManager.getCurrentAudioDevice() != nullptr; }

bool StandaloneWindow::isShowingNoDeviceNotice() const { return content != nullptr && content->isNoticeVisible(); }

void StandaloneWindow::preferJackWhenRunning()
{
    // The framework tries ALSA first; a JACK server that runs is what the user plays through.
    auto& manager = holder->deviceManager;
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        // Leaves other types alone, and a JACK device that is already selected is not reopened.
        if (type->getTypeName() != "JACK" || manager.getCurrentAudioDeviceType() == "JACK")
            continue;
        // The device names are valid after a scan; an empty list is taken to mean that no server
        // is running, and the current type stays.
        type->scanForDevices();
        if (! type->getDeviceNames().isEmpty())
            manager.setCurrentAudioDeviceType (type->getTypeName(), true);
    }
}

void StandaloneWindow::updateDeviceNotice()
{
    if (content != nullptr)
        content->setNoticeVisible (! hasAudioDevice());
}

void StandaloneWindow::changeListenerCallback (juce::ChangeBroadcaster*) { updateDeviceNotice(); }

juce::String StandaloneWindow::titleFor (const juce::String& kitName)
{
    if (kitName.isEmpty())
        return "Korvel";
    // The bytes are wrapped as UTF-8 explicitly, since a plain char literal given to juce::String
    // is expected to be ASCII.
    return "Korvel " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93")) + " " + kitName;
}

void StandaloneWindow::updateTitle()
{
    if (auto* processor = getProcessor())
        setName (titleFor (AudioProcessorEditor::editedText (processor->getProgramName (0),
                                                             processor->getChangeTracker().hasUnsavedChanges())));
}

void StandaloneWindow::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener hears property changes from the whole state tree, so labels on nodes other than
    // the kit are filtered out here.
    if (property == Keys::label && tree.hasType (Keys::kit))
        updateTitle();
}

void StandaloneWindow::enterFullScreen()
{
    auto& desktop = juce::Desktop::getInstance();
    const auto& displays = desktop.getDisplays();
    const auto* display = displays.getPrimaryDisplay();
    // Falls back to the first display when none is marked as primary; with no display at all,
    // nothing is changed.
    if (display == nullptr)
    {
        if (displays.displays.isEmpty())
            return;
        display = &displays.displays.getReference (0);
    }

    // Display areas are given in the current scale; the new scale is absolute.
    const auto scale = desktop.getGlobalScaleFactor() * (float) display->totalArea.getWidth()
                       / (float) juce::jmax (1, getWidth());
    // For example, at scale 1.5 with a display 1280 units wide and a window of 640, the new scale
    // is 1.5 * 1280 / 640 = 3, so the window's width fills the display. A zero width is raised to
    // 1 to avoid dividing by zero.
    if (scale != desktop.getGlobalScaleFactor())
        desktop.setGlobalScaleFactor (scale);
    desktop.setKioskModeComponent (this, false);
}

void StandaloneWindow::showDoubleSized()
{
    setBounds (getX(), getY(), getWidth() * 2, getHeight() * 2);
    juce::Desktop::getInstance().setGlobalScaleFactor (2.0f);
}

void StandaloneWindow::closeButtonPressed()
{
    // Goes through the quit command so that closing the window follows the same path as any other
    // quit request, including the dismissal of open dialogs.
    if (auto* application = juce::JUCEApplication::getInstance())
        application->invoke (juce::ApplicationCommandTarget::InvocationInfo (juce::StandardApplicationCommandIDs::quit),
                             false);
}

bool StandaloneWindow::openKitFile (AudioProcessor& processor, const juce::File& file)
{
    if (! file.hasFileExtension (".korvel"))
        return false;

    const auto kit = processor.getKitManager()->kitForFile (file);
    // Each step runs only if the one before succeeded, so an unknown kit, a failed load and an
    // unreadable state all end in the same null check.
    auto manifest = kit != nullptr && kit->load() ? kit->createStateStream() : nullptr;
    if (manifest == nullptr)
    {
        KORVEL_LOG ("Couldn't open kit", file);
        return false;
    }
    return processor.loadKitState (*manifest, kit);
}

void StandaloneWindow::loadMappingFile (AudioProcessor& processor, const juce::File& file)
{
    auto mapping = processor.getStateTree().getChildWithName (Keys::mapping);
    mapping.removeAllChildren (nullptr);

    juce::MemoryBlock data;
    // The size is checked first, so an oversized file is not read into memory.
    if (file.getSize() > (juce::int64) StateLoader::maximumDocumentBytes || ! file.loadFileAsData (data))
    {
        KORVEL_LOG ("Couldn't read", file);
        return;
    }

    const auto document = StateLoader::parseDocument (data.getData(), data.getSize());
    // Children are copied because a ValueTree node can have just one parent and these still belong
    // to the parsed document. A document without a mapping node gives an invalid tree, over which
    // the loop does nothing.
    for (const auto& child : document.getChildWithName (Keys::mapping))
        mapping.appendChild (child.createCopy(), nullptr);
}

void StandaloneWindow::serveCommand (int id, std::function<void()> performer)
{
    // Links the performer to the command's `invoked` signal, so performing the id ends up in the
    // function given here.
    addCommand (id).invoked.connect (this, std::move (performer));
}

void StandaloneWindow::describeCommand (int id, juce::ApplicationCommandInfo& info)
{
    // The ids handled here must match those passed to serveCommand; for another id the info is
    // left untouched. commandModifier is Ctrl, or Cmd on macOS.
    if (id == showAudioSettingsCommand)
    {
        info.setInfo ("Show Audio/MIDI Settings...", "Shows options to set audio and midi devices", "Application", 0);
        info.addDefaultKeypress (',', juce::ModifierKeys::commandModifier);
    }
    else if (id == enterFullScreenCommand)
    {
        info.setInfo ("Enter Fullscreen", "Shows application in fullscreen mode", "Application", 0);
        info.addDefaultKeypress ('y', juce::ModifierKeys::commandModifier);
    }
}

} // namespace korvel
