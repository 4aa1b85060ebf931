/*
 * Builds the editor's main menu for a plug-in or standalone processor, flattens it into rows and
 * compares their texts, ticks, keys and enabled flags with what is expected. Choices go through
 * the row's item id instead of a shown menu, and their effect is then read from the processor, its
 * settings, its state tree or the pad labels. The menu is built anew for every look, so a tick
 * shows the state at that moment and rows fetched before a choice are out of date after it. Each
 * test has its own fixture, so settings and kit state start fresh.
 */
#include "editor/EditorFixture.h"
#include "editor/KitFlowFixture.h"
#include "editor/PadRow.h"
#include "editor/PopupMenu.h"
#include "engine/NoteNameForHost.h"
#include "kit/Keys.h"
#include "kit/MappingPresets.h"
#include "support/ComponentEvents.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace korvel;
using test::MenuRow;

namespace
{
// The rows hold copies of the texts and flags, so they can be used without the menu they came
// from.
std::vector<MenuRow> mainMenuRows (AudioProcessorEditor& editor, bool withExport = false)
{
    return test::menuRows (*editor.createHamburgerMenu (withExport));
}

/** Chooses a row by its text as the framework would report it. */
void choose (AudioProcessorEditor& editor, const juce::String& rowText, bool withExport = false)
{
    // The menu stays in a variable because the id found in its rows is handed back to this same
    // menu.
    auto menu = editor.createHamburgerMenu (withExport);
    const auto rows = test::menuRows (*menu);
    // The result points into `rows`, which must therefore outlive it.
    const auto* row = test::findRow (rows, rowText);
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line. The
    // row's enabled flag is not looked at here, so a test that cares must check it separately.
    ASSERT_NE (row, nullptr) << rowText;
    ASSERT_TRUE (menu->handleResult (row->id)) << rowText;
}

// Returns the ticked rows under a prefix, with the prefix cut off and joined by "|". Two ticks
// would give "A|B" and none gives an empty text, so comparing with a single name also proves that
// no other row there is ticked.
juce::String ticked (const std::vector<MenuRow>& rows, const juce::String& prefix)
{
    juce::StringArray names;
    for (const auto& row : rows)
        if (row.ticked && row.text.startsWith (prefix))
            names.add (row.text.substring (prefix.length()));
    return names.joinIntoString ("|");
}
} // namespace

TEST (EditorMenu, PlugInMenuTopLevel)
{
    test::EditorFixture f;
    // With an empty prefix, rowTexts leaves out every row containing " > ", so submenus appear by
    // their own name only.
    const juce::StringArray expected{"New Kit",
                                     "Open Kit...",
                                     "Save Kit",
                                     "Save Kit As...",
                                     "Add to User Kits...",
                                     "---",
                                     "Undo",
                                     "Redo",
                                     "---",
                                     "Sample Browsing Buttons",
                                     "---",
                                     "Audio Output",
                                     "Edit MIDI Map (MIDI Learn)",
                                     "MIDI Map Presets",
                                     "---",
                                     "About",
                                     "Send Feedback",
                                     "Check for Updates Now"};
    EXPECT_EQ (test::rowTexts (mainMenuRows (*f.editor)), expected.joinIntoString ("|"));

    auto withExport = expected;
    // Index 5 lies between "Add to User Kits..." at index 4 and the first separator.
    withExport.insert (5, "Export Kit for Distribution...");
    EXPECT_EQ (test::rowTexts (mainMenuRows (*f.editor, true)), withExport.joinIntoString ("|"))
        << "Alt adds the export command";
}

TEST (EditorMenu, StandaloneMenuTopLevelWithKeys)
{
    // The fixture sets the wrapper type before it creates the processor and editor, so both see
    // the standalone type from the start.
    test::EditorFixture f (juce::AudioProcessor::wrapperType_Standalone);
    const auto rows = mainMenuRows (*f.editor);
    // Unlike the plug-in menu, this one has no "Audio Output" but offers "MIDI Channel" and the
    // audio settings.
    EXPECT_EQ (test::rowTexts (rows),
               "New Kit|Open Kit...|Save Kit|Save Kit As...|Add to User Kits...|---|Undo|Redo|---|Sample Browsing "
               "Buttons|---|Edit "
               "MIDI Map (MIDI Learn)|MIDI Map Presets|MIDI Channel|---|Show Audio/MIDI Settings...|---|About|Send "
               "Feedback|Check for Updates Now");

    struct Case
    {
        const char* text;
        const char* shortcut;
        bool enabled;
    };
    // Undo and Redo are disabled because nothing has been edited in a new fixture.
    for (const auto& c :
         {Case{"New Kit", "ctrl + N", true}, Case{"Save Kit As...", "ctrl + shift + S", true},
          Case{"Add to User Kits...", "", true}, Case{"Edit MIDI Map (MIDI Learn)", "ctrl + M", true},
          Case{"Undo", "ctrl + Z", false}, Case{"Redo", "ctrl + shift + Z", false}, Case{"Send Feedback", "", true},
          Case{"About", "", true}, Case{"Check for Updates Now", "", true}})
    {
        const auto* row = test::findRow (rows, c.text);
        ASSERT_NE (row, nullptr) << c.text;
        // collectRows joins several keys with ", ", so a second key on the same command would fail
        // here too.
        EXPECT_EQ (row->shortcut, c.shortcut) << c.text;
        EXPECT_EQ (row->enabled, c.enabled) << c.text;
    }
}

TEST (EditorMenu, ChannelMaskTicksOnlyAnExactMatch)
{
    test::EditorFixture f (juce::AudioProcessor::wrapperType_Standalone);
    struct Case
    {
        int mask;
        const char* ticked;
    };
    // Channel n is bit n - 1 of the mask: 4 is bit 2 and ticks "3", 0x8000 is bit 15 and ticks
    // "16". Mask 3 means channels 1 and 2 together, which no single row stands for, so nothing is
    // ticked, just as for 0.
    for (const auto& c :
         {Case{0xFFFF, "Omni"}, Case{3, ""}, Case{1, "1"}, Case{4, "3"}, Case{0x8000, "16"}, Case{0, ""}})
    {
        f.processor->setTriggerChannelMask (c.mask);
        EXPECT_EQ (ticked (mainMenuRows (*f.editor), "MIDI Channel > "), c.ticked) << c.mask;
    }
    // The separator counts as a row because its text carries the prefix as well: 1 + 1 + 16 = 18.
    EXPECT_EQ (
        juce::StringArray::fromTokens (test::rowTexts (mainMenuRows (*f.editor), "MIDI Channel > "), "|", "").size(), 18)
        << "Omni, separator, 1 to 16";
}

TEST (EditorMenu, ChoosingAChannelSetsTheMaskAndTheSetting)
{
    test::EditorFixture f (juce::AudioProcessor::wrapperType_Standalone);
    struct Case
    {
        const char* row;
        int mask;
    };
    // The same bits in the other direction: channel 2 gives 1 << 1 = 2 and channel 16 gives 1 <<
    // 15 = 0x8000.
    for (const auto& c :
         {Case{"MIDI Channel > 2", 2}, Case{"MIDI Channel > 16", 0x8000}, Case{"MIDI Channel > Omni", 0xFFFF}})
    {
        choose (*f.editor, c.row);
        EXPECT_EQ (f.processor->getTriggerChannelMask(), c.mask) << c.row;
        EXPECT_EQ (f.processor->getSettings()->getIntValue ("TriggerChannelMask"), c.mask) << c.row;
        EXPECT_FALSE (f.processor->getSettings()->needsToBeSaved()) << "saved at once";
    }
}

TEST (EditorMenu, SampleBrowsingFollowsPagingCyclesDir)
{
    test::EditorFixture f;
    auto* settings = f.processor->getSettings();
    // The default can only be seen while the key is missing, so this must hold before the first
    // choice.
    ASSERT_FALSE (settings->containsKey ("PagingCyclesDir"));
    const juce::String prefix = "Sample Browsing Buttons > ";
    EXPECT_EQ (ticked (mainMenuRows (*f.editor), prefix), "Stay in the Same Folder") << "missing reads as true";

    choose (*f.editor, prefix + "Continue to Next / Previous Folder");
    // False is stored as an empty text. The fallback "absent" tells that apart from a key that was
    // never written.
    EXPECT_EQ (settings->getValue ("PagingCyclesDir", "absent"), "");
    // The fallback is true, so a false result can only come from the stored value.
    EXPECT_FALSE (settings->getBoolValue ("PagingCyclesDir", true));
    EXPECT_EQ (ticked (mainMenuRows (*f.editor), prefix), "Continue to Next / Previous Folder");

    choose (*f.editor, prefix + "Stay in the Same Folder");
    EXPECT_EQ (settings->getValue ("PagingCyclesDir"), "1");
    EXPECT_EQ (ticked (mainMenuRows (*f.editor), prefix), "Stay in the Same Folder");
}

TEST (EditorMenu, AudioOutputSetsMultiOut)
{
    test::EditorFixture f;
    const juce::String prefix = "Audio Output > ";
    // A ValueTree is a handle to a shared node, so this variable sees what the menu changes later.
    auto sounds = f.processor->getStateTree().getChildWithName (Keys::sounds);
    EXPECT_EQ (ticked (mainMenuRows (*f.editor), prefix), "Stereo Output");

    choose (*f.editor, prefix + "16 Channel Output (One Channel per Pad)");
    EXPECT_TRUE ((bool)sounds.getProperty (Keys::multiOut));
    EXPECT_EQ (ticked (mainMenuRows (*f.editor), prefix), "16 Channel Output (One Channel per Pad)");

    choose (*f.editor, prefix + "Stereo Output");
    EXPECT_FALSE ((bool)sounds.getProperty (Keys::multiOut));
}

TEST (EditorMenu, MappingPresetsApplyAndTick)
{
    test::EditorFixture f;
    auto mapping = f.processor->getStateTree().getChildWithName (Keys::mapping);
    const juce::String prefix = "MIDI Map Presets > ";
    const auto rows = mainMenuRows (*f.editor);
    // A new kit has no General MIDI assignments, hence the "(unmapped)" suffix; the row can still
    // be chosen.
    EXPECT_EQ (test::rowTexts (rows, prefix),
               "Chromatic Keys|White Keys|General MIDI (unmapped)|---|Save Current Map...|Manage Presets...");
    EXPECT_TRUE (test::findRow (rows, prefix + "General MIDI (unmapped)")->enabled);
    EXPECT_TRUE (test::findRow (rows, prefix + "Save Current Map...")->enabled);

    choose (*f.editor, prefix + "White Keys");
    EXPECT_EQ (mapping.getProperty (Keys::preset).toString(), "whiteKeys");
    auto expected = MappingPresets::createWhiteKeysMapping();
    EXPECT_EQ (mapping.getNumChildren(), expected.getNumChildren());
    // isEquivalentTo compares properties and children in depth. If the mapping had fewer children,
    // getChild would return an invalid tree and the comparison would fail without a crash.
    for (int i = 0; i < expected.getNumChildren(); ++i)
        EXPECT_TRUE (mapping.getChild (i).isEquivalentTo (expected.getChild (i))) << i;
    EXPECT_EQ (ticked (mainMenuRows (*f.editor), prefix), "White Keys");

    choose (*f.editor, prefix + "Chromatic Keys");
    EXPECT_EQ (ticked (mainMenuRows (*f.editor), prefix), "Chromatic Keys");
}

TEST (EditorMenu, KeyLabelsShowTheLiveNoteMapAfterEveryPresetChoice)
{
    const juce::String prefix = "MIDI Map Presets > ";
    // Pad 1 gets note 38 from the kit's own General MIDI map; a state saved while that
    // preset was active without any General MIDI assignment leaves every pad unmapped.
    juce::MemoryBlock unmappedGeneralMidi;
    {
        // This fixture ends with the block; only the saved state in the memory block is carried
        // over to the next one.
        test::EditorFixture before;
        before.editor->applyMappingPreset (MappingPresets::createGeneralMidiMapping (before.processor->getStateTree()),
                                           "generalMidiMapping");
        before.processor->getStateInformation (unmappedGeneralMidi);
    }

    test::EditorFixture f;
    f.processor->setStateInformation (unmappedGeneralMidi.getData(), (int)unmappedGeneralMidi.getSize());
    // Gives work posted to the message thread while loading time to run before the label is read.
    test::runMessageLoopFor (50);
    auto& row = f.editor->getPadRow();
    auto* label = row.getKeyLabel (0);
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getNoteText(), "-") << "restarted with the unmapped General MIDI preset";

    // The row takes ownership of the recorder in setCachedComponentImage, so it needs no delete
    // here.
    auto* recorder = new test::RepaintRecorder();
    row.setCachedComponentImage (recorder);
    // Reads the expected text from the live trigger map on every call: the note of the item with
    // slot 0, or "-" when no item has that slot.
    const auto noteOfPadOne = [&]
    {
        const auto item = f.processor->getStateTree()
                              .getChildWithName (Keys::mapping)
                              .getChildWithName (Keys::triggerMap)
                              .getChildWithProperty (Keys::slot, 0);
        return item.isValid() ? noteNameForHost (item[Keys::midiNote]) : juce::String ("-");
    };
    // The unmapped preset sits between mapped ones, so the label has to change from a note to "-"
    // and back again.
    const char* steps[] = {"Chromatic Keys", "White Keys", "General MIDI (unmapped)", "Chromatic Keys"};
    for (const auto* step : steps)
    {
        // Without clearing, an area recorded in an earlier step could pass for the repaint of this
        // one.
        recorder->areas.clear();
        choose (*f.editor, prefix + step);
        // No message loop runs between the choice and this line, so the text must already be right
        // when the choice returns; only the drawing may follow later.
        EXPECT_EQ (label->getNoteText(), noteOfPadOne()) << step;
        EXPECT_TRUE (test::runMessageLoopUntil (
            [&] { return recorder->areas.intersectsRectangle (label->getBoundsInParent()); }, 2000))
            << step << ": the label must be drawn again with the new note";
    }

    // Gives the kit one General MIDI assignment, note 38 on slot 0. The row is then called
    // "General MIDI" without the suffix, and the choice below fails if it is not.
    auto generalMidi = f.processor->getStateTree().getOrCreateChildWithName (Keys::generalMidiMapping, nullptr);
    generalMidi.getOrCreateChildWithName (Keys::triggerMap, nullptr)
        .appendChild (
            juce::ValueTree (Keys::item).setProperty (Keys::midiNote, 38, nullptr).setProperty (Keys::slot, 0, nullptr),
            nullptr);
    recorder->areas.clear();
    choose (*f.editor, prefix + "General MIDI");
    EXPECT_EQ (label->getNoteText(), noteNameForHost (38));
    EXPECT_TRUE (test::runMessageLoopUntil (
        [&] { return recorder->areas.intersectsRectangle (label->getBoundsInParent()); }, 2000));
    // Deletes the recorder, so `recorder` must not be used after this line.
    row.setCachedComponentImage (nullptr);
}

TEST (EditorMenu, CheckForUpdatesNowSaysUpToDateOnlyOnTheServersWord)
{
    struct Case
    {
        const char* what;
        bool answered;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {"no network: the query ended without a reply", false, "Update Server Not Reached",
         "The update server could not be reached. Please check the internet connection and try again later."},
        {"the server answered with nothing new", true, "No Updates", "Already up to date."},
    };
    for (const auto& c : cases)
    {
        // Declared before the fixture, so it is destroyed after it and is there for as long as the
        // editor exists.
        test::AlertCapture alerts;
        test::EditorFixture f;
        auto& query = f.processor->getUpdateQuery();
        query.setInstallationId ("0123456789abcdef0123456789abcdef");
        if (c.answered)
        {
            // The reply is accepted but offers no update, so parse returns false. This call is all
            // that separates the second case from the first.
            ASSERT_FALSE (query.parse (R"({"uuid": "0123456789abcdef0123456789abcdef", "status": "ok"})")) << c.what;
        }
        query.handleFinished(); // no request in flight: as after a failed one

        choose (*f.editor, "Check for Updates Now");
        // Must be an ASSERT, since the lines below index the first alert.
        ASSERT_EQ (alerts.alerts.size(), 1u) << c.what;
        EXPECT_EQ (alerts.alerts[0]->title, c.title) << c.what;
        EXPECT_EQ (alerts.alerts[0]->message, c.message) << c.what;
        EXPECT_EQ (alerts.alerts[0]->icon, juce::MessageBoxIconType::InfoIcon) << c.what;
    }
}

TEST (EditorMenu, ApplyMappingPresetReplacesEveryChild)
{
    test::EditorFixture f;
    auto mapping = f.processor->getStateTree().getChildWithName (Keys::mapping);
    // A child the preset does not have, to show that applying a preset replaces the old children
    // and does not merge with them.
    mapping.appendChild (juce::ValueTree ("leftover"), nullptr);

    juce::ValueTree preset (Keys::mapping);
    juce::ValueTree triggers (Keys::triggerMap);
    triggers.appendChild (juce::ValueTree (Keys::item).setProperty (Keys::midiNote, 60, nullptr), nullptr);
    preset.appendChild (triggers, nullptr);
    f.editor->applyMappingPreset (preset, "user:Mine");

    ASSERT_EQ (mapping.getNumChildren(), 1);
    EXPECT_TRUE (mapping.getChild (0).isEquivalentTo (triggers));
    // Comparing trees with != asks whether they are the same node, not whether their contents
    // differ.
    EXPECT_NE (mapping.getChild (0), triggers) << "a copy, not the preset's own node";
    EXPECT_EQ (mapping.getProperty (Keys::preset).toString(), "user:Mine");
}

TEST (EditorMenu, FeedbackUrlNamesThePlatformAndWrapper)
{
    test::EditorFixture f;
    const auto url = AudioProcessorEditor::feedbackUrl();
    EXPECT_TRUE (url.toString (false).endsWith ("/korvel/feedback"));
    // The order matters too, because the values below are picked by position: 1 is word_size, 2 is
    // plugin_type and 4 is version.
    EXPECT_EQ (url.getParameterNames(),
               juce::StringArray ({"platform", "word_size", "plugin_type", "host", "version"}));
    const auto values = url.getParameterValues();
    EXPECT_EQ (values[1], "64");
    // Goes with the fixture's default wrapper type, VST3.
    EXPECT_EQ (values[2], "VST v3");
    EXPECT_EQ (values[4], "1.0.9");
}

TEST (EditorMenu, MidiLearnItemTogglesLearningAndIsTickedWhileItRuns)
{
    test::EditorFixture f;
    const juce::String item ("Edit MIDI Map (MIDI Learn)");
    // The same row is chosen twice: the first choice starts learning, the second ends it.
    for (const bool learning : {true, false})
    {
        choose (*f.editor, item);
        EXPECT_EQ (f.editor->isMidiLearnActive(), learning);
        // The editor and its dispatcher must agree, both when learning starts and when it stops.
        EXPECT_EQ (f.editor->getDispatcher()->isLearning(), learning);
        const auto rows = mainMenuRows (*f.editor);
        const auto* row = test::findRow (rows, item);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->ticked, learning);
        EXPECT_TRUE (row->shortcut.isEmpty()) << "only the standalone application has the key";
    }
}
