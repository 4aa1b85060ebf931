/*
 * Builds the plug-in's main view and ties the kit selector, pad row, menu and parameter panel to
 * the processor. User actions come in as commands, signals, menu entries or dropped files and go
 * on to kitFlows, padRow or the state tree, where changes to the mapping and the output run
 * through the edit history. The children sit in one content component that is laid out in
 * default-size units and scaled as a whole. Menu results and posted messages can outlive the
 * editor, so they hold a SafePointer and check it before acting. The constructor connects its
 * signals before update() reads the state, and the destructor withdraws what was registered
 * outside the editor.
 */
#include "editor/AudioProcessorEditor.h"
#include "editor/AboutDialog.h"
#include "editor/AsyncAlert.h"
#include "editor/CustomMappingPresetManagerDialog.h"
#include "editor/ExportKitDialog.h"
#include "editor/Palette.h"
#include "editor/ParameterSlider.h"
#include "editor/PopupMenu.h"
#include "engine/ApplicationCommands.h"
#include "engine/AudioProcessor.h"
#include "kit/Keys.h"
#include "kit/KitImporter.h"
#include "kit/MappingPresets.h"

#include <cmath>

namespace korvel
{

namespace
{
// One bit for each of the 16 MIDI channels, channel n at bit n - 1; all bits set means every
// channel is heard.
constexpr int omniMask = 0xFFFF;
// These strings are keys in the settings file, so changing one would leave the values users have
// already stored unread.
const juce::String pagingCyclesDirKey ("PagingCyclesDir");
const juce::String triggerChannelMaskKey ("TriggerChannelMask");

/** A menu action that runs only while the editor exists: a menu's result arrives
    asynchronously and may outlive the editor. */
std::function<void()> guarded (AudioProcessorEditor* editor, std::function<void (AudioProcessorEditor&)> action)
{
    return [safe = juce::Component::SafePointer<AudioProcessorEditor> (editor), action = std::move (action)]
    {
        // Checked when the action runs, not when the menu is built. With the editor gone the
        // choice is dropped silently.
        if (safe != nullptr)
            action (*safe);
    };
}
} // namespace

const char* const AudioProcessorEditor::scaleSettingKey = "EditorScale";

// The order of the steps matters: the limits are set before restoreScale clamps to them, the
// signals are connected before update() selects a pad, and the editor becomes the command target
// last, when it is complete.
AudioProcessorEditor::AudioProcessorEditor (AudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), dispatcher (std::make_shared<AssignmentDispatcher> (p)),
      kitSelector (p), padRow (p, dispatcher)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel.get());
    // A process-wide default: text is squeezed to no less than 98 % of its width before it is
    // shortened.
    juce::Font::setDefaultMinimumHorizontalScaleFactor (0.98f);
    addAndMakeVisible (content);
    setSize (defaultWidth, defaultHeight);
    setResizable (true, true);
    // Whole pixels inside the range: 75 % of 350 is 262.5, so the least height is 263.
    setResizeLimits ((int)std::ceil (defaultWidth * minimumScale), (int)std::ceil (defaultHeight * minimumScale),
                     (int)std::floor (defaultWidth * maximumScale), (int)std::floor (defaultHeight * maximumScale));
    // Dragging keeps the default proportions. A host can still impose other sizes, which resized()
    // handles.
    getConstrainer()->setFixedAspectRatio ((double)defaultWidth / (double)defaultHeight);
    // The scale is stored from a timer that each accepted resize restarts, so a drag that passes
    // through many sizes does not write the settings file for every one of them.
    scaleSaver.callback = [this] { storeScale(); };

    addEditorCommands();
    withStandaloneKeys = processor.isStandaloneWrapper();

    // Goes through the command rather than calling kitFlows directly, so the selector takes the
    // same path as the menu entry.
    kitSelector.newKitRequested.connect (this,
                                         [this]
                                         {
                                             if (isAvailable (Operation::newKit))
                                                 perform (InvocationInfo (ApplicationCommands::newKit));
                                         });
    kitSelector.kitChosen.connect (this, [this] (std::shared_ptr<Kit> kit)
                                   { kitFlows.handleKitChangeRequest (std::move (kit)); });
    kitSelector.importRequested.connect (this, [this] (juce::File source) { kitFlows.importKit (source); });
    processor.getChangeTracker().unsavedChanged.connect (this, &AudioProcessorEditor::updateEditedText);
    menuButton.menuRequested.connect (this, &AudioProcessorEditor::showHamburgerMenu);
    // Must be connected before update() selects the stored pad; a selection signalled earlier
    // would be missed and no parameter panel made.
    padRow.selectionChanged.connect (this, &AudioProcessorEditor::showParameterPanel);

    menuButton.setIcon ("EllipsisVertical.svg");
    menuButton.setTooltip (juce::translate ("Menu"));
    content.addAndMakeVisible (padRow);
    content.addAndMakeVisible (kitSelector);
    content.addAndMakeVisible (menuButton);
    missingSamplesNotice = std::make_unique<MissingSamplesNotice> (processor, content);

    update();
    restoreScale();

    if (processor.isStandaloneWrapper())
        setupStandaloneHotKeys();

    // A result that came in before this editor existed is shown by a timer, once the constructor
    // has returned and the message loop runs. Otherwise the editor waits for the processor's
    // signal.
    if (processor.hasUnseenUpdateResult())
    {
        updateNoticeTimer.callback = [this] { showUpdateNotices (false); };
        updateNoticeTimer.startTimer (1);
    }
    else
    {
        processor.updateResultArrived.connect (this, [this] { showUpdateNotices (false); });
    }

    processor.setEditorCommandTarget (this);
}

AudioProcessorEditor::~AudioProcessorEditor()
{
    // A size still waiting for its timer is stored now; closing the editor soon after a resize
    // would otherwise lose it.
    if (scaleSaver.isTimerRunning())
    {
        scaleSaver.stopTimer();
        storeScale();
    }
    // The look and feel is shared between editors. Just the last holder resets the default:
    // earlier, other editors would lose their look, and later, the default would point to a
    // deleted object.
    if (SharedSingleton<LookAndFeel>::getNumHolders() == 1)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    processor.setEditorCommandTarget (nullptr);
    // Learning ends with the editor: the processor would otherwise play nothing.
    if (isMidiLearnActive())
        processor.getEventMapper().setLearnTarget (nullptr);
    // The listener was added to the window around the editor, which can outlive it and would keep
    // a pointer to the destroyed keyTrigger.
    if (hotKeyTarget != nullptr)
        hotKeyTarget->removeKeyListener (&keyTrigger);
    removeKeyListener (&keyTrigger);

    // The dialogs are windows of their own, not children, so nothing else here deletes them. They
    // must go before the members do, since the preset dialog works on this editor's presetManager.
    // A dialog already closed gives null, and deleting null does nothing.
    for (auto* window : {aboutWindow.getComponent(), presetManagerWindow.getComponent(), exportWindow.getComponent()})
        delete window;

    // Removed by hand while the dispatcher, the pad row and the content it sits in still exist.
    parameterPanel.reset();
}

// The switch has no default label, so a compiler that warns about unhandled enumerators points to
// a new operation; until it is listed, it counts as unavailable.
bool AudioProcessorEditor::isAvailable (Operation operation)
{
    switch (operation)
    {
    case Operation::sendFeedback:
    case Operation::newKit:
    case Operation::openKit:
    case Operation::saveKit:
    case Operation::saveKitAs:
    case Operation::saveAsUserKit:
    case Operation::changeKit:
    case Operation::openDroppedKit:
    case Operation::applyGeneralMidiPreset:
    case Operation::storeCustomMapping:
    case Operation::exportKit:
    case Operation::showPresetManager:
    case Operation::showAbout:
        return true;
    case Operation::midiLearn:
        return true;
    case Operation::checkForUpdates:
        return true;
    }
    return false;
}

void AudioProcessorEditor::addEditorCommands()
{
    const std::tuple<int, Operation, std::function<void()>> commands[] = {
        {ApplicationCommands::newKit, Operation::newKit, [this] { kitFlows.newKit(); }},
        {ApplicationCommands::openKit, Operation::openKit, [this] { kitFlows.openKit(); }},
        {ApplicationCommands::saveKit, Operation::saveKit, [this] { kitFlows.saveKit(); }},
        {ApplicationCommands::saveKitAs, Operation::saveKitAs, [this] { kitFlows.saveKitAs(); }},
        {ApplicationCommands::addToUserKits, Operation::saveAsUserKit, [this] { kitFlows.saveAsUserKit(); }},
        {ApplicationCommands::exportKit, Operation::exportKit, [this] { showExportDialog(); }},
    };
    // An operation that is not available still gets its command, but disabled and without a
    // handler.
    for (const auto& [id, operation, perform] : commands)
    {
        auto& command = addCommand (id);
        command.enabled = isAvailable (operation);
        if (command.enabled)
            command.invoked.connect (this, perform);
    }

    auto& history = processor.getEditHistory();
    // The history belongs to the processor, which outlives its editor, so the captured reference
    // stays valid while the connection exists.
    addCommand (ApplicationCommands::undo).invoked.connect (this, [&history] { history.undo(); });
    addCommand (ApplicationCommands::redo).invoked.connect (this, [&history] { history.redo(); });
    history.changed.connect (this, &AudioProcessorEditor::updateUndoCommands);
    // The signal reports later changes only, so the present state is fetched once by hand.
    updateUndoCommands();
}

void AudioProcessorEditor::updateUndoCommands()
{
    const auto& history = processor.getEditHistory();
    const std::tuple<int, bool, juce::String, const char*> states[] = {
        {ApplicationCommands::undo, history.canUndo(), history.getUndoName(), "Undo"},
        {ApplicationCommands::redo, history.canRedo(), history.getRedoName(), "Redo"},
    };
    for (const auto& [id, possible, step, verb] : states)
        if (auto* command = getCommand (id))
        {
            command->enabled = possible;
            // A step named "Choose Mapping Preset" gives "Undo Choose Mapping Preset". With
            // nothing to undo, or a step without a name, the short name is empty.
            command->shortName = possible && step.isNotEmpty() ? juce::translate (verb) + " " + step : juce::String();
        }
    // The manager does not notice changes to the command objects by itself; without this call,
    // menus and buttons that listen to it would keep the old state.
    processor.getCommandManager().commandStatusChanged();
}

juce::PropertiesFile* AudioProcessorEditor::settings() const { return processor.getSettings(); }

// Saves at once instead of leaving it to the settings file's own timing, so a choice survives a
// host that ends abruptly. Without a settings file the value is dropped.
void AudioProcessorEditor::writeSetting (const juce::String& key, const juce::var& value)
{
    if (auto* props = settings())
    {
        props->setValue (key, value);
        props->saveIfNeeded();
    }
}

//==============================================================================
void AudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto background = findColour (juce::ResizableWindow::backgroundColourId);
    if (!dropHighlight)
    {
        g.fillAll (background);
        return;
    }
    // During a drag the whole area gets the highlight colour, and the background then covers all
    // but a rim of 5 pixels, which leaves a frame.
    g.fillAll (Palette::highlightColour);
    g.setColour (background);
    const auto inner = getLocalBounds().reduced (5);
    g.fillRect (inner.getX(), inner.getY(), juce::jmax (0, inner.getWidth()), juce::jmax (0, inner.getHeight()));
}

void AudioProcessorEditor::resized()
{
    // The children keep the layout of the default size; the content is scaled to the
    // editor, and a size off the aspect ratio widens or heightens the layout instead.
    scale = juce::jlimit (minimumScale, maximumScale,
                          juce::jmin ((double)getWidth() / defaultWidth, (double)getHeight() / defaultHeight));
    content.setTransform (juce::AffineTransform::scale ((float)scale));
    // The bounds are in units before scaling, hence the division. An editor at 0.9 times the
    // default width and 0.8 times the default height (280 of 350) gets the scale 0.8: the content
    // is 280 / 0.8 = 350 high as by default, but 0.9 / 0.8 = 1.125 times the default width.
    content.setBounds (0, 0, juce::roundToInt (getWidth() / scale), juce::roundToInt (getHeight() / scale));
    layOutContent();

    // Sizes the user can choose are kept; a host's or a test's odd size is not.
    if (auto* limits = getConstrainer(); limits != nullptr && getWidth() >= limits->getMinimumWidth() &&
                                         getWidth() <= limits->getMaximumWidth() &&
                                         getHeight() >= limits->getMinimumHeight() &&
                                         getHeight() <= limits->getMaximumHeight())
        scaleSaver.startTimer (400);
}

// Does nothing when no scale was ever stored, so the editor keeps the default size the constructor
// gave it.
void AudioProcessorEditor::restoreScale()
{
    auto* props = settings();
    if (props == nullptr || !props->containsKey (scaleSettingKey))
        return;
    const auto stored = props->getDoubleValue (scaleSettingKey, 1.0);
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // values.
    if (!(stored > 0.0))
        return;
    auto& limits = *getConstrainer();
    // Clamping also settles the rounding: a stored 0.75 gives 350 * 0.75 = 262.5, and whichever
    // way that rounds, the least height makes it 263. The new size reaches the scale through
    // resized().
    setSize (juce::jlimit (limits.getMinimumWidth(), limits.getMaximumWidth(), juce::roundToInt (defaultWidth * stored)),
             juce::jlimit (limits.getMinimumHeight(), limits.getMaximumHeight(),
                           juce::roundToInt (defaultHeight * stored)));
}

void AudioProcessorEditor::storeScale()
{
    // A missing key reads as 1.0, so an editor left at the default size writes nothing, and
    // neither does one whose stored scale is unchanged.
    if (auto* props = settings(); props != nullptr && props->getDoubleValue (scaleSettingKey, 1.0) != scale)
        writeSetting (scaleSettingKey, scale);
}

// Works in the content's unscaled units. It runs after each resize and after a new parameter panel
// is added, since a new panel causes no resize of its own.
void AudioProcessorEditor::layOutContent()
{
    using Track = juce::Grid::TrackInfo;
    const auto d = spacing;
    // The area starts 2 pixels further left and is 2 wider, so its right edge stays at the
    // content's width minus d. The pad row and the panel use the extra 2 pixels; the kit selector
    // gives them back through its left margin and starts at d.
    const juce::Rectangle<int> area (d - 2, d, juce::jmax (0, content.getWidth() - 2 * d) + 2,
                                     juce::jmax (0, content.getHeight() - 2 * d));

    juce::Grid grid;
    grid.justifyItems = juce::Grid::JustifyItems::stretch;
    grid.alignItems = juce::Grid::AlignItems::stretch;
    grid.justifyContent = juce::Grid::JustifyContent::stretch;
    grid.alignContent = juce::Grid::AlignContent::stretch;
    grid.columnGap = grid.rowGap = juce::Grid::Px (10);
    grid.templateColumns = {Track (juce::Grid::Fr (1)), Track (juce::Grid::Px (25))};
    // The selector and pad rows are fixed, and the middle row takes what is left. At the default
    // height of 350 that is 350 - 2d - 24 - 80 - 2 * 10 = 226 - 2d.
    grid.templateRows = {Track (juce::Grid::Px (24)), Track (juce::Grid::Fr (1)), Track (juce::Grid::Px (80))};
    // The items are placed in list order. The empty third one reserves the middle row for the
    // parameter panel, and its index 2 is used below, so the order must stay.
    grid.items = {juce::GridItem (kitSelector).withMargin (juce::GridItem::Margin (0, 0, 0, 2)),
                  juce::GridItem (menuButton), juce::GridItem().withColumn ({juce::GridItem::Span (2), {}}),
                  juce::GridItem (padRow).withColumn ({juce::GridItem::Span (2), {}})};
    grid.performLayout (area);

    // The panel may not exist, so it is no grid item itself but takes the placeholder's bounds.
    // They are known only after performLayout.
    if (parameterPanel != nullptr)
        parameterPanel->setBounds (grid.items.getReference (2).currentBounds.toNearestInt());
}

// Tells a host which parameter a control stands for; -1 means none. Just the component itself is
// examined, not its parents.
int AudioProcessorEditor::getControlParameterIndex (juce::Component& component)
{
    if (auto* slider = dynamic_cast<ParameterSlider*> (&component))
        return slider->getParameterIndex();
    return -1;
}

//==============================================================================
juce::String AudioProcessorEditor::firstKitFile (const juce::StringArray& files)
{
    // The order of the list decides, not the type: an importable file that comes before a .korvel
    // file is the one returned. An empty string means that no file can be used.
    for (const auto& path : files)
    {
        const auto name = path.fromLastOccurrenceOf ("/", false, false);
        // The last dot counts and case does not, so "My.Kit.KORVEL" is recognised.
        if (name.contains (".") && name.fromLastOccurrenceOf (".", true, false).equalsIgnoreCase (".korvel"))
            return path;
        if (KitImporter::canImport (juce::File (path)))
            return path;
    }
    return {};
}

bool AudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // The same search as in filesDropped, so a drag is accepted exactly when the drop would find a
    // file to load.
    return firstKitFile (files).isNotEmpty();
}

void AudioProcessorEditor::setDropHighlight (bool shouldHighlight)
{
    dropHighlight = shouldHighlight;
    repaint();
}

void AudioProcessorEditor::fileDragEnter (const juce::StringArray&, int, int) { setDropHighlight (true); }

void AudioProcessorEditor::fileDragExit (const juce::StringArray&) { setDropHighlight (false); }

void AudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop ends the drag, so the frame is taken away first, ahead of the early return and of
    // whatever the load shows.
    setDropHighlight (false);
    const auto kitFile = firstKitFile (files);
    if (kitFile.isEmpty())
        return;
    // firstKitFile returns either a native kit or something the importer takes, and the extension
    // tells which way to go.
    if (juce::File (kitFile).hasFileExtension (Kit::fileExtension))
        kitFlows.setKitCopyingToUserKitsIfNeeded (juce::File (kitFile));
    else
        kitFlows.importKit (juce::File (kitFile));
}

//==============================================================================
juce::String AudioProcessorEditor::editedText (const juce::String& label, bool edited)
{
    // A state that names no kit (a host's, made by hand) shows the name a new kit gets.
    const auto name = label.isNotEmpty() ? label : juce::translate ("Untitled");
    // An edited "My Kit" becomes "My Kit – Edited". The dash is given as UTF-8 bytes through
    // CharPointer_UTF8, since juce::String's constructor from plain characters expects ASCII.
    return edited ? name + " " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93")) + " Edited" : name;
}

void AudioProcessorEditor::updateEditedText (bool edited)
{
    // Without a kit child the lookup gives an invalid tree, whose property reads as an empty
    // string; editedText then supplies the name.
    const auto label = processor.getStateTree().getChildWithName (Keys::kit).getProperty (Keys::label).toString();
    const auto text = editedText (label, edited);
    // Sent without notification, so that showing a name is not mistaken for the user entering or
    // choosing one.
    kitSelector.setText (text, juce::dontSendNotification);
    kitSelector.setEdited (edited);
    kitTitleChanged.emit (text);
}

void AudioProcessorEditor::update()
{
    auto& state = processor.getStateTree();
    const auto viewState = state.getChildWithName (Keys::viewState);
    // A state without a view state, or without a slot in it, selects pad 0.
    padRow.selectPad ((int)viewState.getProperty (Keys::selectedSlot, 0));

    const auto kit = state.getChildWithName (Keys::kit);
    // Shows the plain name for now; the posted call below replaces it with the one that reflects
    // unsaved changes.
    kitSelector.setText (editedText (kit.getProperty (Keys::label).toString(), false), juce::dontSendNotification);

    // Posted because update() runs inside the constructor. By the time the message arrives,
    // whoever made the editor has been able to connect to kitTitleChanged and put the editor on
    // screen, where the failure message belongs.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<AudioProcessorEditor> (this)]
        {
            if (safe == nullptr)
                return;
            safe->showPendingLoadFailure();
            safe->updateEditedText (safe->processor.getChangeTracker().hasUnsavedChanges());
        });

    const auto ref = kit.getProperty (Keys::ref).toString();
    if (ref.isNotEmpty())
    {
        const juce::URL url (ref);
        if (url.isLocalFile())
        {
            const auto file = url.getLocalFile();
            const auto date = (juce::int64)kit.getProperty (Keys::date, 0);
            // The file counts as the current kit file only if it was not modified after the date
            // kept in the state, as it may otherwise hold something else. With a date of 5000 and
            // a file time of 6000 it is not taken over, and a missing date reads as 0, which fails
            // for any file modified after 1970.
            if (file.existsAsFile() && date >= file.getLastModificationTime().toMilliseconds())
                kitFlows.setCurrentKitFile (file.getFullPathName());
        }
    }
}

void AudioProcessorEditor::showPendingLoadFailure()
{
    if (!processor.hasPendingLoadFailure())
        return;
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon,
                                            juce::translate ("Loading Project Failed"),
                                            processor.getPendingLoadFailureMessage(), juce::translate ("Ok"), this);
    // Cleared once the message has been handed over, so the next update() or the next editor does
    // not show it again.
    processor.clearPendingLoadFailure();
}

// Makes a new panel for every selection, as a panel is bound to one pad's sound and index. With no
// pad, the old panel is removed and none takes its place.
void AudioProcessorEditor::showParameterPanel (PadComponent* pad)
{
    parameterPanel.reset();
    if (pad == nullptr)
        return;

    // Written without an undo manager: selecting a pad is a matter of the view and must not become
    // an undo step.
    auto viewState = processor.getStateTree().getOrCreateChildWithName (Keys::viewState, nullptr);
    viewState.setProperty (Keys::selectedSlot, pad->getIndex(), nullptr);

    parameterPanel = std::make_unique<SampledSoundEditor> (processor, pad->getSound(), pad->getIndex(), dispatcher);
    parameterPanel->sampleRequested.connect (this,
                                             [this] (int index)
                                             {
                                                 if (auto* requested = padRow.getPad (index))
                                                     padRow.choosePadSample (*requested);
                                             });
    // A file dropped onto the overview loads as one dropped onto the pad would. Loading
    // selects the pad again, which replaces this panel: not while its display is handling the drop.
    parameterPanel->getOverviewDisplay().onFileDropped = [this, index = pad->getIndex()] (const juce::File& file)
    {
        // The pad is looked up by index when the message runs, because pad components and the
        // editor itself may have changed by then; if either is missing, the drop is ignored.
        juce::MessageManager::callAsync (
            [self = juce::Component::SafePointer<AudioProcessorEditor> (this), index, file]
            {
                if (self != nullptr)
                    if (auto* target = self->padRow.getPad (index))
                        self->padRow.loadSample (*target, SampleSource (file), file.getFileNameWithoutExtension(),
                                                 true);
            });
    };
    // The layer strip's drops and replacements go through the pad row, which shows why a
    // load failed; later, as the panel is made again when the pad's sound changes.
    auto& strip = parameterPanel->getOverviewDisplay().getLayerStrip();
    // Wraps a pad row action so that it runs from the message loop, with the pad found again by
    // its index. The lambdas below copy this helper and stay valid after the function returns.
    const auto later = [this, index = pad->getIndex()] (std::function<void (PadRow&, PadComponent&)> action)
    {
        juce::MessageManager::callAsync (
            [self = juce::Component::SafePointer<AudioProcessorEditor> (this), index, action]
            {
                if (self != nullptr)
                    if (auto* target = self->padRow.getPad (index))
                        action (self->padRow, *target);
            });
    };
    // The file list is copied into the posted action, as the reference is good only for the
    // duration of the drop callback.
    strip.onFilesDropped = [later] (const juce::StringArray& files)
    { later ([files] (PadRow& row, PadComponent& target) { row.addLayers (target, files); }); };
    strip.onReplaceRequested = [later] (int layer)
    { later ([layer] (PadRow& row, PadComponent& target) { row.chooseLayerSample (target, layer); }); };
    content.addAndMakeVisible (*parameterPanel);
    // Adding the panel gives it no bounds; they come from the grid's placeholder.
    layOutContent();
}

//==============================================================================
bool AudioProcessorEditor::isMidiLearnActive() const
{
    // The mapper holds one learn target, so learning counts as active here only when that target
    // is this editor's own dispatcher.
    return processor.getEventMapper().getLearnTarget() == std::static_pointer_cast<MidiLearnReceiver> (dispatcher);
}

void AudioProcessorEditor::toggleMidiLearn()
{
    // Tested here as well as in the menu, because the keyboard shortcut reaches this method
    // without passing the menu entry.
    if (!isAvailable (Operation::midiLearn))
        return;

    // Decided before the learn target changes, since isMidiLearnActive reads that target.
    const bool start = !isMidiLearnActive();
    processor.getEventMapper().setLearnTarget (start ? dispatcher : nullptr);
    dispatcher->setCurrentConsumer (nullptr);
    dispatcher->setLearning (start);
    dispatcher->assignmentsChanged.emit();

    // Comes after the consumer was cleared, so that learning starts at the selected pad. Stopping,
    // or starting with no pad selected, leaves the consumer cleared.
    if (auto* selected = padRow.getSelectedPad(); start && selected != nullptr)
        selected->makeCurrent();
}

void AudioProcessorEditor::setupStandaloneHotKeys()
{
    setWantsKeyboardFocus (true);
    // While the constructor runs, the editor is not yet inside the standalone window and is its
    // own top-level component. The timer waits half a second and then listens on the window too,
    // so keys work when the focus is outside the editor.
    hotKeyTimer.callback = [this]
    {
        if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
        {
            hotKeyTarget = top;
            top->addKeyListener (&keyTrigger);
        }
        addKeyListener (&keyTrigger);
    };
    hotKeyTimer.startTimer (500);

    auto& voices = processor.getVoiceDispatcher();
    keyTrigger.padKeyPressed.connect (this, [&voices] (int pad) { voices.trigger (pad); });
    keyTrigger.selectedPadKeyPressed.connect (this,
                                              [this, &voices]
                                              {
                                                  const auto* selected = padRow.getSelectedPad();
                                                  // With no pad selected, the key plays pad 0.
                                                  voices.trigger (selected != nullptr ? selected->getIndex() : 0);
                                              });
    keyTrigger.nextPadKeyPressed.connect (this, [this] { padRow.selectNextOccupiedPad(); });
    keyTrigger.previousPadKeyPressed.connect (this, [this] { padRow.selectPreviousOccupiedPad(); });
    keyTrigger.learnKeyPressed.connect (this, &AudioProcessorEditor::toggleMidiLearn);
}

//==============================================================================
void AudioProcessorEditor::showHamburgerMenu (bool withExport)
{
    PopupMenu::show (createHamburgerMenu (withExport), juce::PopupMenu::Options().withTargetComponent (&menuButton));
}

std::unique_ptr<PopupMenu> AudioProcessorEditor::createHamburgerMenu (bool withExport)
{
    auto menu = std::make_unique<PopupMenu>();
    auto& commands = processor.getCommandManager();
    const bool standalone = processor.isStandaloneWrapper();

    // Relies on the command ids from newKit to addToUserKits being consecutive, so an id inserted
    // between them appears in this menu.
    for (int id = ApplicationCommands::newKit; id <= ApplicationCommands::addToUserKits; ++id)
        menu->addCommand (commands, id);
    if (withExport)
        menu->addCommand (commands, ApplicationCommands::exportKit);
    menu->addSeparatorItem();
    menu->addCommand (commands, ApplicationCommands::undo);
    menu->addCommand (commands, ApplicationCommands::redo);
    menu->addSeparatorItem();

    auto* props = settings();
    // Staying in the folder is the default, both without settings and without a stored value.
    const bool stayInFolder = props == nullptr || props->getBoolValue (pagingCyclesDirKey, true);
    auto browsing = std::make_shared<PopupMenu>();
    // The choice is stored as "1" or as an empty value, which getBoolValue reads as false. The
    // empty value has to be written, because a missing key would mean true.
    for (const bool stay : {true, false})
        browsing->addItem (
            juce::translate (stay ? "Stay in the Same Folder" : "Continue to Next / Previous Folder"),
            guarded (this, [stay] (AudioProcessorEditor& e) { e.writeSetting (pagingCyclesDirKey, stay ? "1" : ""); }),
            true, stay == stayInFolder);
    menu->addSubMenuItem (juce::translate ("Sample Browsing Buttons"), browsing);
    menu->addSeparatorItem();

    // The choice between one main output and separate channels is offered only inside a host.
    if (!standalone)
    {
        auto sounds = processor.getStateTree().getChildWithName (Keys::sounds);
        const bool multiOut = sounds.getProperty (Keys::multiOut, false);
        const bool mono = processor.getMainBusNumOutputChannels() == 1;
        auto output = std::make_shared<PopupMenu>();
        for (const bool toMulti : {false, true})
            output->addItem (juce::translate (toMulti ? "16 Channel Output (One Channel per Pad)"
                                                      : (mono ? "Mono Output" : "Stereo Output")),
                             guarded (this,
                                      [toMulti] (AudioProcessorEditor& e)
                                      {
                                          auto& history = e.processor.getEditHistory();
                                          // The edit object encloses the change until the action
                                          // ends, which makes it one undo step under this name.
                                          const EditHistory::Edit edit (history,
                                                                        juce::translate ("Change Audio Output"));
                                          e.processor.getStateTree()
                                              .getChildWithName (Keys::sounds)
                                              .setProperty (Keys::multiOut, toMulti, history.getUndoManager());
                                      }),
                             true, multiOut == toMulti);
        menu->addSubMenuItem (juce::translate ("Audio Output"), output);
    }

    auto learn = menu->addItem (juce::translate ("Edit MIDI Map (MIDI Learn)"),
                                guarded (this, [] (AudioProcessorEditor& e) { e.toggleMidiLearn(); }),
                                isAvailable (Operation::midiLearn), isMidiLearnActive());
    // This text is for display only. The key itself is handled by keyTrigger, which is connected
    // in the standalone version alone, so no shortcut is shown elsewhere.
    if (standalone)
        learn->setShortcutText (juce::KeyPress ('m', juce::ModifierKeys::commandModifier, 0).getTextDescription());

    auto presets = std::make_shared<PopupMenu>();
    populateMappingPresetsMenu (presets.get());
    menu->addSubMenuItem (juce::translate ("MIDI Map Presets"), presets);

    if (standalone)
    {
        const auto mask = processor.getTriggerChannelMask();
        auto channels = std::make_shared<PopupMenu>();
        // The new mask goes both to the processor, where it takes effect, and to the settings
        // file.
        auto setMask = [this] (int newMask)
        {
            return guarded (this,
                            [newMask] (AudioProcessorEditor& e)
                            {
                                e.processor.setTriggerChannelMask (newMask);
                                e.writeSetting (triggerChannelMaskKey, newMask);
                            });
        };
        channels->addItem (juce::translate ("Omni"), setMask (omniMask), true, mask == omniMask);
        channels->addSeparatorItem();
        // Channel 10 has the mask 1 << 9 = 512. A mask of several but not all channels matches no
        // entry, so none is ticked.
        for (int channel = 1; channel <= 16; ++channel)
            channels->addItem (juce::String (channel), setMask (1 << (channel - 1)), true, mask == 1 << (channel - 1));
        menu->addSubMenuItem (juce::translate ("MIDI Channel"), channels);
        menu->addSeparatorItem();
        menu->addCommand (commands, ApplicationCommands::showAudioSettings);
    }
    else
    {
        menu->addSeparatorItem();
    }
    menu->addSeparatorItem();

    // The Alt key is read when the entry is chosen, not when the menu is built; holding it opens
    // the dialog with the installation id.
    menu->addItem (juce::translate ("About"),
                   guarded (this, [] (AudioProcessorEditor& e)
                            { e.showAboutDialog (juce::ModifierKeys::currentModifiers.isAltDown()); }),
                   isAvailable (Operation::showAbout));
    menu->addItem (juce::translate ("Send Feedback"),
                   guarded (this, [] (AudioProcessorEditor& e) { e.sendFeedback(); }),
                   isAvailable (Operation::sendFeedback));
    menu->addItem (juce::translate ("Check for Updates Now"),
                   guarded (this, [] (AudioProcessorEditor& e) { e.checkForUpdatesNow(); }),
                   isAvailable (Operation::checkForUpdates));
    return menu;
}

void AudioProcessorEditor::populateMappingPresetsMenu (PopupMenu* menu)
{
    if (menu == nullptr)
        return;
    auto& state = processor.getStateTree();
    // The stored preset id decides which entry is ticked; an id that matches none leaves them all
    // without a tick.
    const auto current = state.getChildWithName (Keys::mapping).getProperty (Keys::preset).toString();

    // Takes a function instead of a finished tree, so a built-in mapping is created only when its
    // entry is chosen.
    auto apply = [this] (std::function<juce::ValueTree()> makePreset, juce::String id)
    {
        return guarded (this, [makePreset = std::move (makePreset), id] (AudioProcessorEditor& e)
                        { e.applyMappingPreset (makePreset(), id); });
    };

    menu->addItem (juce::translate ("Chromatic Keys"), apply (&MappingPresets::createChromaticMapping, "chromatic"),
                   true, current == "chromatic");
    menu->addItem (juce::translate ("White Keys"), apply (&MappingPresets::createWhiteKeysMapping, "whiteKeys"), true,
                   current == "whiteKeys");
    // Goes through kitFlows rather than apply. The label tells whether the state has a General
    // MIDI mapping, but the entry can be chosen either way.
    menu->addItem (
        juce::translate (MappingPresets::hasGeneralMidiMapping (state) ? "General MIDI" : "General MIDI (unmapped)"),
        guarded (this, [] (AudioProcessorEditor& e) { e.kitFlows.applyGeneralMidiPreset(); }),
        isAvailable (Operation::applyGeneralMidiPreset), current == "generalMidiMapping");

    const auto userPresets = presetManager.getPresets();
    if (!userPresets.empty())
    {
        menu->addSeparatorItem();
        for (const auto& preset : userPresets)
        {
            // Copied for the action, because the list of presets is local and gone by the time a
            // menu entry is chosen.
            const auto mapping = preset.mapping;
            menu->addItem (preset.name, apply ([mapping] { return mapping; }, preset.id), true, current == preset.id);
        }
    }

    menu->addSeparatorItem();
    menu->addItem (juce::translate ("Save Current Map..."),
                   guarded (this, [] (AudioProcessorEditor& e) { e.kitFlows.storeCustomMapping(); }),
                   isAvailable (Operation::storeCustomMapping));
    menu->addItem (juce::translate ("Manage Presets..."),
                   guarded (this, [] (AudioProcessorEditor& e) { e.showPresetManager(); }),
                   isAvailable (Operation::showPresetManager));
}

// Replaces the contents of the mapping node rather than the node itself, so references and
// listeners attached to it stay in place. Without a mapping node in the state it does nothing.
void AudioProcessorEditor::applyMappingPreset (const juce::ValueTree& preset, const juce::String& id)
{
    auto mapping = processor.getStateTree().getChildWithName (Keys::mapping);
    if (!mapping.isValid())
        return;
    auto& history = processor.getEditHistory();
    // Groups the removals, the additions and the new id, so that a single undo brings back the
    // former mapping.
    const EditHistory::Edit edit (history, juce::translate ("Choose Mapping Preset"));
    auto* undo = history.getUndoManager();
    // Runs from the last child down, since removing one moves those behind it to lower indices.
    for (int i = mapping.getNumChildren(); --i >= 0;)
        mapping.removeChild (i, undo);
    // A ValueTree can have only one parent, so the children are copied; a user preset stays whole
    // and can be applied again.
    for (const auto& child : preset)
        mapping.appendChild (child.createCopy(), undo);
    // This is the id that populateMappingPresetsMenu compares to tick the entry.
    mapping.setProperty (Keys::preset, id, undo);
}

//==============================================================================
juce::URL AudioProcessorEditor::feedbackUrl()
{
    // The details travel as query parameters, which juce::URL escapes, so a host description with
    // spaces needs no treatment here.
    const auto pluginType = AboutDialog::wrapperName (juce::PluginHostType::getPluginLoadedAs());
    return juce::URL ("https://korvel.audio/korvel/feedback")
        .withParameter ("platform", juce::SystemStats::getOperatingSystemName())
        .withParameter ("word_size", "64")
        .withParameter ("plugin_type", pluginType)
        .withParameter ("host", juce::PluginHostType().getHostDescription())
        .withParameter ("version", "1.0.9");
}

void AudioProcessorEditor::sendFeedback() { feedbackUrl().launchInDefaultBrowser(); }

void AudioProcessorEditor::checkForUpdatesNow()
{
    // The manual flag passes over a skipped version and the half-hour pause. The alerts below are
    // for when neither an update nor an unread announcement was shown.
    if (showUpdateNotices (true))
        return;
    // "Already up to date." only on the server's word: without an answer nothing is known.
    const auto& query = processor.getUpdateQuery();
    auto alert = std::make_shared<AsyncAlert>();
    alert->icon = juce::MessageBoxIconType::InfoIcon;
    if (query.hasAnswered())
    {
        alert->title = juce::translate ("No Updates");
        alert->message = juce::translate ("Already up to date.");
    }
    else if (query.isRunning())
    {
        alert->title = juce::translate ("Checking for Updates");
        alert->message = juce::translate ("The update server has not answered yet. Please try again in a moment.");
    }
    else
    {
        alert->title = juce::translate ("Update Server Not Reached");
        alert->message = juce::translate ("The update server could not be reached. Please check the internet "
                                          "connection and try again later.");
    }
    alert->buttons = {{juce::translate ("OK"), 0, juce::KeyPress (juce::KeyPress::returnKey)}};
    AsyncAlert::show (alert, this);
}

// Shows at most one dialog for each call and returns whether it did; an available update comes
// before announcements. Without settings it shows nothing, as there would be no record of what was
// already seen.
bool AudioProcessorEditor::showUpdateNotices (bool manual)
{
    auto* props = settings();
    if (props == nullptr)
        return false;
    const auto result = processor.getUpdateQuery().getResult();

    if (result.versionAvailable > 0)
    {
        // The host's file name is part of the key, so the time of the last dialog is kept
        // separately for each host application.
        const auto key = "lastUpdateDialog_"
                         + juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();
        // Milliseconds since 1970 do not fit into 32 bits, hence the string and the 64-bit read. A
        // missing value counts as 0, long enough ago for the dialog to appear.
        const auto last = props->getValue (key, "0").getLargeIntValue();
        const auto skip = props->getIntValue ("skipUpdateVersion", 0);
        const auto now = juce::Time::currentTimeMillis();
        // 1800000 ms are 30 minutes: after a dialog at 10:00, an editor opened at 10:20 stays
        // quiet and one opened at 10:31 shows it again. A version the user chose to skip stays
        // quiet until a different one is offered.
        if (manual || (skip != result.versionAvailable && now - last > 1800000))
        {
            updateDialog = FutureMessageDialog::forUpdate (*this, props, result);
            processor.clearUnseenUpdateResult();
            writeSetting (key, juce::String (now));
            return true;
        }
    }

    // The ids are kept as one comma-separated string, so "3,7" means that announcements 3 and 7
    // were shown.
    auto viewed = juce::StringArray::fromTokens (props->getValue ("viewedMessages"), ",", {});
    viewed.removeEmptyStrings();
    for (const auto& announcement : result.announcements)
    {
        const auto id = juce::String (announcement.id);
        if (viewed.contains (id))
            continue;
        updateDialog = FutureMessageDialog::forAnnouncement (*this, props, announcement);
        // Recorded as soon as the dialog is made, not when it is closed. Further unread
        // announcements are left for a later call.
        viewed.add (id);
        writeSetting ("viewedMessages", viewed.joinIntoString (","));
        processor.clearUnseenUpdateResult();
        return true;
    }
    return false;
}

// Opens the dialog without blocking and returns its window, which deletes itself when closed;
// callers must therefore keep it in a pointer that notices this. The parameter content is the
// dialog's component, not the editor's member of the same name.
juce::DialogWindow* AudioProcessorEditor::launchDialog (const juce::String& title,
                                                       std::unique_ptr<juce::Component> content, bool resizable)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = juce::translate (title);
    options.dialogBackgroundColour = findColour (juce::ResizableWindow::backgroundColourId);
    // release() gives up ownership at the moment setOwned takes it over, so the component is
    // deleted once, together with the window.
    options.content.setOwned (content.release());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = resizable;
    return options.launchAsync();
}

void AudioProcessorEditor::showExportDialog()
{
    auto dialog = std::make_unique<ExportKitDialog> (processor);
    // Connected before the dialog is moved into its window, as the local pointer is null
    // afterwards.
    dialog->exportConfirmed.connect (this, [this] (Kit::SaveOptions options) { kitFlows.exportKit (options); });
    // An export window that is still open is replaced, so there is never a second one; if it was
    // closed, the pointer is null and nothing is deleted.
    delete exportWindow.getComponent();
    exportWindow = launchDialog ("Export Kit", std::move (dialog), true);
}

void AudioProcessorEditor::showAboutDialog (bool withInstallationId)
{
    delete aboutWindow.getComponent();
    aboutWindow = launchDialog ("About", std::make_unique<AboutDialog> (settings(), withInstallationId), false);
}

void AudioProcessorEditor::showPresetManager()
{
    delete presetManagerWindow.getComponent();
    // The dialog works directly on the editor's presetManager, so its changes appear the next time
    // the presets menu is built, and the window must not outlive the editor.
    presetManagerWindow =
        launchDialog ("Custom Mapping Presets", std::make_unique<CustomMappingPresetManagerDialog> (presetManager), true);
}

} // namespace korvel
