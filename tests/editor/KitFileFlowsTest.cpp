/*
 * Drives the flows that create, open, save, export, drop and copy kits through a whole editor, and
 * checks what they leave in the files, the state tree, the settings and the unsaved mark. Alerts
 * are captured and answered by button text; choosers take their files from a list set beforehand,
 * and a request without an answer counts as cancelled. Flows start from selector signals, editor
 * commands, dropped files or direct calls. Some of their work is done later on the message loop,
 * so tests settle or wait for a condition before they judge the result. Where a file must not be
 * touched, its bytes are compared before and after.
 */
#include "editor/FileListModel.h"
#include "editor/KitFlowFixture.h"
#include "engine/ApplicationCommands.h"
#include "kit/MappingPresets.h"
#include "kit/RecentlyUsedList.h"
#include "support/AudioFixtures.h"
#include "support/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace korvel;

namespace
{
/** The editor on a processor, with alerts and choosers answered by the test. */
struct Flows
{
    test::AlertCapture alerts;
    test::ChooserStub chooser;
    test::EditorFixture f;
    test::TemporaryFolder work;

    KitFileFlows& flows () { return f.editor->getKitFlows (); }
    AudioProcessor& processor () { return *f.processor; }
    UnsavedChangesListener& tracker () { return f.processor->getChangeTracker (); }

    // The archive holds a manifest and no samples, which is enough for a kit to load; the body is
    // placed inside the manifest, for instance a creator or an empty mapping.
    juce::File writeKit (const juce::String& path, const juce::String& body = {})
    {
        const auto file = work[path];
        EXPECT_TRUE (test::writeArchive (file, {{"kit1.xml", test::bytesOf (test::manifestText (5, body))}}));
        return file;
    }

    juce::File writeSample (const juce::String& path, int frames = 2000, int seed = 1)
    {
        const auto file = work[path];
        file.getParentDirectory ().createDirectory ();
        EXPECT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (1, frames, 44100.0, seed), 44100.0, 24));
        return file;
    }

    // Only adds the node. The pad loads its file later, so tests that go on to save wait with
    // padsSettled first.
    void putSample (int pad, const juce::File& file)
    {
        processor ().getStateTree ().getChildWithName (Keys::sounds).appendChild (test::soundNode (pad, file), nullptr);
    }

    /** A real edit of the live state. */
    void edit ()
    {
        // ValueTree sends no change when a property is set to the value it already has, so a
        // constant text would make only the first edit count. The random text also lets a test
        // recognise one certain edit in a written manifest.
        processor ()
            .getStateTree ()
            .getOrCreateChildWithName (Keys::meta, nullptr)
            .setProperty (Keys::description, juce::Uuid ().toString (), nullptr);
    }

    // Gives posted work a short time without checking that it is done. Where a definite result is
    // awaited, the tests use runMessageLoopUntil instead.
    void settle () { test::runMessageLoopFor (30); }

    // Whatever the setup of the editor did to the state does not count as an edit, so each test
    // starts from an unchanged kit.
    Flows () { tracker ().setChanged (false); }

    // A setting that was not stored yet reads as true, so the alert is on until someone switches
    // it off.
    bool showKitChangeAlert () { return processor ().getSettings ()->getBoolValue ("ShowKitChangeAlert", true); }
};

} // namespace

TEST (KitFileFlows, UnsavedChangesAreNeverLostUnasked)
{
    enum class Start
    {
        newKit,
        selectorChoice,
        droppedKit,
        open
    };
    enum class Answer
    {
        changeKit,
        cancel,
        dontShowAgainAndCancel,
        dontShowAgainAndChange
    };
    // Both name tables are indexed by the enum values, so their order must follow that of the
    // enums above.
    const char* startNames[] = {"new kit", "selector choice", "dropped kit", "open"};
    const char* answerNames[] = {"Change Kit", "Cancel", "Don't show again + Cancel", "Don't show again + Change Kit"};

    for (const bool changed : {false, true})
        for (const auto start : {Start::newKit, Start::selectorChoice, Start::droppedKit, Start::open})
            for (const auto answer :
                 {Answer::changeKit, Answer::cancel, Answer::dontShowAgainAndCancel, Answer::dontShowAgainAndChange})
            {
                const auto what = juce::String (changed ? "changed, " : "unchanged, ") + startNames[(int)start] + ", " +
                                  answerNames[(int)answer];
                // A new kit asks even when nothing was changed, while the other three starts ask
                // only after an edit. Of the 32 combinations 23 run: all 16 with edits, and
                // without edits four for the new kit and one for each other start.
                const bool asks = start == Start::newKit || changed;
                if (!asks && answer != Answer::changeKit)
                    continue; // nothing to answer: one run is enough

                Flows t;
                const auto other = t.writeKit ("elsewhere/Other.korvel");
                // The label later tells the outcomes apart: it stays "Before" when the change is
                // cancelled and becomes "Untitled" or "Other" when it goes through. Setting it
                // touches the state, so the mark is cleared afterwards.
                t.processor ().setKitLabel ("Before");
                t.tracker ().setChanged (false);
                if (changed)
                    t.edit ();
                ASSERT_EQ (t.tracker ().hasUnsavedChanges (), changed) << what;

                switch (start)
                {
                case Start::newKit:
                    t.f.editor->getKitSelector ().newKitRequested.emit ();
                    break;
                case Start::selectorChoice:
                    t.f.editor->getKitSelector ().kitChosen.emit (std::make_shared<Kit> (other));
                    break;
                case Start::droppedKit:
                    t.f.editor->filesDropped ({other.getFullPathName ()}, 10, 10);
                    break;
                case Start::open:
                    // This is the one start that goes through a chooser, so its answer must be set
                    // before the command is invoked; the others already carry the kit or its path.
                    t.chooser.answers = {other};
                    t.f.editor->getCommand (ApplicationCommands::openKit)->invoked.emit ();
                    break;
                }

                const auto alert = t.alerts.top ();
                ASSERT_EQ (alert != nullptr, asks) << what;
                if (alert != nullptr)
                {
                    EXPECT_EQ (t.alerts.titles (), "Unsaved changes") << what;
                    EXPECT_EQ (alert->message, "You've made changes to the current kit. Loading a new kit will destroy "
                                               "those changes. Are you sure you want to proceed?");
                    auto* toggle = dynamic_cast<juce::ToggleButton*> (alert->customComponent.get ());
                    ASSERT_NE (toggle, nullptr) << what;
                    EXPECT_EQ (toggle->getButtonText (), "Don't show again");
                    EXPECT_EQ (toggle->getName (), "")
                        << what << ": the alert window prints a custom component's name above it";
                    EXPECT_EQ (toggle->getBounds ().getWidth (), 200);
                    // The toggle is set before the button is pressed, since its state is taken
                    // into account only together with the answer.
                    toggle->setToggleState (answer == Answer::dontShowAgainAndCancel ||
                                                answer == Answer::dontShowAgainAndChange,
                                            juce::sendNotification);
                    const bool change = answer == Answer::changeKit || answer == Answer::dontShowAgainAndChange;
                    ASSERT_TRUE (alert->answer (change ? "Change Kit" : "Cancel")) << what;
                }
                t.settle ();

                // Nothing asked or "Change Kit" pressed means that the kit is replaced and the
                // mark cleared; a cancelled alert must leave label and mark as they were. A loaded
                // kit takes its label from the file name, so Other.korvel gives "Other".
                const bool goes = !asks || answer == Answer::changeKit || answer == Answer::dontShowAgainAndChange;
                const auto expectedLabel = !goes ? "Before" : (start == Start::newKit ? "Untitled" : "Other");
                EXPECT_EQ (test::kitLabel (t.processor ()), expectedLabel) << what;
                EXPECT_EQ (t.tracker ().hasUnsavedChanges (), goes ? false : changed) << what;
                // Whatever happened, title and selector say whether the kit holds unsaved
                // edits; a cancelled alert leaves the edited mark in place.
                t.settle ();
                const auto edited =
                    juce::String (expectedLabel) + " " + juce::String::fromUTF8 ("\xe2\x80\x93") + " Edited";
                EXPECT_EQ (t.f.editor->getKitSelector ().getText (), goes || !changed ? expectedLabel : edited) << what;
                EXPECT_EQ (t.showKitChangeAlert (), !(asks && answer == Answer::dontShowAgainAndChange))
                    << what << ": only \"Change Kit\" stores the toggle";
                EXPECT_EQ (t.alerts.alerts.size (), asks ? 1u : 0u) << what << ": " << t.alerts.titles ();
            }
}

TEST (KitFileFlows, ANewKitIsUneditedUntilTheFirstEdit)
{
    Flows t;
    // A kit whose knobs are away from their defaults: "New Kit" resets them.
    for (const auto* id : {"0:volume", "3:reserved0", "15:tuning"})
    {
        auto* parameter = t.processor ().getParameterState ().getParameter (id);
        parameter->setValueNotifyingHost (0.1f);
    }
    // Moving the knobs is itself a change, so the loop runs and the mark is cleared before the new
    // kit; what is checked below then stems from the reset alone.
    t.settle ();
    t.tracker ().setChanged (false);
    t.flows ().newKit ();
    ASSERT_TRUE (t.alerts.top () != nullptr && t.alerts.top ()->answer ("Change Kit"));

    // The parameters reach the state tree on the parameter state's own timer, after the
    // kit has been marked unchanged.
    test::runMessageLoopFor (500);
    EXPECT_FALSE (t.tracker ().hasUnsavedChanges ());
    EXPECT_EQ (t.f.editor->getKitSelector ().getText (), "Untitled");

    // A mark that could no longer be set would pass the checks above as well, so a real edit has
    // to bring it back.
    t.edit ();
    t.settle ();
    EXPECT_EQ (t.f.editor->getKitSelector ().getText (),
               "Untitled " + juce::String::fromUTF8 ("\xe2\x80\x93") + " Edited");
}

TEST (KitFileFlows, AlertSwitchedOffLetsEveryChangeThroughAtOnce)
{
    Flows t;
    t.processor ().getSettings ()->setValue ("ShowKitChangeAlert", false);
    t.edit ();
    t.flows ().newKit ();
    t.settle ();
    EXPECT_TRUE (t.alerts.alerts.empty ());
    EXPECT_EQ (test::kitLabel (t.processor ()), "Untitled");
    // A new kit has neither a file nor a Kit object behind it, so nothing remains that "Save Kit"
    // could write over.
    EXPECT_TRUE (t.flows ().getCurrentKitFile ().isEmpty ());
    EXPECT_EQ (t.flows ().getCurrentKit (), nullptr);
}

TEST (KitFileFlows, AFailedSaveKeepsTheOldFileAndTheEdits)
{
    const bool root = geteuid () == 0;
    // Each round makes a good save first and then breaks the second one in its own way: a limit on
    // file size, a target that cannot exist, a pad without its file, or a folder that takes no new
    // files.
    for (const juce::String what : {"full disk", "path through a file", "pad sample missing", "read-only folder"})
    {
        if (what == "read-only folder" && root)
            continue; // file modes do not stop root

        Flows t;
        t.putSample (0, t.writeSample ("samples/Kick.wav"));
        ASSERT_TRUE (test::padsSettled (t.processor (), {0}));
        const auto kitFile = t.work["kits/Mine.korvel"];
        kitFile.getParentDirectory ().createDirectory ();
        t.chooser.answers = {kitFile};
        t.flows ().saveKitAs ();
        ASSERT_TRUE (kitFile.existsAsFile ()) << what << ": " << t.alerts.titles ();
        // Taken after the good save and before the edit, so any trace of the failed save in the
        // file shows up as a difference.
        const auto oldBytes = test::fileBytes (kitFile);
        t.settle ();
        t.edit ();

        auto target = kitFile;
        if (what == "path through a file")
        {
            // The target becomes kits/Mine.korvel/Mine.korvel. Mine.korvel is a file and not a
            // folder, so nothing can be created below it.
            target = kitFile.getChildFile ("Mine.korvel");
            t.flows ().setCurrentKitFile (target.getFullPathName ());
        }
        if (what == "pad sample missing")
        {
            // The sample was not written, so the second save has a pad whose audio cannot be
            // stored.
            t.putSample (1, t.work["samples/nowhere/Snare.wav"]);
            ASSERT_TRUE (test::padsSettled (t.processor (), {1}));
        }
        // The second argument turns recursion off, so only the folder becomes read-only: the kit
        // file itself stays writable, but no file can be created beside it.
        if (what == "read-only folder")
            kitFile.getParentDirectory ().setReadOnly (true, false);

        {
            // The limit applies to the whole process, so it is held in a pointer that is filled
            // for one case and released at the end of this block, right after the save.
            std::unique_ptr<test::ScopedFileSizeLimit> limit;
            if (what == "full disk")
                limit = std::make_unique<test::ScopedFileSizeLimit> (200);
            t.f.editor->getCommand (ApplicationCommands::saveKit)->invoked.emit ();
        }
        // Done in all rounds; it changes nothing where the folder was writable, and in the
        // read-only case it lets the temporary folder be removed afterwards.
        kitFile.getParentDirectory ().setReadOnly (false, false);

        const auto alert = t.alerts.top ();
        ASSERT_NE (alert, nullptr) << what;
        EXPECT_EQ (alert->title, "Saving Failed") << what;
        EXPECT_EQ (alert->message, "Couldn't save kit. Please try saving to a different file.") << what;
        EXPECT_NE (alert->findButton ("Ok"), nullptr);
        EXPECT_EQ (test::fileBytes (kitFile), oldBytes) << what << ": the old file is byte-identical";
        EXPECT_EQ (kitFile.getParentDirectory ().findChildFiles (juce::File::findFiles, false, "*").size (), 1)
            << what << ": no temporary file is left behind";
        EXPECT_TRUE (t.tracker ().hasUnsavedChanges ()) << what << ": the kit is still marked edited";
        EXPECT_EQ (t.flows ().getCurrentKitFile (), target.getFullPathName ())
            << what << ": kept for \"Save Kit As...\"";
    }
}

// Takes one factory kit through loading, a plain save, a save to a path set by hand, the save
// chooser and the export chooser, and checks at the end that its file and folder are as before.
TEST (KitFileFlows, FactoryKitsAreNeverWrittenOver)
{
    // However the path reaches the kit: as it is, or through a symbolic link to the kit or
    // to its folder.
    for (const juce::String how : {"its own path", "a link to the kit", "a link to its folder"})
    {
        Flows t;
        const auto folder = KitManager::factoryKitFolders()[0];
        const auto factoryKit = folder.getChildFile ("Factory One.korvel");
        ASSERT_TRUE (test::writeArchive (factoryKit, {{"kit1.xml", test::bytesOf (test::manifestText (5))}}));
        const auto before = test::fileBytes (factoryKit);
        // The flows get to see this path, while factoryKit is the file whose bytes are compared.
        // With a link the two differ as text though they are the same file, so comparing the path
        // with the factory folder's would not be enough.
        auto path = factoryKit;
        if (how == "a link to the kit")
        {
            path = t.work["links/Factory One.korvel"];
            path.getParentDirectory().createDirectory();
            ASSERT_TRUE (factoryKit.createSymbolicLink (path, true));
        }
        if (how == "a link to its folder")
        {
            ASSERT_TRUE (folder.createSymbolicLink (t.work["Linked Kits"], true));
            path = t.work["Linked Kits/Factory One.korvel"];
        }

        t.flows().loadKit (t.processor().getKitManager()->kitForFile (path));
        t.settle();
        EXPECT_EQ (test::kitLabel (t.processor()), "Factory One") << how;
        // A factory kit is loaded as a starting point: it gives the label but neither a file to
        // save to nor a reference in the state, which is why the next save has to ask.
        EXPECT_TRUE (t.flows().getCurrentKitFile().isEmpty()) << how;
        EXPECT_FALSE (t.processor().getStateTree().getChildWithName (Keys::kit).hasProperty (Keys::ref)) << how;

        t.edit();
        t.flows().saveKit();
        ASSERT_EQ (t.chooser.requests.size(), 1u) << how << ": saving a factory kit asks for a file";
        EXPECT_EQ (t.chooser.requests[0].title, "Save Kit As:");
        EXPECT_TRUE (t.chooser.requests[0].forSaving);

        // Even when its path is set as the file to save to (a stored reference, say), or
        // chosen in the save or the export chooser.
        t.flows().setCurrentKitFile (path.getFullPathName());
        t.flows().saveKit();
        EXPECT_EQ (t.chooser.requests.size(), 2u) << how;
        // The two plain saves made one request each. Here the factory path is turned down and the
        // chooser comes up again, which makes four; the last request has no answer, so the flow
        // ends without writing.
        t.chooser.answers = {path};
        t.flows().saveKitAs();
        EXPECT_EQ (t.chooser.requests.size(), 4u) << how << ": the chooser is shown again";
        // The export does not ask a second time for such a path but ends with the failure alert.
        t.chooser.answers = {path};
        t.flows().exportKit ({true, false});
        EXPECT_EQ (t.alerts.titles(), "Saving Failed") << how;

        EXPECT_EQ (test::fileBytes (factoryKit), before) << how;
        EXPECT_FALSE (factoryKit.isSymbolicLink()) << how;
        // A count of one also rules out a temporary file left in the factory folder.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1) << how;
        EXPECT_TRUE (t.tracker().hasUnsavedChanges()) << how;
        // The count above expects a single file, so each round leaves the folder empty for the
        // next.
        factoryKit.deleteFile();
    }
}

// A kit that fails to open leaves the kit the title names: "Save Kit" writes that one, and
// never the file that did not open.
TEST (KitFileFlows, SaveAfterAFailedOpenWritesTheKitTheTitleNames)
{
    struct Case
    {
        const char* what;
        juce::String bytes;
        const char* how;
    };
    // Version 5 is what the loadable kits in these tests carry, so 6 stands for a newer format.
    // Empty bytes select a plain text file that is no archive at all.
    const Case cases[] = {
        {"newer format version", test::manifestText (6), "open"},
        {"newer format version", test::manifestText (6), "drop"},
        {"not a kit file", {}, "open"},
    };
    for (const auto& c : cases)
    {
        const auto what = juce::String (c.what) + ", " + c.how;
        Flows t;
        const auto a = t.writeKit ("kits/A.korvel");
        t.chooser.answers = {a};
        t.f.editor->getCommand (ApplicationCommands::openKit)->invoked.emit();
        t.settle();
        ASSERT_EQ (test::kitLabel (t.processor()), "A") << what << ": " << t.alerts.titles();
        t.edit();
        // The edit's random description is kept so that the check at the end can find exactly this
        // edit in the written manifest.
        const auto edit = t.processor().getStateTree().getChildWithName (Keys::meta)[Keys::description].toString();
        const auto aBefore = test::fileBytes (a);

        const auto b = t.work["kits/B.korvel"];
        if (c.bytes.isNotEmpty())
            ASSERT_TRUE (test::writeArchive (b, {{"kit1.xml", test::bytesOf (c.bytes)}}));
        else
            b.replaceWithText ("not a kit");
        const auto bBefore = test::fileBytes (b);
        if (juce::String (c.how) == "open")
        {
            t.chooser.answers = {b};
            t.f.editor->getCommand (ApplicationCommands::openKit)->invoked.emit();
        }
        else
            t.f.editor->filesDropped ({b.getFullPathName()}, 10, 10);
        ASSERT_NE (t.alerts.top(), nullptr) << what;
        // The user agrees to give up the edits and only then does the load fail, so the edits must
        // still be there: the label stays "A" and the mark stays set.
        ASSERT_TRUE (t.alerts.top()->answer ("Change Kit")) << what;
        t.settle();
        EXPECT_EQ (t.alerts.titles(), "Unsaved changes|Loading Kit Failed") << what;
        EXPECT_EQ (test::kitLabel (t.processor()), "A") << what;
        EXPECT_TRUE (t.tracker().hasUnsavedChanges()) << what;

        // The chooser was used twice when the second kit was opened and once when it was dropped,
        // so the count is compared with itself instead of a fixed number.
        const auto asked = t.chooser.requests.size();
        t.f.editor->getCommand (ApplicationCommands::saveKit)->invoked.emit();
        EXPECT_EQ (t.chooser.requests.size(), asked) << what << ": the kit has its file";
        EXPECT_EQ (test::fileBytes (b), bBefore) << what << ": the kit that failed to open is untouched";
        EXPECT_NE (test::fileBytes (a), aBefore) << what;
        // Reads the manifest through a new Kit on the path, so the text comes from the file and
        // not from the state in memory.
        const auto manifest = std::make_shared<Kit> (a)->createStateStream();
        ASSERT_NE (manifest, nullptr) << what;
        EXPECT_TRUE (manifest->readEntireStreamAsString().contains (edit)) << what << ": A holds the edit";
        EXPECT_FALSE (t.tracker().hasUnsavedChanges()) << what;
    }
}

TEST (KitFileFlows, SaveRecordsTheReferenceAndPointsPadsIntoTheKit)
{
    Flows t;
    const auto kick = t.writeSample ("samples/Kick.wav");
    t.putSample (0, kick);
    ASSERT_TRUE (test::padsSettled (t.processor (), {0}));
    t.edit ();

    // Chosen without an extension; the flow adds it, so the file is Saved.korvel and the label is
    // "Saved".
    const auto kitFile = t.work["kits/Saved"];
    // The chooser stub returns paths without creating anything, so the target folders have to
    // exist before the save and the export.
    t.work["kits"].createDirectory ();
    t.work["export"].createDirectory ();
    t.chooser.answers = {kitFile};
    t.f.editor->getCommand (ApplicationCommands::saveKitAs)->invoked.emit ();
    const auto written = kitFile.withFileExtension ("korvel");
    ASSERT_TRUE (written.existsAsFile ()) << t.alerts.titles ();
    EXPECT_EQ (t.chooser.requests[0].title, "Save Kit As:");
    EXPECT_EQ (t.chooser.requests[0].patterns, "*.korvel");
    EXPECT_EQ (t.flows ().getCurrentKitFile (), written.getFullPathName ());
    EXPECT_EQ (t.processor ().getSettings ()->getValue ("LastUserKitDir"),
               written.getParentDirectory ().getFullPathName ());

    const auto kitNode = t.processor ().getStateTree ().getChildWithName (Keys::kit);
    EXPECT_EQ (kitNode[Keys::label].toString (), "Saved");
    EXPECT_EQ (kitNode[Keys::ref].toString (), juce::URL (written).toString (false));
    EXPECT_EQ (kitNode[Keys::md5].toString (), juce::MD5 (written).toHexString ());
    // The date is stored as text in milliseconds since 1970 and may be up to a minute away from
    // now, which leaves room for a slow run.
    EXPECT_NEAR ((double)kitNode[Keys::date].toString ().getLargeIntValue (), (double)juce::Time::currentTimeMillis (),
                 60000.0);
    // After the save the pad node also names its copy inside the written kit. Resolved through the
    // kit manager, that address must lead to the entry Samples/Kick.wav in Saved.korvel and not to
    // a file on disk.
    const auto alternate = t.processor ().getStateTree ().getChildWithName (Keys::sounds).getChild (0)[Keys::alternate];
    const auto entry = SampleSource::fromURL (juce::URL (alternate.toString ()), t.processor ().getKitManager ());
    EXPECT_FALSE (entry.isFile ()) << alternate.toString ();
    EXPECT_EQ (entry.getEntry (), "Samples/Kick.wav");
    EXPECT_EQ (entry.getKit () != nullptr ? entry.getKit ()->getFile () : juce::File (), written);
    EXPECT_FALSE (t.tracker ().hasUnsavedChanges ()) << "a save marks the kit unchanged";

    // "Save Kit" writes the same file again without asking.
    t.edit ();
    t.flows ().saveKit ();
    // Still the one request of the first save, so the second wrote to the remembered file without
    // asking.
    EXPECT_EQ (t.chooser.requests.size (), 1u);
    EXPECT_FALSE (t.tracker ().hasUnsavedChanges ());

    // After an export, the next save asks for a file.
    t.chooser.answers = {t.work["export/Shared.korvel"]};
    t.flows ().exportKit ({true, false});
    EXPECT_TRUE (t.work["export/Shared.korvel"].existsAsFile ()) << t.alerts.titles ();
    // An exported kit does not become the current file, and the former one is dropped too, so a
    // later save cannot write over either by accident.
    EXPECT_TRUE (t.flows ().getCurrentKitFile ().isEmpty ());
    EXPECT_EQ (t.processor ().getSettings ()->getValue ("ExportKitDir"), t.work["export"].getFullPathName ());
    t.flows ().saveKit ();
    // The three requests are the first save, the export and the save after it. The last one finds
    // no answer left and ends as cancelled.
    ASSERT_EQ (t.chooser.requests.size (), 3u);
    EXPECT_EQ (t.chooser.requests[1].title, "Export Kit As:");
    EXPECT_EQ (t.chooser.requests[2].title, "Save Kit As:");
}

TEST (KitFileFlows, CancelledChoosersChangeNothing)
{
    Flows t;
    t.edit ();
    // The kit has edits, yet no alert is expected at the end: the question about unsaved changes
    // comes after a file was chosen, and here none is.
    t.flows ().openKit ();
    t.flows ().saveKitAs ();
    t.flows ().exportKit ({true, false});
    EXPECT_EQ (t.chooser.requests.size (), 3u);
    EXPECT_TRUE (t.alerts.alerts.empty ());
    EXPECT_TRUE (t.tracker ().hasUnsavedChanges ());
    // The keys must be absent altogether, since the folders are remembered when a file is chosen
    // and not when a chooser opens.
    for (const auto* key : {"LastUserKitDir", "ExportKitDir"})
        EXPECT_FALSE (t.processor ().getSettings ()->containsKey (key)) << key;
    EXPECT_EQ (t.chooser.requests[0].title, "Open Kit") << "the kit chooser asks for a kit, not a sample";
    // With no folder remembered yet, the chooser starts in the user's home folder.
    EXPECT_EQ (t.chooser.requests[0].start, juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    EXPECT_FALSE (t.chooser.requests[0].forSaving);
}

TEST (KitFileFlows, UnreadableKitsLeaveTheStateInPlace)
{
    Flows t;
    t.processor ().setKitLabel ("Before");
    struct Case
    {
        const char* what;
        juce::String content;
        const char* message;
    };
    // The first file is no archive. The second is a readable archive with well-formed XML whose
    // root element belongs to something else, so the check has to look into the manifest.
    const Case cases[] = {
        {"not a zip", "just text", "The file you tried to load was not recognized."},
        {"manifest of another program", {}, "The file you tried to load was not recognized."},
    };
    for (const auto& c : cases)
    {
        const auto file = t.work[juce::String (c.what) + ".korvel"];
        if (c.content.isNotEmpty ())
            file.replaceWithText (c.content);
        else
            test::writeArchive (file, {{"kit1.xml", test::bytesOf ("<other version=\"5\"><kit/></other>")}});
        // Both rounds share one editor, so the alert of the first must be cleared or it could be
        // mistaken for the second's.
        t.alerts.alerts.clear ();
        t.edit ();
        // loadKit() called directly does not ask about the edits, so the first alert to appear is
        // the failure itself.
        EXPECT_FALSE (t.flows ().loadKit (std::make_shared<Kit> (file))) << c.what;
        t.settle ();
        EXPECT_TRUE (t.tracker ().hasUnsavedChanges ()) << c.what << ": the edits stay marked";
        const auto alert = t.alerts.top ();
        ASSERT_NE (alert, nullptr) << c.what;
        EXPECT_EQ (alert->title, "Loading Kit Failed") << c.what;
        EXPECT_TRUE (alert->message.isNotEmpty ()) << c.what;
        EXPECT_EQ (test::kitLabel (t.processor ()), "Before") << c.what;
        // The path of a file that did not load must not become the current one, or the next save
        // would write over it.
        EXPECT_TRUE (t.flows ().getCurrentKitFile ().isEmpty ()) << c.what;
    }
}

TEST (KitFileFlows, DroppedKitFiles)
{
    enum class Copy
    {
        identical,
        differing,
        copyUnderFreeName,
        copyUnderTakenName,
        copyUnderTakenNameDeclined,
        insideUserKits
    };
    // Indexed by the enum value, so the order must match the enum above.
    const char* names[] = {
        "identical copy in the user kits",  "differing copy",      "Copy Kit, name free", "Copy Kit, name taken",
        "Copy Kit, name taken, Don't Copy", "inside the user kits"};
    for (const auto c : {Copy::identical, Copy::differing, Copy::copyUnderFreeName, Copy::copyUnderTakenName,
                         Copy::copyUnderTakenNameDeclined, Copy::insideUserKits})
    {
        const juce::String what (names[(int)c]);
        Flows t;
        const auto userKits = KitManager::userKitFolder ();
        auto dropped = t.writeKit ("downloads/Groove.korvel", "<meta creator=\"Ada\"/>");
        const auto inUserKits = userKits.getChildFile ("Groove.korvel");
        // The same bytes under the same name are already among the user kits, so there is nothing
        // left to offer.
        if (c == Copy::identical)
        {
            ASSERT_TRUE (dropped.copyFileTo (inUserKits));
        }
        // This manifest has no creator while the dropped one names Ada, so the two files share a
        // name but not their bytes.
        if (c == Copy::differing || c == Copy::copyUnderTakenName || c == Copy::copyUnderTakenNameDeclined)
        {
            ASSERT_TRUE (test::writeArchive (inUserKits, {{"kit1.xml", test::bytesOf (test::manifestText (5))}}));
        }
        if (c == Copy::insideUserKits)
        {
            // The kit already lies below the user kits folder, in a subfolder, so no copy is
            // offered.
            dropped = userKits.getChildFile ("Sub/Groove.korvel");
            ASSERT_TRUE (test::writeArchive (dropped, {{"kit1.xml", test::bytesOf (test::manifestText (5))}}));
        }
        const auto userKitBytes = test::fileBytes (inUserKits);

        // A text file comes first in the list, so the flow has to pick out the kit instead of
        // taking the first path.
        t.f.editor->filesDropped ({t.work["notes.txt"].getFullPathName (), dropped.getFullPathName ()}, 5, 5);
        t.settle ();
        EXPECT_EQ (test::kitLabel (t.processor ()), "Groove") << what;
        // The kit is loaded from where it lies before any copy is made; declining the copy later
        // leaves this path current.
        EXPECT_EQ (t.flows ().getCurrentKitFile (), dropped.getFullPathName ()) << what;

        // The offer is an overlay in the editor and not an alert, which is why the list of alerts
        // must still be empty at this point.
        auto* overlay = t.flows ().getCopyKitAlert ();
        const bool asks = c != Copy::identical && c != Copy::insideUserKits;
        ASSERT_EQ (overlay != nullptr, asks) << what;
        EXPECT_TRUE (t.alerts.alerts.empty ()) << what << ": " << t.alerts.titles ();
        if (!asks)
            continue;
        EXPECT_EQ (overlay->getMessage ().getText (),
                   "Korvel has a \"User Kits\" folder whose kits always show up for easy access in the kits menu.  "
                   "Should this kit and its samples be copied there?");
        EXPECT_EQ (overlay->getDismissButton ().getButtonText (), "Do Not Copy");
        auto* copyButton = t.flows ().getOverlayButton (overlay);
        ASSERT_NE (copyButton, nullptr);
        EXPECT_EQ (copyButton->getButtonText (), "Copy Kit");
        if (c == Copy::differing)
        {
            // The click is posted and not handled at once, so the overlay is gone only after the
            // loop has run.
            overlay->getDismissButton ().triggerClick ();
            ASSERT_TRUE (test::runMessageLoopUntil ([&] { return t.flows ().getCopyKitAlert () == nullptr; }));
            EXPECT_EQ (test::fileBytes (inUserKits), userKitBytes) << what;
            continue;
        }

        copyButton->triggerClick ();
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return t.flows ().getCopyKitAlert () == nullptr; })) << what;
        juce::File expectedCopy = inUserKits;
        if (c != Copy::copyUnderFreeName)
        {
            const auto alert = t.alerts.top ();
            ASSERT_NE (alert, nullptr) << what;
            EXPECT_EQ (alert->title, "A similarly named kit already exists");
            EXPECT_EQ (alert->message, "Choose a new name for the kit");
            EXPECT_EQ (alert->textFieldName, "name");
            // Groove.korvel is taken, so the first free name is proposed with a number.
            EXPECT_EQ (alert->textFieldText, "Groove(2)");
            if (c == Copy::copyUnderTakenNameDeclined)
            {
                alert->answer ("Don't Copy");
                t.settle ();
                EXPECT_EQ (t.flows ().getCurrentKitFile (), dropped.getFullPathName ()) << what;
                // The search includes subfolders and still finds only the kit that was there
                // before, so declining wrote no copy under another name.
                EXPECT_EQ (userKits.findChildFiles (juce::File::findFiles, true, "*.korvel").size (), 1) << what;
                continue;
            }
            alert->answer ("Ok", "Groove(2)");
            expectedCopy = userKits.getChildFile ("Groove(2).korvel");
            EXPECT_EQ (test::fileBytes (inUserKits), userKitBytes) << what << ": the kit already there stays";
        }
        t.settle ();
        EXPECT_TRUE (expectedCopy.existsAsFile ()) << what;
        // Once copied, the editor works on the copy: the current file and the label change from
        // the download to the kit in the user folder, and the new label does not count as an edit.
        EXPECT_EQ (t.flows ().getCurrentKitFile (), expectedCopy.getFullPathName ()) << what;
        EXPECT_EQ (test::kitLabel (t.processor ()), expectedCopy.getFileNameWithoutExtension ()) << what;
        EXPECT_FALSE (t.tracker ().hasUnsavedChanges ()) << what;
    }
}

TEST (KitFileFlows, AddToUserKitsNamesTheFileAndForgetsTheOldPath)
{
    Flows t;
    const auto userKits = KitManager::userKitFolder ();
    // Takes the name Live in the user folder, so the kit of the same name loaded from elsewhere
    // has to be offered another one.
    ASSERT_TRUE (test::writeArchive (userKits.getChildFile ("Live.korvel"),
                                     {{"kit1.xml", test::bytesOf (test::manifestText (5))}}));
    const auto old = t.writeKit ("elsewhere/Live.korvel");
    t.flows ().loadKit (t.processor ().getKitManager ()->kitForFile (old));
    t.settle ();
    RecentlyUsedList::addToFront (KitManager::recentlyUsedKitsFile (), old);
    // Checked beforehand, since the last line of the test would also hold if the path had not been
    // in the list at all.
    ASSERT_TRUE (RecentlyUsedList (KitManager::recentlyUsedKitsFile ()).getPaths ().contains (old.getFullPathName ()));

    t.f.editor->getCommand (ApplicationCommands::addToUserKits)->invoked.emit ();
    auto alert = t.alerts.top ();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->title, "Choose a Name");
    EXPECT_EQ (alert->message, "Name your kit");
    EXPECT_EQ (alert->textFieldText, "Live(2)") << "the first free name after the label";
    EXPECT_EQ (alert->findButton ("Add")->key, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (alert->findButton ("Cancel")->key, juce::KeyPress (juce::KeyPress::escapeKey));

    // These are all characters that a file name may not contain, so nothing is left of the name
    // once they are removed.
    alert->answer ("Add", "/:*?");
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return t.alerts.top () != nullptr; }))
        << "a name without a legal character asks again";
    EXPECT_EQ (t.alerts.top ()->title, "Choose a Name");
    // The refused name must not have produced a file, so Live.korvel is still the only kit.
    EXPECT_EQ (userKits.findChildFiles (juce::File::findFiles, false, "*.korvel").size (), 1);

    t.alerts.top ()->answer ("Add", "Stage Set");
    const auto added = userKits.getChildFile ("Stage Set.korvel");
    EXPECT_TRUE (added.existsAsFile ()) << t.alerts.titles ();
    // The added copy becomes the current kit under its new name, and the path it was loaded from
    // leaves the recent list.
    EXPECT_EQ (t.flows ().getCurrentKitFile (), added.getFullPathName ());
    EXPECT_EQ (test::kitLabel (t.processor ()), "Stage Set");
    EXPECT_FALSE (RecentlyUsedList (KitManager::recentlyUsedKitsFile ()).getPaths ().contains (old.getFullPathName ()));
}

TEST (KitFileFlows, GeneralMidiWithoutMappingsCanBeUndone)
{
    Flows t;
    auto mapping = t.processor ().getStateTree ().getChildWithName (Keys::mapping);
    // Starts from a map that differs from the General MIDI one, so that Undo has something visible
    // to bring back.
    t.f.editor->applyMappingPreset (MappingPresets::createWhiteKeysMapping (), "whiteKeys");
    // mapping is a handle on the live tree and follows each change, so a deep copy is needed to
    // compare with later.
    const auto before = mapping.createCopy ();

    t.flows ().applyGeneralMidiPreset ();
    EXPECT_EQ (mapping[Keys::preset].toString (), "generalMidiMapping");
    // No kit with General MIDI mappings is loaded, so the preset leaves an empty trigger map; this
    // is what the overlay tells the user.
    EXPECT_EQ (mapping.getChildWithName (Keys::triggerMap).getNumChildren (), 0);
    auto* overlay = t.flows ().getGmAlert ();
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getMessage ().getText (),
               "This kit does not provide General MIDI mappings. You can add them by right clicking on the pads and "
               "selecting 'Map General MIDI'");
    auto* undo = t.flows ().getOverlayButton (overlay);
    ASSERT_NE (undo, nullptr);
    EXPECT_EQ (undo->getButtonText (), "Undo");
    undo->triggerClick ();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return t.flows ().getGmAlert () == nullptr; }));
    // Compares properties and children in depth, so the preset name and the triggers must both
    // have returned.
    EXPECT_TRUE (mapping.isEquivalentTo (before)) << mapping.toXmlString ();

    // A kit loaded while the General MIDI preset is chosen, without mappings of its own,
    // offers the chromatic keys.
    mapping.setProperty (Keys::preset, "generalMidiMapping", nullptr);
    // The empty element stands for a kit that brings no General MIDI notes of its own.
    const auto kit = t.writeKit ("GmKit.korvel", "<generalMidiMapping/>");
    t.flows ().loadKit (t.processor ().getKitManager ()->kitForFile (kit));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return t.flows ().getGmAlert () != nullptr; }));
    undo = t.flows ().getOverlayButton (t.flows ().getGmAlert ());
    EXPECT_EQ (undo->getButtonText (), "Use default");
}

TEST (KitFileFlows, StoringTheCurrentMapAsAPreset)
{
    Flows t;
    t.f.editor->applyMappingPreset (MappingPresets::createWhiteKeysMapping (), "whiteKeys");
    t.flows ().storeCustomMapping ();
    auto alert = t.alerts.top ();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->title, "Save Mapping Preset");
    EXPECT_EQ (alert->message, "Enter the preset name");
    EXPECT_TRUE (alert->textFieldText.isEmpty ());

    // A name of spaces alone counts as empty, so the question returns instead of a preset without
    // a visible name being stored.
    alert->answer ("Save", "  ");
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return t.alerts.top () != nullptr; })) << "an empty name asks again";
    t.alerts.top ()->answer ("Save", "Groove");

    const auto presets = t.f.editor->getPresetManager ().getPresets ();
    // Exactly one preset shows that the refused attempt stored nothing.
    ASSERT_EQ (presets.size (), 1u);
    EXPECT_EQ (presets[0].name, "Groove");
    const auto mapping = t.processor ().getStateTree ().getChildWithName (Keys::mapping);
    // The map now refers to the stored preset by its id, not by the name typed in. The trigger
    // count below shows that storing did not alter the map itself.
    EXPECT_EQ (mapping[Keys::preset].toString (), presets[0].id);
    EXPECT_EQ (mapping.getChildWithName (Keys::triggerMap).getNumChildren (),
               MappingPresets::createWhiteKeysMapping ().getChildWithName (Keys::triggerMap).getNumChildren ());
}

TEST (KitFileFlows, EditedSamplesOfALoadedKitAskForAReExport)
{
    for (const bool factory : {false, true})
    {
        const juce::String what = factory ? "factory kit" : "kit of the user's";
        Flows t;
        const auto snare = t.writeSample ("kits/Snare.wav", 2000, 1);
        t.putSample (0, snare);
        ASSERT_TRUE (test::padsSettled (t.processor(), {0}));
        auto kitFile = t.work["kits/Beside.korvel"];
        // With relative locations the kit refers to Snare.wav beside it, so a later change of that
        // file is noticed when the kit loads.
        ASSERT_TRUE (t.processor().saveKit (std::make_shared<Kit> (kitFile), {true, true}));
        auto sample = snare;
        if (factory)
        {
            // The same kit and sample, shipped in a factory folder.
            const auto folder = KitManager::factoryKitFolders()[0];
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_TRUE (kitFile.copyFileTo (folder.getChildFile (kitFile.getFileName())));
            kitFile = folder.getChildFile (kitFile.getFileName());
            // The sample is not copied along; writing the changed audio below creates it in the
            // factory folder, next to the copied kit.
            sample = folder.getChildFile (snare.getFileName());
        }

        // The sample changes on disk after the kit was written (and the pad let it go, so
        // that the kit's load reads it anew).
        t.processor().getStateTree().getChildWithName (Keys::sounds).removeAllChildren (nullptr);
        t.settle();
        // Both length and content differ from what the kit was written with: 2500 frames instead
        // of 2000, and another seed.
        ASSERT_TRUE (test::writeAudioFile (sample, test::makeDecayingSine (1, 2500, 44100.0, 7), 44100.0, 24));
        t.flows().loadKit (std::make_shared<Kit> (kitFile));
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return t.alerts.top() != nullptr; })) << what;
        const auto alert = t.alerts.top();
        EXPECT_EQ (alert->title, "Some of the samples in this kit have been edited");
        EXPECT_EQ (alert->message, "The kit file needs to be re-exported to reflect the new file sizes and metadata.");
        auto* list = alert->customComponent != nullptr ? alert->customComponent->getChildComponent (0) : nullptr;
        auto* box = dynamic_cast<juce::ListBox*> (list);
        ASSERT_NE (box, nullptr);
        auto* model = dynamic_cast<FileListModel*> (box->getModel());
        ASSERT_NE (model, nullptr);
        EXPECT_EQ (model->getPaths().joinIntoString ("|"), "Snare");
        EXPECT_EQ (alert->customComponent->getWidth(), 450);
        // Two row heights plus one, limited to 100: a row height of 24, for example, gives 49,
        // while one of 60 would give 100.
        EXPECT_EQ (alert->customComponent->getHeight(), juce::jmin (100, 2 * box->getRowHeight() + 1));
        EXPECT_EQ (dynamic_cast<juce::Label*> (box->getHeaderComponent())->getText(), "Modified Samples");
        EXPECT_EQ (t.flows().getLoadStatus(), nullptr) << "the status is let go once it reported";

        // Taken after the load, so the answer to the alert is the only thing that can change the
        // file from here on.
        const auto before = test::fileBytes (kitFile);
        const auto exported = t.work["export/Beside.korvel"];
        exported.getParentDirectory().createDirectory();
        // Set for both rounds, but the user's own kit must leave it unused: that kit is written
        // again in place, while the factory kit is exported to this path.
        t.chooser.answers = {exported};
        alert->answer ("Re-Export");
        EXPECT_EQ (t.alerts.open().size(), 0u) << what << ": " << t.alerts.titles();
        if (!factory)
        {
            EXPECT_NE (test::fileBytes (kitFile), before) << what << ": the kit is written again";
            EXPECT_TRUE (t.chooser.requests.empty()) << what;
            continue;
        }
        EXPECT_EQ (test::fileBytes (kitFile), before) << what << ": the shipped kit stays as it is";
        ASSERT_EQ (t.chooser.requests.size(), 1u) << what << ": the re-export asks where to";
        EXPECT_EQ (t.chooser.requests[0].title, "Export Kit As:");
        EXPECT_TRUE (exported.existsAsFile()) << what;
        // The shipped kit and its sample were placed in the factory folder by this test, so they
        // are taken out again.
        kitFile.deleteFile();
        sample.deleteFile();
    }
}
