/*
 * Drives kit imports through a real editor, with alerts and file choosers replaced by stubs, and
 * checks what reaches the state tree, the voice dispatcher and the screen. Each test builds one
 * ImportFlow, writes small Hydrogen kits to its temporary folder, starts an import by drop,
 * chooser or selector, then runs the message loop until opened() holds. Imports finish
 * asynchronously, so the kit can be examined only after that wait. Success is reported by a notice
 * inside the editor, failure by an alert that the capture collects.
 */
#include "editor/KitComboBox.h"
#include "editor/KitFlowFixture.h"
#include "editor/KitItemComponent.h"
#include "kit/KitManager.h"
#include "kit/RecentlyUsedList.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
/** The editor with alerts and choosers answered by the test, and a Hydrogen kit folder. */
struct ImportFlow
{
    // Declared before the editor fixture so that both stubs are installed before the editor exists
    // and are removed only after it is destroyed.
    test::AlertCapture alerts;
    test::ChooserStub chooser;
    test::EditorFixture f;
    test::TemporaryFolder work;

    KitFileFlows& flows() { return f.editor->getKitFlows(); }
    AudioProcessor& processor() { return *f.processor; }

    // Starts from an unchanged kit, so a change flag seen later comes from the import.
    ImportFlow() { processor().getChangeTracker().setChanged (false); }

    juce::File hydrogenKit (const juce::File& folder)
    {
        folder.createDirectory();
        // Uses EXPECT rather than ASSERT because this function returns a value, and ASSERT can
        // only return from void functions.
        for (const auto* name : {"soft.wav", "hard.wav", "snare.wav"})
            EXPECT_TRUE (test::writeAudioFile (folder.getChildFile (name),
                                               test::makeDecayingSine (1, 1500, 44100.0, juce::String (name).length()),
                                               44100.0, 16));
        // Kick has two layers split at 0.5, which gives pad 0 its two layers. Snare has an active
        // filter, which the import leaves out and counts as "filters (1)". The name inside is
        // "Garage Kit" whatever the folder is called.
        EXPECT_TRUE (
            folder.getChildFile ("drumkit.xml")
                .replaceWithText ("<drumkit_info><name>Garage Kit</name><instrumentList>"
                                  "<instrument><name>Kick</name>"
                                  "<layer><filename>soft.wav</filename><min>0</min><max>0.5</max></layer>"
                                  "<layer><filename>hard.wav</filename><min>0.5</min><max>1</max></layer>"
                                  "</instrument><instrument><name>Snare</name><filterActive>true</filterActive>"
                                  "<layer><filename>snare.wav</filename></layer></instrument>"
                                  "</instrumentList></drumkit_info>"));
        return folder;
    }

    /** Runs the loop until the import has been opened and its pads have loaded. */
    bool opened()
    {
        // The label is part of the condition because an idle flow alone would also hold before the
        // import began. The pads are waited for only once the kit is open. When a "Garage Kit" is
        // already open, this can return true without a new import.
        return test::runMessageLoopUntil (
                   [&]
                   {
                       return !flows().isImporting() && flows().getLoadStatus() == nullptr &&
                              test::kitLabel (processor()) == "Garage Kit";
                   },
                   60000) &&
               test::padsSettled (processor(), {0, 1});
    }
};
} // namespace

TEST (KitImportFlow, DroppedHydrogenKitOpensAsAnUnsavedKitAndSaysWhatWasLeftOut)
{
    ImportFlow t;
    const auto source = t.hydrogenKit (t.work["Garage"]);
    ASSERT_TRUE (t.f.editor->isInterestedInFileDrag ({source.getFullPathName()}));
    t.f.editor->filesDropped ({source.getFullPathName()}, 10, 10);
    ASSERT_TRUE (t.opened()) << t.alerts.titles();

    const auto sounds = t.processor().getStateTree().getChildWithName (Keys::sounds);
    EXPECT_EQ (sounds.getChildWithProperty (Keys::slot, 0)[Keys::name].toString(), "Kick");
    EXPECT_EQ (t.processor().getVoiceDispatcher().soundAt (0)->getNumLayers(), 2);
    EXPECT_EQ (sounds.getChildWithProperty (Keys::slot, 1)[Keys::name].toString(), "Snare");
    EXPECT_TRUE (t.flows().getCurrentKitFile().isEmpty()) << "saving asks for a name";
    EXPECT_TRUE (t.processor().getChangeTracker().hasUnsavedChanges()) << "nothing saved it yet";
    EXPECT_TRUE (t.alerts.alerts.empty()) << t.alerts.titles();

    auto* notice = t.flows().getImportAlert();
    ASSERT_NE (notice, nullptr);
    EXPECT_EQ (notice->getMessage().getText(), "Opened \"Garage Kit\": 2 pads. Left out: filters (1).");
    EXPECT_TRUE (notice->isVisible() && notice->getParentComponent() != nullptr);
    EXPECT_TRUE (test::saveArtefact (t.f.editor->createComponentSnapshot (t.f.editor->getLocalBounds(), true),
                                     "KitImportFlow-ImportedHydrogenKit"));

    // The kit written for the import is no kit the user opened.
    RecentlyUsedList recent (KitManager::recentlyUsedKitsFile());
    recent.load();
    EXPECT_TRUE (recent.getPaths().isEmpty()) << recent.getPaths().joinIntoString (", ");

    // No answer is queued, so the stub cancels the chooser, but it still records the request.
    t.flows().saveKit();
    ASSERT_FALSE (t.chooser.requests.empty());
    EXPECT_EQ (t.chooser.requests.back().title, "Save Kit As:");
}

TEST (KitImportFlow, OpenKitTakesHydrogenAndSfzSourcesAndReportsFailures)
{
    ImportFlow t;
    // Queued before openKit() because the stub answers as soon as it is asked.
    t.chooser.answers.push_back (t.hydrogenKit (t.work["Garage"]).getChildFile ("drumkit.xml"));
    t.flows().openKit();
    ASSERT_FALSE (t.chooser.requests.empty());
    for (const auto* pattern : {"*.korvel", "drumkit.xml", "*.h2drumkit", "*.sfz"})
        EXPECT_TRUE (juce::StringArray::fromTokens (t.chooser.requests[0].patterns, ";", {}).contains (pattern))
            << pattern;
    ASSERT_TRUE (t.opened()) << t.alerts.titles();

    // A source that cannot be imported leaves the kit as it was and says why.
    const auto broken = t.work["Broken/drumkit.xml"];
    broken.getParentDirectory().createDirectory();
    broken.replaceWithText ("not a drumkit");
    // The import left the kit marked as changed. Clearing that keeps a question about unsaved
    // changes from being the alert the wait below finds.
    t.processor().getChangeTracker().setChanged (false);
    t.chooser.answers.push_back (broken);
    t.flows().openKit();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return t.alerts.top() != nullptr; }, 60000));
    EXPECT_EQ (t.alerts.top()->title, "Loading Kit Failed");
    EXPECT_TRUE (t.alerts.top()->message.contains ("is not XML")) << t.alerts.top()->message;
    EXPECT_EQ (test::kitLabel (t.processor()), "Garage Kit");
}

TEST (KitImportFlow, SelectorListsHydrogenKitsAndChoosingOneImportsIt)
{
    ImportFlow t;
    // The data folders of the tests' environment hold no Hydrogen kits; this one does.
    const auto data = t.work["data"];
    const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_DIRS", {});
    // Must be set before rebuildList(), which looks for the kits.
    setenv ("XDG_DATA_DIRS", data.getFullPathName().toRawUTF8(), 1);
    const auto kits = data.getChildFile ("hydrogen/data/drumkits");
    t.hydrogenKit (kits.getChildFile ("Garage Kit"));
    t.hydrogenKit (kits.getChildFile ("Attic 10"));
    t.hydrogenKit (kits.getChildFile ("Attic 9"));
    kits.getChildFile ("Not a kit").createDirectory();

    auto& box = t.f.editor->getKitSelector();
    box.rebuildList();
    juce::StringArray rows;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
        rows.add ((it.getItem().isSectionHeader ? "# " : "") + it.getItem().text);
    // Restored before any assertion can end the test, since the environment is shared by the whole
    // process.
    setenv ("XDG_DATA_DIRS", previous.toRawUTF8(), 1);
    // Rows show folder names, as all three kits are named "Garage Kit" inside. Numbers sort by
    // value, so 9 precedes 10, and the folder without a drumkit.xml is absent.
    EXPECT_EQ (rows.joinIntoString ("|"), "New Kit|# FACTORY KITS|# Hydrogen Kits|Attic 9|Attic 10|Garage Kit");

    juce::Array<juce::File> requested;
    box.importRequested.connect (t.f.editor.get(), [&] (juce::File f) { requested.add (f); });
    // Headers take no id: New Kit is 1, Attic 9 is 2, Attic 10 is 3 and Garage Kit is 4. The
    // synchronous notification fills the list before the next line reads it.
    box.setSelectedId (4, juce::sendNotificationSync); // Garage Kit
    ASSERT_EQ (requested.size(), 1);
    EXPECT_EQ (requested[0], kits.getChildFile ("Garage Kit"));
    ASSERT_TRUE (t.opened()) << "the editor imports what the selector asks for";
}
