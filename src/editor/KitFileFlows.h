#pragma once

#include "common/Object.h"
#include "editor/OverlayAlert.h"
#include "kit/Kit.h"
#include "kit/LoadStatus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace korvel
{

class AudioProcessor;
class AudioProcessorEditor;
class AsyncAlert;
class KitImport;
class KitImportJob;

/** The editor's kit operations: new, open, save, save as, add to the user kits, export,
    changing kits from the selector or by a dropped file, and the checks after a kit has
    loaded (edited samples, missing General MIDI mappings). Keeps the file the next save
    writes to and the kit last loaded. Message thread. */
class KitFileFlows : public Object
{
public:
    KitFileFlows (AudioProcessorEditor&, AudioProcessor&);
    ~KitFileFlows () override;

    juce::String getClassName () const override { return "KitFileFlows"; }

    void newKit ();
    void openKit ();
    void saveKit ();
    void saveKitAs ();
    void saveAsUserKit ();
    /** Asks for the export file, then writes the kit with the export dialog's options. */
    void exportKit (Kit::SaveOptions options);

    /** A kit chosen in the selector: asks about unsaved changes first. */
    void handleKitChangeRequest (std::shared_ptr<Kit> kit);
    /** A kit file dropped on the editor: loads it, and offers to copy it to the user kits. */
    void setKitCopyingToUserKitsIfNeeded (const juce::File& file);
    /** A Hydrogen kit or an SFZ file opened, dropped or chosen in the selector: imported on a
        thread of its own (asking about unsaved changes first), then opened as a new kit
        named after the source that saving asks a name for; what was left out shows in a
        notice strip. */
    void importKit (const juce::File& source);
    /** The folder imported kits are written to, so that their samples stay where the
        state finds them: "Imported Kits" beside the user kits. */
    static juce::File importedKitsFolder ();

    /** The unsaved-changes alert; `done` gets 1 to go on, 0 to stay. */
    void showChangeAlert (std::function<void (int)> done);
    bool switchToKit (std::shared_ptr<Kit> kit);
    /** Loads a kit into the live state; false (and an alert) when it cannot be read. */
    bool loadKit (std::shared_ptr<Kit> kit);
    void recordKitReference (const std::shared_ptr<Kit>& kit);
    /** Makes the kit about to be written carry every sample the current state uses. */
    void collectKitSamples (const std::shared_ptr<Kit>& newKit);
    void handleLoadResult ();

    void applyGeneralMidiPreset ();
    void showUnmappedGmAlert (const juce::ValueTree& backup, const juce::String& buttonLabel);
    void storeCustomMapping ();

    const juce::String& getCurrentKitFile () const noexcept { return currentKitFile; }
    void setCurrentKitFile (const juce::String& path) { currentKitFile = path; }
    const std::shared_ptr<Kit>& getCurrentKit () const noexcept { return currentKit; }
    LoadStatus* getLoadStatus () const noexcept { return loadStatus.get (); }
    OverlayAlert* getCopyKitAlert () const noexcept { return copyKitAlert.get (); }
    OverlayAlert* getGmAlert () const noexcept { return gmAlert.get (); }
    /** The strip that shows an import running, then what it left out. */
    OverlayAlert* getImportAlert () const noexcept { return importAlert.get (); }
    bool isImporting () const noexcept { return importJob != nullptr; }
    /** The extra button of an overlay ("Copy Kit", "Undo" …). */
    juce::Button* getOverlayButton (OverlayAlert*) const;

    /** What a file chooser asks for. */
    struct ChooserRequest
    {
        juce::String title;
        juce::File start;
        juce::String patterns;
        bool forSaving = false;
        /** A folder is asked for, not a file. */
        bool forFolders = false;
    };
    /** How kit files are asked for: the framework's chooser unless replaced (tests). The
        callback receives the chosen file, or an empty file when the user cancelled. */
    using FileChooser = std::function<void (const ChooserRequest&, std::function<void (juce::File)>)>;
    static FileChooser& fileChooser ();

    static constexpr const char* showKitChangeAlertKey = "ShowKitChangeAlert";
    static constexpr const char* lastUserKitDirKey = "LastUserKitDir";
    static constexpr const char* exportKitDirKey = "ExportKitDir";

private:
    juce::File settingFolder (const juce::String& key) const;
    void storeSettingFolder (const juce::String& key, const juce::File& chosen);
    void setLabel (const juce::String& label);
    void showLoadFailure (const juce::String& message);
    void showSaveFailure ();
    void showUserKitNameDialog ();
    void switchToDroppedKit (const juce::File& file);
    void showCopyKitAlert (const juce::File& dropped, const juce::File& target);
    void copyDroppedKit (const juce::File& dropped, const juce::File& target);
    void pointAlternatesIntoKit (const std::shared_ptr<Kit>& kit);
    void showModifiedSamplesAlert (const juce::StringArray& names);
    std::shared_ptr<Kit> kitForFile (const juce::File& file);
    /** Runs the action at once when the kit has no unsaved changes, else after the
        unsaved-changes alert was answered with "Change Kit". */
    void whenChangesMayGo (std::function<void (KitFileFlows&)> action);
    void showCurrentLabel ();
    void startImport (const juce::File& source);
    void finishImport (KitImport& import, const juce::File& kitFile);
    void showImportNotice (const juce::String& message);
    /** Runs an action after the current call has returned, while this object lives. */
    void later (std::function<void (KitFileFlows&)> action);

    AudioProcessorEditor& editor;
    AudioProcessor& processor;
    juce::String currentKitFile;
    std::shared_ptr<Kit> currentKit;
    std::unique_ptr<LoadStatus> loadStatus;
    std::unique_ptr<OverlayAlert> copyKitAlert;
    std::unique_ptr<OverlayAlert> gmAlert;
    std::unique_ptr<OverlayAlert> importAlert;
    std::unique_ptr<KitImportJob> importJob;
    /** The load in progress is an import's: it stays marked as edited once it completes. */
    bool loadIsImport = false;
    std::shared_ptr<juce::Button> copyKitButton, gmButton;

    JUCE_DECLARE_WEAK_REFERENCEABLE (KitFileFlows)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KitFileFlows)
};

} // namespace korvel
