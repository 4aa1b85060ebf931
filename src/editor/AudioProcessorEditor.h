#pragma once

#include "analysis/UIProcessingThreadPool.h"
#include "common/SharedSingleton.h"
#include "editor/ApplicationCommandTarget.h"
#include "editor/AssignmentDispatcher.h"
#include "editor/HamburgerMenuButton.h"
#include "editor/KeyTrigger.h"
#include "editor/KitComboBox.h"
#include "editor/KitFileFlows.h"
#include "editor/LookAndFeel.h"
#include "editor/MissingSamplesNotice.h"
#include "editor/OverlayAlert.h"
#include "editor/PadRow.h"
#include "editor/SampledSoundEditor.h"
#include "editor/WindowCloseRepainter.h"
#include "kit/CustomMappingPresetManager.h"
#include "updates/FutureMessageDialog.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <tuple>

namespace korvel
{

class AudioProcessor;
class PopupMenu;

/** The editor window's content: the kit selector, the menu button, the selected pad's
    parameter panel and the pad row. Holds no model: every change goes into the processor's
    state tree, the processor or the settings file. */
class AudioProcessorEditor : public juce::AudioProcessorEditor,
                             public ApplicationCommandTarget,
                             public juce::FileDragAndDropTarget,
                             public Object
{
public:
    static constexpr int defaultWidth = 920;
    static constexpr int defaultHeight = 350;
    /** The editor-wide spacing. */
    static constexpr int spacing = 10;
    /** The range of sizes the user may give the editor, as scales of the default size. */
    static constexpr double minimumScale = 0.75;
    static constexpr double maximumScale = 2.0;
    /** The settings key holding the scale the user last gave the editor. */
    static const char* const scaleSettingKey;

    explicit AudioProcessorEditor (AudioProcessor&);
    ~AudioProcessorEditor() override;

    juce::String getClassName() const override { return "AudioProcessorEditor"; }

    /** Refreshes the editor from the state tree. */
    void update();
    /** Shows the kit's name, with " – Edited" when it has unsaved changes. */
    void updateEditedText (bool edited);
    /** Replaces the parameter panel by the given pad's (none for null). */
    void showParameterPanel (PadComponent* pad);

    void showHamburgerMenu (bool withExport);
    void populateMappingPresetsMenu (PopupMenu*);
    /** Replaces the active mapping by a copy of a preset's and names it by `id`. */
    void applyMappingPreset (const juce::ValueTree& preset, const juce::String& id);

    void toggleMidiLearn();
    bool isMidiLearnActive() const;
    void setupStandaloneHotKeys();
    void sendFeedback();
    /** Shows the last update result again, even a skipped version; "No Updates" when none. */
    void checkForUpdatesNow();
    /** Shows the update dialog or the first announcement not yet viewed, as the rules allow
        (always when `manual`); true when something was shown. */
    bool showUpdateNotices (bool manual);
    /** The update or announcement dialog last shown; null when none. */
    FutureMessageDialog* getUpdateDialog() const noexcept { return updateDialog.get(); }
    /** The "Export Kit" dialog; its confirmation asks for the file and exports. */
    void showExportDialog();
    /** The About window; `withInstallationId` when Alt was held. */
    void showAboutDialog (bool withInstallationId);
    void showPresetManager();
    /** The feedback page with the platform, word size, plug-in type, host and version. */
    static juce::URL feedbackUrl();

    /** The operations other parts of the editor provide. Until one is provided, the menu
        items and commands that run it are disabled. */
    enum class Operation
    {
        newKit,
        openKit,
        saveKit,
        saveKitAs,
        saveAsUserKit,
        exportKit,
        changeKit,
        openDroppedKit,
        midiLearn,
        applyGeneralMidiPreset,
        storeCustomMapping,
        showPresetManager,
        showAbout,
        sendFeedback,
        checkForUpdates
    };
    static bool isAvailable (Operation);

    /** The name shown in the kit selector: the label ("Untitled" when it is empty), then
        " – Edited" when edited. */
    static juce::String editedText (const juce::String& label, bool edited);

    Signal<juce::String> kitTitleChanged;

    // Children, for the window and for tests.
    KitComboBox& getKitSelector() noexcept { return kitSelector; }
    HamburgerMenuButton& getMenuButton() noexcept { return menuButton; }
    PadRow& getPadRow() noexcept { return padRow; }
    SampledSoundEditor* getParameterPanel() const noexcept { return parameterPanel.get(); }
    KeyTrigger& getKeyTrigger() noexcept { return keyTrigger; }
    const std::shared_ptr<AssignmentDispatcher>& getDispatcher() const noexcept { return dispatcher; }
    bool isDropHighlighted() const noexcept { return dropHighlight; }
    const juce::String& getCurrentKitFile() const noexcept { return kitFlows.getCurrentKitFile(); }
    KitFileFlows& getKitFlows() noexcept { return kitFlows; }
    MissingSamplesNotice& getMissingSamplesNotice() noexcept { return *missingSamplesNotice; }
    CustomMappingPresetManager& getPresetManager() noexcept { return presetManager; }

    /** The scale the children are drawn at: the editor's size over the default size,
        kept within the user's range. */
    double getScale() const noexcept { return scale; }
    /** The component holding the children, laid out at the default size and scaled to the
        editor's; notices are shown on it so that they scale too. */
    juce::Component& getOverlayTarget() noexcept { return content; }

    /** Builds the main menu as `showHamburgerMenu` shows it. */
    std::unique_ptr<PopupMenu> createHamburgerMenu (bool withExport);

    // juce::Component
    void paint (juce::Graphics&) override;
    void resized() override;
    int getControlParameterIndex (juce::Component&) override;

    // juce::FileDragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** The first file whose extension is ".korvel" (any case); empty when none. */
    static juce::String firstKitFile (const juce::StringArray& files);

private:
    void addEditorCommands();
    /** Names the undo and redo commands after the steps they would take, disabled when none. */
    void updateUndoCommands();
    juce::DialogWindow* launchDialog (const juce::String& title, std::unique_ptr<juce::Component> content,
                                      bool resizable);
    void setDropHighlight (bool);
    void showPendingLoadFailure();
    juce::PropertiesFile* settings() const;
    void writeSetting (const juce::String& key, const juce::var& value);
    void layOutContent();
    void restoreScale();
    void storeScale();

    AudioProcessor& processor;
    std::shared_ptr<AssignmentDispatcher> dispatcher;
    SharedSingleton<LookAndFeel> lookAndFeel;
    SharedSingleton<UIProcessingThreadPool> pool;
    /** Holds the visible children; scaled as a whole, so that everything is drawn as
        vectors at the editor's size. */
    juce::Component content;
    double scale = 1.0;
    KitComboBox kitSelector;
    HamburgerMenuButton menuButton;
    std::unique_ptr<SampledSoundEditor> parameterPanel;
    juce::TooltipWindow tooltipWindow{this};
    /** Draws the window again when a menu, dialog or chooser over it closes. */
    WindowCloseRepainter windowCloseRepainter{*this};
    PadRow padRow;
    KeyTrigger keyTrigger;
    juce::Component::SafePointer<juce::DialogWindow> aboutWindow;
    juce::Component::SafePointer<juce::DialogWindow> presetManagerWindow;
    juce::Component::SafePointer<juce::DialogWindow> exportWindow;
    std::shared_ptr<FutureMessageDialog> updateDialog;
    CustomMappingPresetManager presetManager;
    /** The kit operations, with the current kit file, kit, load status and overlays. */
    KitFileFlows kitFlows{*this, processor};
    std::unique_ptr<MissingSamplesNotice> missingSamplesNotice;
    bool dropHighlight = false;
    juce::Component::SafePointer<juce::Component> hotKeyTarget;

    /** A timer that runs its callback once. Owned by the editor, so that an editor closed
        before it fires leaves nothing behind. */
    struct OneShotTimer : juce::Timer
    {
        std::function<void()> callback;
        void timerCallback() override
        {
            stopTimer();
            callback();
        }
    };
    /** Shows the update notices a query found before this editor existed. */
    OneShotTimer updateNoticeTimer;
    /** Attaches the key trigger once the editor sits in its window. */
    OneShotTimer hotKeyTimer;
    /** Writes the scale once the user has stopped resizing, not at every step of a drag. */
    OneShotTimer scaleSaver;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioProcessorEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorEditor)
};

} // namespace korvel
