#include "editor/KitComboBox.h"
#include "editor/KitFlowFixture.h"
#include "editor/KitItemComponent.h"
#include "editor/UserKitHeaderComponent.h"
#include "kit/RecentlyUsedList.h"
#include "support/ComponentEvents.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
/** One row of the selector's list as the user sees it: "New Kit", "# FACTORY KITS" for a
    section header, "Kit ✓" for the loaded kit, "Kit*" for it when edited, "Kit  Creator". */
juce::String rowsOf (KitComboBox& box)
{
    juce::StringArray rows;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu ()); it.next ();)
    {
        const auto& item = it.getItem ();
        // The kinds are told apart by flag and component type. "New Kit" has to be a
        // KitItemComponent too, since an item of an unknown kind comes out with a leading question
        // mark and fails the comparison.
        if (item.isSectionHeader)
            rows.add ("# " + item.text);
        else if (dynamic_cast<UserKitHeaderComponent*> (item.customComponent.get ()) != nullptr)
            rows.add ("# USER KITS (link)");
        else if (auto* kit = dynamic_cast<KitItemComponent*> (item.customComponent.get ()))
            rows.add (kit->createText (juce::Colours::black).getText () + (kit->mark != 0 ? " \xe2\x9c\x93" : ""));
        else
            rows.add ("? " + item.text);
    }
    return juce::String (juce::CharPointer_UTF8 (rows.joinIntoString ("|").toRawUTF8 ()));
}

juce::String tick (const char* name)
{
    // The check mark goes through CharPointer_UTF8 because juce::String's plain char constructor
    // expects ASCII.
    return juce::String (name) + juce::String (juce::CharPointer_UTF8 (" \xe2\x9c\x93"));
}

struct Selector
{
    test::EditorFixture f;
    // Lies outside the user and factory folders, so a kit written here can reach the list only as
    // a recent one.
    test::TemporaryFolder work;

    KitComboBox& box () { return f.editor->getKitSelector (); }

    // Without a creator the meta element is left out altogether instead of being written with an
    // empty attribute.
    juce::File writeKit (const juce::File& file, const juce::String& creator = {})
    {
        const auto body = creator.isEmpty () ? juce::String () : "<meta creator=\"" + creator + "\"/>";
        EXPECT_TRUE (test::writeArchive (file, {{"kit1.xml", test::bytesOf (test::manifestText (5, body))}}));
        return file;
    }
    // Builds the path without creating anything; a name such as "Sub/alpha" leads into a
    // subfolder.
    juce::File userKit (const juce::String& name)
    {
        return KitManager::userKitFolder ().getChildFile (name + ".korvel");
    }
    juce::File factoryKit (const juce::String& name)
    {
        return KitManager::factoryKitFolders ()[0].getChildFile (name + ".korvel");
    }
    void setRecent (const juce::Array<juce::File>& files)
    {
        // Files are added from last to first, so files[0] is added last and heads the stored list.
        RecentlyUsedList list (KitManager::recentlyUsedKitsFile ());
        for (int i = files.size (); --i >= 0;)
            list.addFile (files[i]);
        ASSERT_TRUE (list.save ());
    }
};
} // namespace

TEST (KitComboBox, ListsFactoryUserAndRecentKits)
{
    Selector t;
    t.box ().rebuildList ();
    EXPECT_EQ (rowsOf (t.box ()), "New Kit|# FACTORY KITS") << "no user kits and no recent kits: no sections for them";

    t.writeKit (t.factoryKit ("Vodoz 808"), "Korvel");
    // The factory kit is made known to the manager by this call, while the user kits written next
    // are found by the rebuild alone.
    t.f.processor->getKitManager ()->kitForFile (t.factoryKit ("Vodoz 808"));
    // The names tell the orders apart: plain text order would put "kit 10" before "Kit 2", and a
    // case-sensitive one would put "Kit 2" before "beta". The nested kit is listed by its bare
    // name and comes first, as alpha.
    for (const auto* name : {"kit 10", "Kit 2", "beta", "Sub/alpha"})
        t.writeKit (t.userKit (name), juce::String (name) == "beta" ? "Bea" : "");
    juce::Array<juce::File> recent;
    for (const auto* name : {"r1", "r2", "r3", "r4", "r5", "r6"})
        recent.add (t.writeKit (t.work[juce::String (name) + ".korvel"]));
    // The stored order becomes r1, r2, beta, r3, r4, r5, r6. The first five are taken and beta is
    // dropped from them, which leaves r1 to r4; r5 does not move up to fill the gap.
    recent.insert (2, t.userKit ("beta")); // inside the user folder: skipped, but counted
    t.setRecent (recent);

    t.box ().setText ("Shown", juce::dontSendNotification);
    t.box ().rebuildList ();
    EXPECT_EQ (rowsOf (t.box ()),
               "New Kit|# FACTORY KITS|Vodoz 808  Korvel|# USER KITS (link)|alpha|beta  Bea|Kit 2|kit "
               "10|# RECENTLY USED|r1|r2|r3|r4")
        << "natural order ignoring case; the first five recent entries only";
    EXPECT_EQ (t.box ().getText (), "Shown") << "the text survives the rebuild";
    // Ten entries are the factory kit, a null for the user kits header, four user kits and four
    // recent ones. "New Kit" and the plain section headers have no entry, which puts beta at index
    // 3.
    ASSERT_EQ (t.box ().getEntries ().size (), 10u);
    EXPECT_EQ (t.box ().getEntries ()[1], nullptr) << "the header's place";
    EXPECT_EQ (t.box ().getEntries ()[3]->getFile (), t.userKit ("beta"));

    // All five first recent entries inside the user folder: the header stands alone.
    t.writeKit (t.userKit ("zeta"));
    // recent[5] is r5 after the insertion above. It stands sixth here, behind five user kits, so
    // it is not listed either.
    t.setRecent ({t.userKit ("beta"), t.userKit ("Kit 2"), t.userKit ("kit 10"), t.userKit ("zeta"),
                  t.userKit ("Sub/alpha"), recent[5]});
    t.box ().rebuildList ();
    EXPECT_TRUE (rowsOf (t.box ()).endsWith ("|# RECENTLY USED")) << rowsOf (t.box ());
}

TEST (KitComboBox, TicksTheLoadedKitAndMarksEdits)
{
    Selector s;
    s.writeKit (s.userKit ("Live"));
    s.writeKit (s.userKit ("Other"));
    auto kitNode = s.f.processor->getStateTree ().getChildWithName (Keys::kit);

    struct Case
    {
        const char* what;
        juce::String ref;
        const char* label;
        bool edited;
        juce::String rows;
    };
    // In the second case the label matches no row, yet Live is ticked, so the reference decides.
    // The label counts only in the last case, where the reference is empty.
    const Case cases[] = {
        {"nothing loaded", {}, "Untitled", false, "New Kit|# FACTORY KITS|# USER KITS (link)|Live|Other"},
        {"by reference", juce::URL (s.userKit ("Live")).toString (false), "Whatever", false,
         "New Kit|# FACTORY KITS|# USER KITS (link)|" + tick ("Live") + "|Other"},
        {"edited", juce::URL (s.userKit ("Live")).toString (false), "Live", true,
         "New Kit|# FACTORY KITS|# USER KITS (link)|" + tick ("Live*") + "|Other"},
        {"by label, no reference",
         {},
         "Other",
         false,
         "New Kit|# FACTORY KITS|# USER KITS (link)|Live|" + tick ("Other")},
    };
    // All cases share one editor, so each round sets reference, label and edited mark again before
    // the rebuild.
    for (const auto& c : cases)
    {
        kitNode.setProperty (Keys::ref, c.ref, nullptr);
        kitNode.setProperty (Keys::label, c.label, nullptr);
        s.f.processor->getKitManager ()->rescanUserKits ();
        s.box ().setEdited (c.edited);
        s.box ().rebuildList ();
        EXPECT_EQ (rowsOf (s.box ()), c.rows) << c.what;
    }
}

TEST (KitComboBox, CreatorsAreReadOncePerFile)
{
    Selector s;
    s.writeKit (s.userKit ("Mine"), "Ada");
    s.box ().rebuildList ();
    EXPECT_TRUE (rowsOf (s.box ()).contains ("Mine  Ada"));

    // The path stays the same and only the content changes, so a second read of the file would
    // show the new creator.
    s.writeKit (s.userKit ("Mine"), "Someone Else");
    s.box ().rebuildList ();
    EXPECT_TRUE (rowsOf (s.box ()).contains ("Mine  Ada")) << "the creator cache keeps the first text";
}

TEST (KitComboBox, ChoosingAnItemAsksTheEditor)
{
    Selector s;
    s.writeKit (s.userKit ("Alpha"));
    int newKits = 0;
    std::vector<std::shared_ptr<Kit>> chosen;
    s.box ().newKitRequested.connect (s.f.editor.get (), [&] { ++newKits; });
    s.box ().kitChosen.connect (s.f.editor.get (), [&] (std::shared_ptr<Kit> kit) { chosen.push_back (kit); });
    // The editor itself answers these signals as well, and a new kit raises an alert, which is
    // caught here instead of being shown.
    test::AlertCapture alerts;

    s.box ().setText ("Loaded", juce::dontSendNotification);
    s.box ().rebuildList ();
    // The factory section header is in the menu too but takes no id.
    s.box ().setSelectedId (3, juce::sendNotificationSync); // Alpha, after New Kit and the user kits header
    ASSERT_EQ (chosen.size (), 1u);
    EXPECT_EQ (chosen[0]->getFile (), s.userKit ("Alpha"));

    s.box ().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (newKits, 1);

    s.box ().setSelectedId (2, juce::sendNotificationSync); // the header: nothing
    EXPECT_EQ (chosen.size (), 1u);
    EXPECT_EQ (newKits, 1);
}

TEST (KitComboBox, KeysOtherThanAChoiceInTheListNeverChangeTheKit)
{
    Selector s;
    s.writeKit (s.userKit ("Alpha"));
    s.writeKit (s.userKit ("Beta"));
    int requests = 0;
    s.box ().newKitRequested.connect (s.f.editor.get (), [&] { ++requests; });
    s.box ().kitChosen.connect (s.f.editor.get (), [&] (std::shared_ptr<Kit>) { ++requests; });
    test::AlertCapture alerts;

    // As after the list was opened on the loaded kit and closed with Escape.
    test::runMessageLoopFor (100);
    s.box ().rebuildList ();
    // Selected without a notification, so that the setup adds nothing to the count of requests
    // that the keys are judged by.
    s.box ().setSelectedId (3, juce::dontSendNotification); // Alpha
    const auto shown = s.box ().getText ();
    // A false result means that the selector did not consume the key; text, selected id and
    // request count must also stay as they were.
    for (const auto key :
         {juce::KeyPress::leftKey, juce::KeyPress::rightKey, juce::KeyPress::upKey, juce::KeyPress::downKey})
    {
        EXPECT_FALSE (s.box ().keyPressed (juce::KeyPress (key))) << key << ": passed on to the pad keys";
        test::runMessageLoopFor (20);
        EXPECT_EQ (s.box ().getText (), shown) << key;
        EXPECT_EQ (s.box ().getSelectedId (), 3) << key;
    }
    EXPECT_EQ (requests, 0);
    EXPECT_EQ (alerts.alerts.size (), 0u) << alerts.titles ();
}

TEST (KitComboBox, UserKitsHeaderOpensTheFolder)
{
    Selector s;
    std::vector<juce::File> opened;
    // folderOpener() gives a reference to a shared function, so replacing it keeps the test from
    // opening a real folder, and the former one is put back at the end.
    auto previous = UserKitHeaderComponent::folderOpener ();
    UserKitHeaderComponent::folderOpener () = [&] (const juce::File& folder) { opened.push_back (folder); };

    UserKitHeaderComponent header;
    int w = 0, h = 0;
    header.getIdealSize (w, h);
    EXPECT_EQ (h, 22);
    header.setSize (200, 22);
    header.mouseDown (test::mouseEventOn (header, {5.0f, 5.0f}));
    ASSERT_EQ (opened.size (), 1u);
    EXPECT_EQ (opened[0], KitManager::userKitFolder ());
    const auto box = header.iconBounds (200, 22);
    EXPECT_EQ (box.getWidth (), 17);
    EXPECT_EQ (box.getHeight (), 9);
    EXPECT_EQ (box.getY (), 6);

    KitManager::userKitFolder ().deleteRecursively ();
    header.mouseDown (test::mouseEventOn (header, {5.0f, 5.0f}));
    EXPECT_EQ (opened.size (), 1u) << "a missing folder is not opened";
    UserKitHeaderComponent::folderOpener () = previous;
}
