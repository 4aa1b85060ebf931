/*
 * Runs the steps around changing, saving, copying, exporting and importing a kit, many of which
 * wait for a dialog or a file chooser. whenChangesMayGo guards opening, dropping and importing,
 * loadKit puts a kit into the processor, and handleLoadResult finishes the work once the pads have
 * reported. currentKit is the loaded kit object; currentKitFile is the path the next save writes,
 * empty when a save has to ask for one. Alert and chooser callbacks hold a weak reference because
 * they may run after this object is gone, and work that destroys its own caller goes through
 * later().
 */
#include "editor/KitFileFlows.h"
#include "analysis/SliceToPads.h"
#include "common/Log.h"
#include "editor/AsyncAlert.h"
#include "editor/AudioProcessorEditor.h"
#include "editor/FileListModel.h"
#include "editor/TextButton.h"
#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "kit/DefaultState.h"
#include "kit/Keys.h"
#include "kit/KitImportJob.h"
#include "kit/KitImporter.h"
#include "kit/KitManager.h"
#include "kit/MappingPresets.h"
#include "kit/RecentlyUsedList.h"
#include "kit/StateLoader.h"
#include "kit/StateSerialiser.h"

namespace korvel
{

namespace
{
const juce::String kitPattern ("*.korvel");
// Offers the importer's file types next to the kit's own; isImportSource then decides which way a
// chosen file goes.
const juce::String openPattern ("*.korvel;" + KitImporter::filePatterns ());

// The kit's own extension is tested first, so such a file is loaded as a kit and never handed to
// the importer.
bool isImportSource (const juce::File& file)
{
    return !file.hasFileExtension (Kit::fileExtension) && KitImporter::canImport (file);
}

juce::File homeFolder () { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

bool isInside (const juce::File& file, const juce::File& folder)
{
    return folder != juce::File () && file.isAChildOf (folder);
}

/** The list of edited samples shown in the "Modified Samples" alert, with its header. */
class ModifiedSamplesView : public juce::Component
{
public:
    explicit ModifiedSamplesView (const juce::StringArray& names)
    {
        for (const auto& name : names)
            model.add (name);
        // The header gets its size before it is handed over, because the list box lays it out at
        // the height it already has.
        auto header = std::make_unique<juce::Label> ("header", juce::translate ("Modified Samples"));
        header->setSize (450, 20);
        list.setHeaderComponent (std::move (header));
        list.setModel (&model);
        // One extra row makes space for the header. At JUCE's usual row height of 22, three names
        // give 4 * 22 + 1 = 89 pixels; four would give 111 and are held at 100, where the list
        // scrolls.
        const auto height = juce::jmin (100, (names.size () + 1) * list.getRowHeight () + 1);
        addAndMakeVisible (list);
        setSize (450, height);
    }
    ~ModifiedSamplesView () override { list.setModel (nullptr); }

    void resized () override { list.setBounds (getLocalBounds ()); }
    const FileListModel& getModel () const noexcept { return model; }

private:
    // Declared before the list that points at it, so that it is destroyed after the list.
    FileListModel model;
    juce::ListBox list;
};

/** The name field's text of the user-kit dialog: the first free name after the label. */
juce::String freeUserKitName (const juce::String& label)
{
    if (label.isEmpty ())
        return {};
    // The extension is appended rather than set, which keeps a dot in the label: "Kit 1.5" becomes
    // "Kit 1.5.korvel" and comes back as "Kit 1.5". When that file exists, the name gets a number
    // in brackets.
    const auto wanted = KitManager::userKitFolder ().getChildFile (juce::File::createLegalFileName (label) + ".korvel");
    return wanted.getNonexistentSibling (true).getFileNameWithoutExtension ();
}
} // namespace

KitFileFlows::KitFileFlows (AudioProcessorEditor& e, AudioProcessor& p)
    : editor (e)
    , processor (p)
{
}

KitFileFlows::~KitFileFlows ()
{
    // The handlers of these objects call into this one through a plain `this`, so they go first,
    // while the members they use still exist.
    loadStatus.reset ();
    copyKitAlert.reset ();
    gmAlert.reset ();
}

// One chooser function serves every instance. It is returned by reference, so assigning to the
// result replaces the native dialog for all of them.
KitFileFlows::FileChooser& KitFileFlows::fileChooser ()
{
    static FileChooser chooser = [] (const ChooserRequest& request, std::function<void (juce::File)> done)
    {
        auto native = std::make_shared<juce::FileChooser> (request.title, request.start, request.patterns);
        const auto flags =
            request.forFolders ? juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories
            : request.forSaving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                      juce::FileBrowserComponent::warnAboutOverwriting
                                : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        // The dialog runs asynchronously, and the callback's copy of the pointer is what keeps the
        // chooser alive until it closes. A cancelled dialog gives an empty file, which each caller
        // tests for.
        native->launchAsync (flags, [native, done] (const juce::FileChooser& c) { done (c.getResult ()); });
    };
    return chooser;
}

// Runs the action from the message loop, after the current call has returned, and drops it if this
// object has gone by then. Alerts, buttons and jobs are released this way from their own
// callbacks, since destroying them directly would pull the running handler away.
void KitFileFlows::later (std::function<void (KitFileFlows&)> action)
{
    juce::MessageManager::callAsync (
        [safe = juce::WeakReference<KitFileFlows> (this), action = std::move (action)]
        {
            if (auto* self = safe.get ())
                action (*self);
        });
}

juce::File KitFileFlows::settingFolder (const juce::String& key) const
{
    auto* settings = processor.getSettings ();
    // Missing settings and an unset key both give an empty path, which is not absolute, so the
    // home folder is used.
    const auto path = settings != nullptr ? settings->getValue (key) : juce::String ();
    return juce::File::isAbsolutePath (path) ? juce::File (path) : homeFolder ();
}

void KitFileFlows::storeSettingFolder (const juce::String& key, const juce::File& chosen)
{
    if (auto* settings = processor.getSettings ())
    {
        // The folder is kept, not the file: choosing /kits/A.korvel stores /kits.
        settings->setValue (key, chosen.getParentDirectory ().getFullPathName ());
        settings->saveIfNeeded ();
    }
}

void KitFileFlows::setLabel (const juce::String& label) { processor.setKitLabel (label); }

std::shared_ptr<Kit> KitFileFlows::kitForFile (const juce::File& file)
{
    auto* kits = processor.getKitManager ();
    return kits != nullptr ? kits->kitForFile (file) : std::make_shared<Kit> (file);
}

//==============================================================================
void KitFileFlows::showChangeAlert (std::function<void (int)> done)
{
    auto* settings = processor.getSettings ();
    if (settings != nullptr && !settings->getBoolValue (showKitChangeAlertKey, true))
    {
        done (1);
        return;
    }

    auto alert = std::make_shared<AsyncAlert> ();
    alert->title = juce::translate ("Unsaved changes");
    alert->message = juce::translate ("You've made changes to the current kit. Loading a new kit will destroy those "
                                      "changes. Are you sure you want to proceed?");
    auto toggle = std::make_unique<juce::ToggleButton> (juce::translate ("Don't show again"));
    // The alert window prints a custom component's name above it; the button's own text is enough.
    toggle->setName ({});
    toggle->setSize (200, 25);
    // The plain pointer is taken before ownership moves into the alert, because the close handler
    // still has to read the toggle.
    auto* dontShowAgain = toggle.get ();
    alert->customComponent = std::move (toggle);
    alert->buttons = {{juce::translate ("Change Kit"), 1, {}}, {juce::translate ("Cancel"), 0, {}}};
    alert->onClose =
        [safe = juce::WeakReference<KitFileFlows> (this), dontShowAgain, done] (int result, const juce::String&)
    {
        if (safe == nullptr)
            return;
        // The choice is remembered only together with "Change Kit". Ticking the box and cancelling
        // leaves the alert on, as turning it off means that later changes go ahead unasked.
        if (result == 1 && dontShowAgain->getToggleState ())
            if (auto* s = safe->processor.getSettings ())
            {
                s->setValue (showKitChangeAlertKey, false);
                s->saveIfNeeded ();
            }
        done (result);
    };
    AsyncAlert::show (alert, &editor);
}

void KitFileFlows::newKit ()
{
    showChangeAlert (
        [safe = juce::WeakReference<KitFileFlows> (this)] (int result)
        {
            auto* self = safe.get ();
            if (self == nullptr)
                return;
            auto& p = self->processor;
            if (result != 1)
            {
                self->showCurrentLabel ();
                return;
            }

            // The default state is written out as a document with an empty list of sounds and then
            // restored through the state loader, so a new kit enters the state tree by way of a
            // restore rather than by editing nodes here.
            const auto fresh = createDefaultState (p.getParameterState ().copyState ());
            const auto document = StateSerialiser (fresh, juce::ValueTree (Keys::sounds)).serialiseState ();
            StateLoader loader (p.getStateTree (), p.getKitManager (), StateLoader::Options::newKit ());
            if (!loader.restoreState (document, nullptr))
                KORVEL_LOG ("Couldn't restore the default state:", loader.getStatusMessage ());

            for (int pad = 0; pad < VoiceDispatcher::numPads; ++pad)
                SliceToPads::resetPadParameters (p.getParameterState (), pad);
            // The parameter state writes the reset values into the tree on its own timer,
            // after the kit below is marked unchanged, which would mark the new kit edited;
            // taking a copy of its state writes them now.
            p.getParameterState ().copyState ();

            self->editor.showParameterPanel (nullptr);
            self->editor.getPadRow ().selectPad (0);
            self->setLabel ("Untitled");
            // The history and the edited mark are cleared after the resets and the new label, so
            // that none of these steps is left behind as an edit of the new kit.
            p.getEditHistory ().clear ();
            p.getChangeTracker ().setChangedAsync (false);
            // Without a kit or a path, the next save asks for a file and collectKitSamples takes
            // nothing over from the kit that was open before.
            self->currentKit.reset ();
            self->currentKitFile.clear ();
        });
}

void KitFileFlows::handleKitChangeRequest (std::shared_ptr<Kit> kit)
{
    // The lambda shares ownership of the kit, which keeps it alive while the alert is open.
    whenChangesMayGo ([kit] (KitFileFlows& flows) { flows.switchToKit (kit); });
}

// Runs the action at once when nothing is unsaved, otherwise only after the user agrees. The
// action may therefore run before or long after this call returns, so it receives the object as an
// argument and must capture what it needs by value. A refusal puts the shown kit name back.
void KitFileFlows::whenChangesMayGo (std::function<void (KitFileFlows&)> action)
{
    if (!processor.getChangeTracker ().hasUnsavedChanges ())
    {
        action (*this);
        return;
    }
    showChangeAlert (
        [safe = juce::WeakReference<KitFileFlows> (this), action] (int result)
        {
            if (auto* self = safe.get ())
            {
                if (result == 1)
                    action (*self);
                else
                    self->showCurrentLabel ();
            }
        });
}

void KitFileFlows::showCurrentLabel ()
{
    // The selector may show the refused choice; the kit, and whether it is edited, stay.
    editor.updateEditedText (processor.getChangeTracker ().hasUnsavedChanges ());
}

// Adds to loadKit a second, asynchronous clearing of the edited mark. On false the user has
// already been told by loadKit, except for a null kit, which is turned down silently.
bool KitFileFlows::switchToKit (std::shared_ptr<Kit> kit)
{
    if (!loadKit (std::move (kit)))
        return false;
    processor.getChangeTracker ().setChangedAsync (false);
    return true;
}

void KitFileFlows::showLoadFailure (const juce::String& message)
{
    AsyncAlert::showMessage (juce::translate ("Loading Kit Failed"), message, &editor);
}

// Loads the kit file, hands its state to the processor, then makes it the current kit. True means
// that the state is in place, not that every pad has its sample: that is reported later through
// loadStatus. The current kit, its path and its label change only after both failure exits, so a
// failed load leaves them as they were.
bool KitFileFlows::loadKit (std::shared_ptr<Kit> kit)
{
    if (kit == nullptr)
        return false;

    auto& tracker = processor.getChangeTracker ();
    // A kit that fails to load leaves the state, and with it the edits, in place: they
    // stay marked as edited.
    const bool wasEdited = tracker.hasUnsavedChanges ();
    // Captures by reference, which is fine because it is only called while this method runs. It
    // returns false so that a failing step can report and leave in one statement.
    const auto fail = [&] (const juce::String& message)
    {
        tracker.setChanged (wasEdited);
        showLoadFailure (message);
        return false;
    };
    tracker.setChanged (false);
    // Only the newest load reports; its status is made once the new pads are in place, so
    // that the old pads leaving cannot end it early.
    loadStatus.reset ();

    // The library's own object for the file, so that kit references resolve to it; a kit
    // named like another library kit stays aside and does not take that name over.
    if (auto* kits = processor.getKitManager ())
        if (auto known = kits->kitForFile (kit->getFile ()))
            kit = known;

    LoadError error;
    // A load that returns false without setting an error code does not count as a failure, and the
    // method goes on.
    if (!kit->load (&error) && error.code != LoadError::none)
        return fail (error.message);

    if (auto manifest = kit->createStateStream ())
    {
        if (!processor.loadKitState (*manifest, kit))
            return fail (processor.getLoadResult ().message);
        editor.showParameterPanel (nullptr);
    }

    // Both signals lead to the same handler, which reads from the status itself whether the load
    // finished or failed.
    loadStatus = std::make_unique<LoadStatus> (processor.getVoiceDispatcher ());
    loadStatus->finished.connect (this, &KitFileFlows::handleLoadResult);
    loadStatus->failed.connect (this, &KitFileFlows::handleLoadResult);

    // A factory kit leaves the path empty, so that saving asks for a new file.
    currentKitFile = kit->isFactoryKit () ? juce::String () : kit->getFile ().getFullPathName ();
    currentKit = kit;
    setLabel (kit->getFile ().getFileNameWithoutExtension ());
    recordKitReference (kit);
    editor.getPadRow ().selectPad (0);
    // Cleared again here because recording the reference has just written to the state tree.
    tracker.setChanged (false);

    // Reports now when every pad is already done (or failed) before the signals were
    // connected; handleLoadResult lets the status go after its first report.
    loadStatus->check ();
    return true;
}

// Writes the file's URL, the current time in milliseconds and the MD5 of its contents into the
// state's kit node. KitComboBox::currentKitPath reads the URL back to mark the loaded kit. It does
// nothing for an empty path, as after loading a factory kit, or for a file that is not on disk.
// The null undo manager keeps these writes from being undoable.
void KitFileFlows::recordKitReference (const std::shared_ptr<Kit>& kit)
{
    const juce::File file (currentKitFile);
    if (currentKitFile.isEmpty () || !juce::File::isAbsolutePath (currentKitFile) || !file.existsAsFile ())
        return;
    auto kitNode = processor.getStateTree ().getChildWithName (Keys::kit);
    kitNode.setProperty (Keys::ref, juce::URL (file).toString (false), nullptr);
    kitNode.setProperty (Keys::date, juce::String (juce::Time::currentTimeMillis ()), nullptr);
    // The kit's own checksum is used only if the kit stands for this very file; otherwise the file
    // is hashed here.
    const auto md5 = kit != nullptr && kit->getFile () == file ? kit->fileMD5 () : juce::MD5 (file);
    kitNode.setProperty (Keys::md5, md5.toHexString (), nullptr);
}

// Called by either signal of the load status, or from within loadKit when the pads were done
// before the signals were connected. It acts once for each load, because the status is given up at
// the end.
void KitFileFlows::handleLoadResult ()
{
    // The status is already released if a second report arrives before its deferred deletion.
    if (loadStatus == nullptr)
        return;
    auto& tracker = processor.getChangeTracker ();
    // A load can be over and still have failed pads. Only one without failures clears the edited
    // mark and looks for changed samples.
    const auto completed = loadStatus->hasFinished () && !loadStatus->hasFailed ();

    juce::StringArray modified;
    if (completed)
    {
        tracker.removeFilter ("DefaultTrimValuesFilter");
        tracker.setChanged (false);
        // An imported kit is saved nowhere yet: it stays marked as edited, after the
        // processor has marked its completed load unchanged.
        if (loadIsImport)
            tracker.setChangedAsync (true);
        loadIsImport = false;
        for (int pad = 0; pad < VoiceDispatcher::numPads; ++pad)
            if (const auto sound = processor.getVoiceDispatcher ().soundAt (pad);
                sound != nullptr && sound->isSampleModifiedOnDisk ())
                modified.add (sound->getSource ().getDisplayName ());
    }
    if (!modified.isEmpty ())
        showModifiedSamplesAlert (modified);

    // Checked after failed loads too. A kit can name the General MIDI preset without providing
    // notes for it; the alert's button then applies the chromatic mapping instead.
    const auto& state = processor.getStateTree ();
    if (state.getChildWithName (Keys::mapping).getProperty (Keys::preset).toString () == "generalMidiMapping" &&
        !MappingPresets::hasGeneralMidiMapping (state))
        showUnmappedGmAlert (MappingPresets::createChromaticMapping (), juce::translate ("Use default"));

    // Deleted after its signal has returned.
    later ([status = std::shared_ptr<LoadStatus> (loadStatus.release ())] (KitFileFlows&) {});
}

// Lists the changed samples and offers to write the kit again. The kit is looked up when the alert
// closes, and nothing is written if there is none by then, for instance after a new kit was made.
void KitFileFlows::showModifiedSamplesAlert (const juce::StringArray& names)
{
    auto alert = std::make_shared<AsyncAlert> ();
    alert->title = juce::translate ("Some of the samples in this kit have been edited");
    alert->message =
        juce::translate ("The kit file needs to be re-exported to reflect the new file sizes and metadata.");
    alert->customComponent = std::make_unique<ModifiedSamplesView> (names);
    alert->buttons = {{juce::translate ("Re-Export"), 1, {}}, {juce::translate ("Later"), 0, {}}};
    alert->onClose = [safe = juce::WeakReference<KitFileFlows> (this)] (int result, const juce::String&)
    {
        auto* self = safe.get ();
        if (self == nullptr || result != 1 || self->currentKit == nullptr)
            return;
        // A factory kit stays as shipped: its re-export goes to a file the user picks.
        if (self->currentKit->isFactoryKit())
        {
            self->exportKit ({true, true});
            return;
        }
        // A new object for the file: the loaded one keeps the index of the old archive.
        const auto kit = std::make_shared<Kit> (self->currentKit->getFile ());
        if (!self->processor.saveKit (kit, {true, true}))
            self->showSaveFailure ();
    };
    AsyncAlert::show (alert, &editor);
}

//==============================================================================
void KitFileFlows::openKit ()
{
    ChooserRequest request{juce::translate ("Open Kit"), settingFolder (lastUserKitDirKey), openPattern, false};
    fileChooser () (request,
                    [safe = juce::WeakReference<KitFileFlows> (this)] (juce::File chosen)
                    {
                        auto* self = safe.get ();
                        if (self == nullptr || chosen == juce::File ())
                            return;
                        // Remembered as soon as a file is chosen, so the next dialog opens there
                        // even if the user then keeps the edits or the kit fails to load.
                        self->storeSettingFolder (lastUserKitDirKey, chosen);
                        // Leaves early because importKit asks about unsaved edits itself; going on
                        // would ask twice.
                        if (isImportSource (chosen))
                        {
                            self->importKit (chosen);
                            return;
                        }
                        // Opening a kit replaces the edits too: they are not dropped unasked.
                        self->whenChangesMayGo (
                            // The file the next save writes is set by a load that
                            // worked: a kit that fails to open leaves the title's kit.
                            [chosen] (KitFileFlows& flows) { flows.loadKit (flows.kitForFile (chosen)); });
                    });
}

// Gives a kit object that is about to be written the samples that live inside other kits. Every
// entry of the current kit is added, including those no pad plays. Then come the pads' own sounds,
// which may stem from a different kit. Empty pads and sounds that are plain files on disk are
// passed over.
void KitFileFlows::collectKitSamples (const std::shared_ptr<Kit>& newKit)
{
    if (newKit == nullptr)
        return;
    if (currentKit != nullptr && currentKit->isLoaded ())
        for (const auto& entry : currentKit->sampleEntryPaths ())
            newKit->addSample (SampleSource (currentKit, entry));
    auto& voices = processor.getVoiceDispatcher ();
    for (int pad = 0; pad < VoiceDispatcher::numPads; ++pad)
        if (const auto sound = voices.soundAt (pad); sound != nullptr && !sound->getSource ().isFile ())
            if (!sound->getSource ().isEmpty ())
                newKit->addSample (sound->getSource ());
}

void KitFileFlows::showSaveFailure ()
{
    AsyncAlert::showMessage (juce::translate ("Saving Failed"),
                             juce::translate ("Couldn't save kit. Please try saving to a different file."), &editor);
}

// Writes to currentKitFile, or goes to saveKitAs when there is no usable path. saveKitAs sets the
// path and calls back here, so picking a file in the factory location opens the chooser again
// until the user picks another place or cancels.
void KitFileFlows::saveKit ()
{
    // A factory kit is never written over, whichever way its path got here.
    if (currentKitFile.isEmpty () || !juce::File::isAbsolutePath (currentKitFile) ||
        KitManager::locationKindOf (juce::File (currentKitFile)) == Kit::factory)
    {
        saveKitAs ();
        return;
    }

    const juce::File file (currentKitFile);
    const auto kit = std::make_shared<Kit> (file);
    collectKitSamples (kit);
    if (!processor.saveKit (kit, {}))
    {
        showSaveFailure ();
        return;
    }

    setLabel (file.getFileNameWithoutExtension ());
    // Only outside the standalone application does the state get a reference to the saved file and
    // alternates inside it. Both write to the state tree, so the edited mark is cleared after
    // them.
    if (!processor.isStandaloneWrapper ())
    {
        recordKitReference (kit);
        pointAlternatesIntoKit (kit);
    }
    processor.getChangeTracker ().setChanged (false);
    editor.update ();
}

// Gives each sound that is a file on disk a second location, the entry of the same name inside the
// saved kit, and leaves the first as it is. A sound at /drums/kick.wav gets the kit's kick.wav as
// its alternate, provided the kit holds one. Matching goes by file name alone. If the saved kit
// cannot be read back, no sound is changed.
void KitFileFlows::pointAlternatesIntoKit (const std::shared_ptr<Kit>& kit)
{
    const auto saved = std::make_shared<Kit> (kit->getFile ());
    if (!saved->load (nullptr))
        return;
    const auto names = saved->sampleNames ();
    // The loop variable is a copy of a handle, not of the node: a ValueTree shares its data, so
    // setting a property here changes the state itself.
    for (auto sound : processor.getStateTree ().getChildWithName (Keys::sounds))
    {
        const auto source = SampleSource::fromURL (sound[Keys::location].toString(), nullptr);
        if (!source.isFile () || !names.contains (source.getFile ().getFileName ()))
            continue;
        const SampleSource entry (saved, Kit::samplesFolder + source.getFile ().getFileName ());
        sound.setProperty (Keys::alternate, entry.toURL ().toString (false), nullptr);
    }
}

void KitFileFlows::saveKitAs ()
{
    ChooserRequest request{juce::translate ("Save Kit As:"), settingFolder (lastUserKitDirKey), kitPattern, true};
    fileChooser () (request,
                    [safe = juce::WeakReference<KitFileFlows> (this)] (juce::File chosen)
                    {
                        auto* self = safe.get ();
                        if (self == nullptr || chosen == juce::File ())
                            return;
                        // Set before saveKit, which takes its target from this member. Choosing
                        // "My Kit" gives a path ending in "My Kit.korvel".
                        self->currentKitFile = chosen.withFileExtension ("korvel").getFullPathName ();
                        self->saveKit ();
                        self->storeSettingFolder (lastUserKitDirKey, chosen);
                    });
}

void KitFileFlows::saveAsUserKit () { showUserKitNameDialog (); }

void KitFileFlows::showUserKitNameDialog ()
{
    auto alert = std::make_shared<AsyncAlert> ();
    alert->title = juce::translate ("Choose a Name");
    alert->message = juce::translate ("Name your kit");
    alert->textFieldName = "name";
    alert->textFieldText =
        freeUserKitName (processor.getStateTree ().getChildWithName (Keys::kit).getProperty (Keys::label).toString ());
    alert->buttons = {{juce::translate ("Add"), 1, juce::KeyPress (juce::KeyPress::returnKey)},
                      {juce::translate ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey)}};
    alert->onClose = [safe = juce::WeakReference<KitFileFlows> (this)] (int result, const juce::String& text)
    {
        auto* self = safe.get ();
        if (self == nullptr || result != 1)
            return;
        const auto name = juce::File::createLegalFileName (text.trim ());
        // A blank name or one made of dots alone gives no usable file name, so the dialog is shown
        // again, after this one has finished closing.
        if (name.isEmpty () || name.containsOnly ("."))
        {
            self->later ([] (KitFileFlows& flows) { flows.showUserKitNameDialog (); });
            return;
        }
        // Kept aside because the next lines point currentKitFile at the user kit. The former file
        // is then taken off the recent list; a new or factory kit has an empty path here and
        // nothing to remove.
        const auto oldFile = self->currentKitFile;
        KitManager::userKitFolder ().createDirectory ();
        self->currentKitFile = KitManager::userKitFolder ().getChildFile (name + ".korvel").getFullPathName ();
        self->saveKit ();
        if (juce::File::isAbsolutePath (oldFile))
            RecentlyUsedList::removeFrom (KitManager::recentlyUsedKitsFile (), juce::File (oldFile));
    };
    AsyncAlert::show (alert, &editor);
}

void KitFileFlows::exportKit (Kit::SaveOptions options)
{
    auto start = settingFolder (exportKitDirKey);
    // Suggests the current kit's name inside the remembered folder. Without a kit, the dialog
    // starts in the folder itself.
    if (currentKit != nullptr)
        start = start.getChildFile (currentKit->getFile ().getFileNameWithoutExtension () + ".korvel");
    ChooserRequest request{juce::translate ("Export Kit As:"), start, kitPattern, true};
    fileChooser () (request,
                    [safe = juce::WeakReference<KitFileFlows> (this), options] (juce::File chosen)
                    {
                        auto* self = safe.get ();
                        if (self == nullptr || chosen == juce::File ())
                            return;
                        // An exported file does not become the one that saving writes to: after an
                        // export, the next save asks for a file.
                        self->currentKitFile.clear ();
                        const auto kit = std::make_shared<Kit> (chosen);
                        self->collectKitSamples (kit);
                        // Export failures are told: the user would otherwise hand out a kit
                        // file that was never written.
                        if (!self->processor.saveKit (kit, options))
                            self->showSaveFailure ();
                        self->storeSettingFolder (exportKitDirKey, chosen);
                    });
}

//==============================================================================
void KitFileFlows::setKitCopyingToUserKitsIfNeeded (const juce::File& file)
{
    // A dropped kit replaces the edits too: they are not dropped unasked.
    whenChangesMayGo ([file] (KitFileFlows& flows) { flows.switchToDroppedKit (file); });
}

// Loads a dropped kit and offers to copy it unless that would be pointless: it already lies in the
// user folder, or a file with the same name and the same contents does.
void KitFileFlows::switchToDroppedKit (const juce::File& file)
{
    const auto userKits = KitManager::userKitFolder ();
    if (isInside (file, userKits))
    {
        switchToKit (kitForFile (file));
        return;
    }

    const auto target = userKits.getChildFile (file.getFileName ());
    // The existence test comes first, so the two files are hashed only when there is something to
    // compare.
    if (target.existsAsFile () && juce::MD5 (target) == juce::MD5 (file))
    {
        switchToKit (kitForFile (file));
        return;
    }

    // A kit that does not load is not offered for copying.
    if (switchToKit (kitForFile (file)))
        showCopyKitAlert (file, target);
}

void KitFileFlows::showCopyKitAlert (const juce::File& dropped, const juce::File& target)
{
    copyKitAlert = std::make_unique<OverlayAlert> (
        juce::translate ("Korvel has a \"User Kits\" folder whose kits always show up for easy access in the kits "
                         "menu.  Should this kit and its samples be copied there?"),
        editor.getOverlayTarget ());
    copyKitAlert->setButtonWidth (juce::Grid::Px (80));
    copyKitAlert->getDismissButton ().setButtonText (juce::translate ("Do Not Copy"));
    auto button = std::make_shared<TextButton> (juce::translate ("Copy Kit"));
    // The click is passed to later() because copyDroppedKit destroys the alert and releases the
    // button that is still sending the signal. Both paths are captured by value, since the
    // caller's references are gone by the time of the click.
    button->clickedSignal.connect (
        this, [this, dropped, target]
        { later ([dropped, target] (KitFileFlows& flows) { flows.copyDroppedKit (dropped, target); }); });
    // Kept next to the alert so that getOverlayButton can hand it out; the two are released
    // together.
    copyKitButton = button;
    copyKitAlert->addButton (button);
    copyKitAlert->setOnDismiss (
        [this]
        {
            later (
                [] (KitFileFlows& flows)
                {
                    flows.copyKitAlert.reset ();
                    flows.copyKitButton.reset ();
                });
        });
    copyKitAlert->show ();
}

// Copies straight away when the name is free in the user folder, and otherwise asks for another
// name first. A successful copy becomes the loaded kit. The dropped kit was already loaded before
// the offer, so a failure in the first case leaves it in use.
void KitFileFlows::copyDroppedKit (const juce::File& dropped, const juce::File& target)
{
    copyKitAlert.reset ();
    copyKitButton.reset ();
    auto* kits = processor.getKitManager ();
    if (kits == nullptr)
        return;

    if (!target.existsAsFile ())
    {
        if (auto copy = kits->copyKitToUserKits (dropped, {}))
            switchToKit (copy);
        else
            showSaveFailure ();
        return;
    }

    auto alert = std::make_shared<AsyncAlert> ();
    alert->title = juce::translate ("A similarly named kit already exists");
    alert->message = juce::translate ("Choose a new name for the kit");
    alert->textFieldName = "name";
    alert->textFieldText = target.getNonexistentSibling (true).getFileNameWithoutExtension ();
    alert->buttons = {{juce::translate ("Ok"), 1, juce::KeyPress (juce::KeyPress::returnKey)},
                      {juce::translate ("Don't Copy"), 0, juce::KeyPress (juce::KeyPress::escapeKey)}};
    alert->onClose = [safe = juce::WeakReference<KitFileFlows> (this), dropped] (int result, const juce::String& text)
    {
        auto* self = safe.get ();
        if (self == nullptr)
            return;
        auto* library = self->processor.getKitManager ();
        if (result == 1 && library != nullptr)
        {
            // A copy must never replace a kit already in the folder.
            auto name = juce::File::createLegalFileName (text.trim ());
            const auto wanted = KitManager::userKitFolder ().getChildFile (name + ".korvel");
            // A name that is taken is moved on to the next free numbered one without asking again.
            if (name.isEmpty () || wanted.exists ())
                name = wanted.getNonexistentSibling (true).getFileNameWithoutExtension ();
            if (auto copy = library->copyKitToUserKits (dropped, name))
            {
                self->switchToKit (copy);
                return;
            }
            self->showSaveFailure ();
        }
        // Reached by "Don't Copy" and after a failed copy: the kit is then used from the place it
        // was dropped from.
        self->switchToKit (self->kitForFile (dropped));
    };
    AsyncAlert::show (alert, &editor);
}

//==============================================================================
juce::Button* KitFileFlows::getOverlayButton (OverlayAlert* alert) const
{
    // The null test matters: a closed alert is a null pointer as well, and a null argument would
    // otherwise match it.
    if (alert != nullptr && alert == copyKitAlert.get ())
        return copyKitButton.get ();
    if (alert != nullptr && alert == gmAlert.get ())
        return gmButton.get ();
    return nullptr;
}

void KitFileFlows::applyGeneralMidiPreset ()
{
    auto& state = processor.getStateTree ();
    if (MappingPresets::hasGeneralMidiMapping (state))
    {
        editor.applyMappingPreset (MappingPresets::createGeneralMidiMapping (state), "generalMidiMapping");
        return;
    }
    // A real copy is needed, taken before the preset is applied. A ValueTree only refers to shared
    // data, so a plain handle would show the new mapping and leave "Undo" nothing to restore.
    const auto backup = state.getChildWithName (Keys::mapping).createCopy ();
    editor.applyMappingPreset (MappingPresets::createGeneralMidiMapping (state), "generalMidiMapping");
    showUnmappedGmAlert (backup, juce::translate ("Undo"));
}

// Serves two callers: a loaded kit without General MIDI notes passes the chromatic mapping, and
// applyGeneralMidiPreset passes the mapping it has just replaced. In both cases the button applies
// `backup`.
void KitFileFlows::showUnmappedGmAlert (const juce::ValueTree& backup, const juce::String& buttonLabel)
{
    gmAlert = std::make_unique<OverlayAlert> (
        juce::translate ("This kit does not provide General MIDI mappings. You can add them by right clicking on the "
                         "pads and selecting 'Map General MIDI'"),
        editor.getOverlayTarget ());
    gmAlert->setButtonWidth (juce::Grid::Px (70));
    auto button = std::make_shared<TextButton> (buttonLabel);
    button->clickedSignal.connect (this,
                                   [this, backup]
                                   {
                                       // The mapping changes at once, under the preset name stored
                                       // in the backup itself. Only the release of the alert and
                                       // the button waits until the click has been handled.
                                       editor.applyMappingPreset (backup, backup[Keys::preset].toString ());
                                       later (
                                           [] (KitFileFlows& flows)
                                           {
                                               flows.gmAlert.reset ();
                                               flows.gmButton.reset ();
                                           });
                                   });
    gmButton = button;
    gmAlert->addButton (button);
    gmAlert->setOnDismiss (
        [this]
        {
            later (
                [] (KitFileFlows& flows)
                {
                    flows.gmAlert.reset ();
                    flows.gmButton.reset ();
                });
        });
    gmAlert->show ();
}

void KitFileFlows::storeCustomMapping ()
{
    auto alert = std::make_shared<AsyncAlert> ();
    alert->title = juce::translate ("Save Mapping Preset");
    alert->message = juce::translate ("Enter the preset name");
    alert->textFieldName = "name";
    alert->buttons = {{juce::translate ("Save"), 1, juce::KeyPress (juce::KeyPress::returnKey)},
                      {juce::translate ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey)}};
    alert->onClose = [safe = juce::WeakReference<KitFileFlows> (this)] (int result, const juce::String& text)
    {
        auto* self = safe.get ();
        if (self == nullptr || result != 1)
            return;
        // A blank name opens the dialog again instead of storing a preset without a name.
        if (text.trim ().isEmpty ())
        {
            self->later ([] (KitFileFlows& flows) { flows.storeCustomMapping (); });
            return;
        }
        auto mapping = self->processor.getStateTree ().getChildWithName (Keys::mapping);
        const auto id = self->editor.getPresetManager ().storePreset (mapping, text.trim ());
        // An empty id is how a failed store shows. The mapping then keeps the preset it named
        // before.
        if (id.isEmpty ())
        {
            AsyncAlert::showMessage (juce::translate ("Saving Failed"),
                                     juce::translate ("Couldn't save the mapping preset."), &self->editor);
            return;
        }
        // The mapping now names the stored preset as its own. The handle shares its data with the
        // state tree, so this reaches the state.
        mapping.setProperty (Keys::preset, id, nullptr);
    };
    AsyncAlert::show (alert, &editor);
}

//==============================================================================
juce::File KitFileFlows::importedKitsFolder ()
{
    // Lies beside the user kits folder, not within it, so an imported kit does not count as a
    // child of that folder.
    return KitManager::userKitFolder ().getSiblingFile ("Imported Kits");
}

void KitFileFlows::importKit (const juce::File& source)
{
    whenChangesMayGo ([source] (KitFileFlows& flows) { flows.startImport (source); });
}

// Prepares a file for the converted kit, puts up a notice and hands the conversion to a job, which
// ends in finishImport. It is reached through importKit, which has already settled what happens to
// unsaved edits.
void KitFileFlows::startImport (const juce::File& source)
{
    const auto name = KitImporter::nameOf (source);
    const auto folder = importedKitsFolder ();
    if (!folder.createDirectory ())
    {
        showLoadFailure (juce::translate ("Couldn't create the folder") + " " + folder.getFullPathName ());
        return;
    }
    // Always a file that does not exist yet, so importing the same source twice leaves the first
    // result alone and numbers the second.
    const auto kitFile = folder.getNonexistentChildFile (juce::File::createLegalFileName (name), Kit::fileExtension, true);
    showImportNotice (juce::translate ("Importing") + " " + name.quoted () + "...");
    // The job is owned by this object and calls back through a plain `this`. The file is captured
    // by value, as finishImport needs it after this method has returned.
    importJob = std::make_unique<KitImportJob> (source, kitFile,
                                                [this, kitFile] (KitImport& import) { finishImport (import, kitFile); });
}

void KitFileFlows::finishImport (KitImport& import, const juce::File& kitFile)
{
    // The job is still calling back: it goes once this call has returned.
    later ([] (KitFileFlows& flows) { flows.importJob.reset (); });
    // Takes down the "Importing" notice on success and failure alike. It can go directly, because
    // this call does not come from the alert.
    importAlert.reset ();
    if (import.failed ())
    {
        showLoadFailure (juce::translate ("Couldn't import the kit:") + " " + import.getError ());
        return;
    }

    // The written kit is where the samples live, not a kit the user opened.
    const RecentlyUsedList::ScopedReadOnly notARecentKit;
    if (!loadKit (kitForFile (kitFile)))
        return;
    loadIsImport = true;
    // loadKit has just set the path to the converted file. Emptying it makes the first save ask
    // where the kit should go.
    currentKitFile = {};
    // loadKit took the label from the file name, which may carry a number or have lost characters
    // that are not allowed in file names; the name from the import replaces it.
    setLabel (import.getKitName ());
    processor.getChangeTracker ().setChanged (true);

    // Builds a text such as: Opened "Rock": 12 pads. Left out: layers (3). The second sentence
    // appears only if something was left out.
    auto summary = juce::translate ("Opened") + " " + import.getKitName ().quoted () + ": " +
                   juce::String (import.getNumPads ()) + " " + juce::translate ("pads") + ".";
    juce::StringArray leftOut;
    for (const auto& line : import.getLeftOut ())
        leftOut.add (line.name + " (" + juce::String (line.count) + ")");
    if (!leftOut.isEmpty ())
        summary << " " << juce::translate ("Left out:") << " " << leftOut.joinIntoString (", ") << ".";
    showImportNotice (summary);
}

void KitFileFlows::showImportNotice (const juce::String& message)
{
    // A notice still on screen is replaced, so the summary of an import never stacks on an older
    // message.
    importAlert = std::make_unique<OverlayAlert> (message, editor.getOverlayTarget ());
    // The alert cannot be destroyed inside its own dismiss handler, so its release waits for the
    // message loop.
    importAlert->setOnDismiss ([safe = juce::WeakReference<KitFileFlows> (this)]
                               {
                                   if (auto* self = safe.get ())
                                       self->later ([] (KitFileFlows& flows) { flows.importAlert.reset (); });
                               });
    importAlert->show ();
}

} // namespace korvel
