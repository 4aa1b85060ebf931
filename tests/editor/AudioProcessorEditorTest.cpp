/*
 * Drives a real editor on a real processor and checks layout, pad selection, kit titles, file
 * drags, commands, resizing and painting. Most tests build their own EditorFixture, act on the
 * editor or write to the processor's state tree, then read the result from the child components,
 * the tree, the settings or a snapshot's pixels. The processor outlives the editor, so several
 * tests destroy the editor alone to see what it leaves behind. Sizes are judged against the
 * default of 920 by 350, which is scale 1; the children keep their default coordinates at other
 * scales.
 */
#include "editor/EditorFixture.h"
#include "editor/KitFlowFixture.h"
#include "editor/PopupMenu.h"
#include "engine/ApplicationCommands.h"
#include "kit/Keys.h"
#include "support/ComponentEvents.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
// The colours expected in snapshots: the frame drawn while a kit file is dragged over the editor,
// and the bare ground between its children.
const juce::Colour highlight (0xff0089ff);
const juce::Colour background (0xffe1e1e1);
} // namespace

TEST (AudioProcessorEditor, LaysOutItsChildrenAtTheDefaultSize)
{
    test::EditorFixture f;
    auto& e = *f.editor;
    ASSERT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 920, 350));

    // The panel exists once a pad is selected (pad 1 by default).
    ASSERT_NE (e.getParameterPanel(), nullptr);

    struct Case
    {
        const char* what;
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };
    // The numbers fit together: the selector ends at 10 + 865 = 875 and the button starts 10
    // further on, ending at 910, 10 short of the width. The panel ends at 44 + 206 = 250, the pad
    // row starts at 260 and ends at 340, again 10 short of the height.
    for (const auto& c : {Case{"kit selector", &e.getKitSelector(), {10, 10, 865, 24}},
                          Case{"menu button", &e.getMenuButton(), {885, 10, 25, 24}},
                          Case{"parameter panel", e.getParameterPanel(), {8, 44, 902, 206}},
                          Case{"pad row", &e.getPadRow(), {8, 260, 902, 80}}})
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.what;

    // Small sizes clamp instead of going negative.
    e.setSize (10, 10);
    // At 10 by 10 the margins alone are larger than the editor, so a plain subtraction would give
    // negative sizes.
    EXPECT_GE (e.getPadRow().getWidth(), 0);
    EXPECT_GE (e.getParameterPanel()->getHeight(), 0);
}

TEST (AudioProcessorEditor, ChildrenAreVisibleInOrder)
{
    test::EditorFixture f;
    auto& e = *f.editor;
    for (auto* c : {(juce::Component*)&e.getKitSelector(), (juce::Component*)&e.getMenuButton(),
                    (juce::Component*)&e.getPadRow()})
    {
        EXPECT_TRUE (c->isVisible());
        // The direct parent is the scaled content and not the editor itself; isParentOf below also
        // accepts deeper descendants, so the two checks together fix the nesting.
        EXPECT_EQ (c->getParentComponent(), &e.getOverlayTarget()) << "the children sit in the scaled content";
        EXPECT_TRUE (e.isParentOf (c));
    }
    EXPECT_NE (e.getMenuButton().getNormalImage(), nullptr) << "the menu button shows its icon";
}

TEST (AudioProcessorEditor, SelectingAPadReplacesThePanelAndRemembersTheSlot)
{
    test::EditorFixture f;
    auto& e = *f.editor;
    e.getPadRow().selectPad (5);
    ASSERT_NE (e.getParameterPanel(), nullptr);
    EXPECT_EQ (e.getParameterPanel()->getPadIndex(), 5);
    EXPECT_EQ (e.getParameterPanel()->getBounds(), juce::Rectangle<int> (8, 44, 902, 206));
    // The selection is also written to the view state in the processor's tree, from which a later
    // update can restore it.
    const auto viewState = f.processor->getStateTree().getChildWithName (Keys::viewState);
    EXPECT_EQ ((int)viewState.getProperty (Keys::selectedSlot), 5);

    // The panel must stay on pad 5 rather than vanish or follow the bad index.
    e.getPadRow().selectPad (16);
    EXPECT_EQ (e.getParameterPanel()->getPadIndex(), 5) << "an index outside the row is ignored";

    // Null is a valid argument: it takes the panel away, so code that uses getParameterPanel has
    // to allow for null.
    e.showParameterPanel (nullptr);
    EXPECT_EQ (e.getParameterPanel(), nullptr);
}

TEST (AudioProcessorEditor, UpdateSelectsTheStoredSlotAndShowsTheLabel)
{
    test::EditorFixture f;
    auto& state = f.processor->getStateTree();
    // The tree is written directly, with no undo manager, as a restored state would be; update()
    // is then what has to carry slot and label to the children.
    state.getOrCreateChildWithName (Keys::viewState, nullptr).setProperty (Keys::selectedSlot, 9, nullptr);
    state.getChildWithName (Keys::kit).setProperty (Keys::label, "Brushes", nullptr);
    f.editor->update();
    EXPECT_EQ (f.editor->getPadRow().getSelectedPad()->getIndex(), 9);
    EXPECT_EQ (f.editor->getParameterPanel()->getPadIndex(), 9);
    EXPECT_EQ (f.editor->getKitSelector().getText(), "Brushes");
}

TEST (AudioProcessorEditor, EditedTextFollowsTheChangeTracker)
{
    // A state without a kit label (a host's own) names the kit as a new one is named.
    for (const auto* label : {"Rock", ""})
    {
        test::EditorFixture f;
        f.processor->getStateTree().getChildWithName (Keys::kit).setProperty (Keys::label, label, nullptr);
        juce::StringArray titles;
        // Declared after the fixture and so destroyed before the editor whose signal it observes;
        // its end also ends the connection.
        Object observer;
        f.editor->kitTitleChanged.connect (&observer, [&] (juce::String t) { titles.add (t); });

        // Edited and then unedited, so two titles are expected in this order: for "Rock", first
        // the name with the Edited suffix, then "Rock" alone. That also shows that the suffix is
        // not left in the name.
        f.editor->updateEditedText (true);
        f.editor->updateEditedText (false);
        // The test on *label picks out the empty string, whose first character is the terminator.
        const juce::String name (*label != 0 ? label : "Untitled");
        juce::StringArray expected;
        // The escaped bytes are an en dash in UTF-8, hence CharPointer_UTF8. The space after them
        // matters: a hex escape takes in all hex digits that follow, and the E of Edited is one.
        expected.add (name + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x93 Edited")));
        expected.add (name);
        EXPECT_EQ (titles, expected) << label;
        EXPECT_EQ (f.editor->getKitSelector().getText(), name) << label;
        EXPECT_FALSE (f.editor->getKitSelector().isEdited());
    }

    test::EditorFixture f;
    f.processor->getStateTree().getChildWithName (Keys::kit).setProperty (Keys::label, "Rock", nullptr);

    // An edit of the kit reaches the selector through the tracker's signal.
    f.processor->getChangeTracker().unsavedChanged.emit (true);
    // Here the selector's own text carries the suffix, whereas the loop above ends with it
    // removed.
    EXPECT_TRUE (f.editor->getKitSelector().getText().endsWith ("Edited"));
    EXPECT_TRUE (f.editor->getKitSelector().isEdited());
}

TEST (AudioProcessorEditor, AdoptsTheKitFileOnlyWhenTheStateIsNotOlder)
{
    struct Case
    {
        const char* what;
        juce::int64 dateOffsetMs;
        bool fileExists;
        bool adopted;
    };
    // The offset is the state's date minus the file's modification time. At 0 or +5000 ms the
    // state already covers the file, so the file is adopted; at -5000 the file was saved after the
    // state and may hold something else. A missing file is not adopted even with a matching date.
    for (const auto& c :
         {Case{"saved at the file's time", 0, true, true}, Case{"stored after the save", 5000, true, true},
          Case{"file saved after the state", -5000, true, false}, Case{"file gone", 0, false, false}})
    {
        test::EditorFixture f;
        const auto file = f.folders["Kits/My Kit.korvel"];
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText ("zip"));
        // Read before the file may be deleted, since a file that is gone has no modification time
        // to compare with.
        const auto modified = file.getLastModificationTime().toMilliseconds();
        if (!c.fileExists)
            file.deleteFile();

        auto kit = f.processor->getStateTree().getChildWithName (Keys::kit);
        // The state refers to the kit by URL, while getCurrentKitFile is compared with a plain
        // path, so the editor has to convert between them.
        kit.setProperty (Keys::ref, juce::URL (file).toString (false), nullptr);
        kit.setProperty (Keys::date, modified + c.dateOffsetMs, nullptr);
        f.editor->update();
        EXPECT_EQ (f.editor->getCurrentKitFile(), c.adopted ? file.getFullPathName() : juce::String()) << c.what;
    }
}

TEST (AudioProcessorEditor, KitFileDragsHighlightWithAFivePixelFrame)
{
    // The drop runs the real kit flow: its alert (the file does not exist) is caught here.
    test::AlertCapture alerts;
    // Built after the alert capture and destroyed before it, so alerts raised while the editor
    // exists still find the capture in place.
    test::EditorFixture f;
    auto& e = *f.editor;

    struct Case
    {
        juce::StringArray files;
        bool interested;
    };
    // One matching file in the list is enough, in upper or lower case. The name must end in the
    // extension with its dot: "korvel" alone and "my.korvel.bak" fail, while ".korvel", a name
    // that is nothing but the extension, passes.
    for (const auto& c : {Case{{"/tmp/Drums.KORVEL"}, true}, Case{{"/tmp/folder", "/tmp/kits/Dry.korvel"}, true},
                          Case{{"/tmp/loop.wav", "/tmp/korvel"}, false}, Case{{"/tmp/my.korvel.bak"}, false},
                          Case{{"/tmp/.korvel"}, true}, Case{{}, false}})
        EXPECT_EQ (e.isInterestedInFileDrag (c.files), c.interested) << c.files.joinIntoString (",");

    const juce::StringArray files{"/tmp/folder", "/tmp/Dry.korvel"};
    e.fileDragEnter (files, 100, 100);
    EXPECT_TRUE (e.isDropHighlighted());

    // Only the editor's own painting: children hidden.
    for (auto* child : e.getChildren())
        child->setVisible (false);
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), false);
    const int w = e.getWidth(), h = e.getHeight();
    struct Pixel
    {
        int x, y;
        juce::Colour colour;
    };
    // The points lie on both sides of the frame's inner edge. At width 920 the frame covers x from
    // 0 to 4 and from 915 to 919, so 915 is highlighted and 914 is not; at height 350 the same
    // holds for y at 345 and 344.
    for (const auto& p :
         {Pixel{0, 0, highlight}, Pixel{4, 4, highlight}, Pixel{5, 5, background}, Pixel{w - 5, h / 2, highlight},
          Pixel{w - 6, h / 2, background}, Pixel{w / 2, h - 5, highlight}, Pixel{w / 2, h - 6, background},
          Pixel{w / 2, h / 2, background}})
        EXPECT_EQ (test::pixelOf (image, p.x, p.y), p.colour) << p.x << "," << p.y;

    // Leaving and dropping are separate ways for a drag to end, and each has to clear the
    // highlight, so the drag is entered a second time before the drop.
    e.fileDragExit (files);
    EXPECT_FALSE (e.isDropHighlighted());
    e.fileDragEnter (files, 100, 100);
    e.filesDropped (files, 100, 100);
    EXPECT_FALSE (e.isDropHighlighted());
    // The children are still hidden, so this pixel shows the editor's own painting: the frame has
    // really gone, not just the flag.
    EXPECT_EQ (test::pixelOf (e.createComponentSnapshot (e.getLocalBounds(), false), 1, 1), background);
}

TEST (AudioProcessorEditor, ServesTheKitAndUndoCommandsThroughTheProcessorsManager)
{
    test::EditorFixture f;
    juce::Array<juce::CommandID> ids;
    f.editor->getAllCommands (ids);
    // Sorted because the order in which the editor lists its commands is not part of what is
    // tested.
    ids.sort();
    // The ids from 0xAFF07 to 0xAFF0A are registered with the manager too, but the editor does not
    // offer them.
    EXPECT_EQ (ids, juce::Array<juce::CommandID> (
                        {0xAFF01, 0xAFF02, 0xAFF03, 0xAFF04, 0xAFF05, 0xAFF06, 0xAFF0B, 0xAFF0C}));

    for (auto id : ids)
    {
        juce::ApplicationCommandInfo info (id);
        f.editor->getCommandInfo (id, info);
        EXPECT_EQ (info.categoryName, "Application");
        // Undo and redo wait for something to take back.
        EXPECT_EQ ((info.flags & juce::ApplicationCommandInfo::isDisabled) != 0, id >= 0xAFF0B) << id;
    }
    // The processor's command manager reaches the editor without focus.
    EXPECT_EQ (f.processor->getCommandManager().getFirstCommandTarget (0xAFF01),
               static_cast<juce::ApplicationCommandTarget*> (f.editor.get()));
    // The manager belongs to the processor and lives on, so an editor that goes must withdraw as
    // target, or the next command would reach a destroyed object.
    f.editor.reset();
    EXPECT_EQ (f.processor->getCommandManager().getFirstCommandTarget (0xAFF01), nullptr);
}

TEST (AudioProcessorEditor, CommandNamesAndKeysAsRegistered)
{
    struct Case
    {
        int id;
        const char* name;
        const char* description;
        const char* standaloneKey;
    };
    // The names, descriptions and keys are compared letter for letter with what the processor
    // registers, so a change of wording there has to be made here as well.
    const Case cases[] = {
        {0xAFF01, "New Kit", "Creates a new empty kit", "ctrl + N"},
        {0xAFF02, "Open Kit...", "Opens an exiting kit", "ctrl + O"},
        {0xAFF03, "Save Kit", "Save the current kit", "ctrl + S"},
        {0xAFF04, "Save Kit As...", "Saves the current kit under a new name", "ctrl + shift + S"},
        {0xAFF05, "Add to User Kits...", "Saves the current kit in user kits folder", ""},
        {0xAFF06, "Export Kit for Distribution...", "Exports a kit for distribution", ""},
        {0xAFF07, "Show Audio/MIDI Settings...", "Shows options to set audio and midi devices", "ctrl + ,"},
        {0xAFF08, "Enter Fullscreen", "Shows application in fullscreen mode", "ctrl + Y"},
        {0xAFF09, "Previous Sample", "Previews previous sample in directory", ","},
        {0xAFF0A, "Next Sample", "Previews next sample in directory", "."},
        {0xAFF0B, "Undo", "Takes back the last edit of the kit", "ctrl + Z"},
        {0xAFF0C, "Redo", "Makes the last edit taken back again", "ctrl + shift + Z"},
    };
    for (const auto type : {juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3})
    {
        // No editor is created: the commands must be registered by the processor alone.
        auto processor = test::makeProcessor (type);
        auto& manager = processor->getCommandManager();
        // The count catches a command that was added without a row in the table, which the loop
        // below would not notice.
        EXPECT_EQ (manager.getNumCommands(), (int) std::size (cases));
        for (const auto& c : cases)
        {
            const auto* info = manager.getCommandForID (c.id);
            ASSERT_NE (info, nullptr) << c.id;
            EXPECT_EQ (info->shortName, c.name);
            EXPECT_EQ (info->description, c.description);
            const auto keys = manager.getKeyMappings()->getKeyPressesAssignedToCommand (c.id);
            const bool standalone = type == juce::AudioProcessor::wrapperType_Standalone;
            // No key is read as an empty string. Only the standalone application gets shortcuts;
            // as a VST3 plug-in every command must come without one, so that it takes no keys from
            // the host.
            EXPECT_EQ (keys.isEmpty() ? juce::String() : keys[0].getTextDescription(),
                       standalone ? juce::String (c.standaloneKey) : juce::String())
                << c.name;
        }
    }
}

TEST (AudioProcessorEditor, EditorsShareOneLookAndFeelAndResetTheDefaultWhenTheLastGoes)
{
    {
        test::EditorFixture first;
        auto* shared = &first.editor->getLookAndFeel();
        EXPECT_NE (dynamic_cast<LookAndFeel*> (shared), nullptr);
        {
            test::EditorFixture second;
            EXPECT_EQ (&second.editor->getLookAndFeel(), shared);
            // The count is of editors alive, not of calls: two here, and none once both fixtures
            // have gone.
            EXPECT_EQ (SharedSingleton<LookAndFeel>::getNumHolders(), 2);
        }
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), shared) << "the first editor still uses it";
    }
    EXPECT_EQ (SharedSingleton<LookAndFeel>::getNumHolders(), 0);
    // The default look must no longer be the shared one, or components created later would use an
    // object that has no holder left.
    EXPECT_EQ (dynamic_cast<LookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST (AudioProcessorEditor, SnapshotOfTheWholeEditorIsWrittenAsAnArtefact)
{
    test::EditorFixture f;
    const auto image = f.editor->createComponentSnapshot (f.editor->getLocalBounds(), true);
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 920, 350));
    EXPECT_EQ (image.getPixelAt (3, 3), background);
    EXPECT_TRUE (test::saveArtefact (image, "editor-920x350"));
}

namespace
{
juce::ResizableCornerComponent* cornerOf (AudioProcessorEditor& e)
{
    // Looks at direct children only: the resizer belongs to the editor itself and not to the
    // scaled content. Null when there is none.
    for (auto* child : e.getChildren())
        if (auto* corner = dynamic_cast<juce::ResizableCornerComponent*> (child))
            return corner;
    return nullptr;
}

/** Drags the editor's corner resizer by (dx, dy), as the user's pointer would. */
void dragCorner (AudioProcessorEditor& e, int dx, int dy)
{
    auto* corner = cornerOf (e);
    // A fatal assertion returns from this helper only; the calling test goes on and fails at its
    // own size checks.
    ASSERT_NE (corner, nullptr);
    const auto now = juce::Time::getCurrentTime();
    const auto event = [&] (juce::Point<float> at, juce::ModifierKeys mods)
    {
        // Positions are relative to the corner component, and the mouse-down position is given as
        // the origin, so the event's position is also the distance dragged.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, corner, corner, now,
                                 {}, now, 1, false);
    };
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    // The mouse handlers are called through the base class, where they are public.
    juce::Component& handle = *corner;
    handle.mouseDown (event ({}, left));
    handle.mouseDrag (event ({(float)dx, (float)dy}, left));
    handle.mouseUp (event ({(float)dx, (float)dy}, {}));
}

} // namespace

TEST (AudioProcessorEditor, CornerResizesWithinTheRangeAtAFixedAspectRatio)
{
    struct Case
    {
        const char* what;
        int dx, dy;
        juce::Rectangle<int> size;
    };
    // Growing by 460 and 175 gives 1380 by 525, scale 1.5. When one side alone is dragged the
    // other follows: 920 + 92 = 1012 is scale 1.1, and 350 * 1.1 = 385. The limits are scale 2 and
    // 0.75. The lower one would be 690 by 262.5; with the height at 263 the fixed ratio gives 263
    // * 920 / 350 = 691.3, hence 691.
    for (const auto& c : {Case{"half again", 460, 175, {1380, 525}}, Case{"wider only", 92, 0, {1012, 385}},
                          Case{"taller only", 0, 35, {1012, 385}}, Case{"far beyond", 3000, 2000, {1840, 700}},
                          Case{"far below", -800, -400, {691, 263}}})
    {
        test::EditorFixture f;
        auto& e = *f.editor;
        dragCorner (e, c.dx, c.dy);
        EXPECT_EQ (e.getBounds(), c.size) << c.what;
        const auto s = e.getScale();
        // The smaller of the two ratios counts, so that the content fits both ways. They differ
        // slightly after rounding: for 691 by 263 they are 0.7511 and 0.7514.
        EXPECT_NEAR (s, juce::jmin (c.size.getWidth() / 920.0, c.size.getHeight() / 350.0), 1.0e-9) << c.what;

        // The layout of the default size, drawn at the editor's scale.
        auto& row = e.getPadRow();
        // The row's own bounds do not change with the size; getLocalArea below applies the
        // content's scale. Its bottom edge is at 260 + 80 = 340 before scaling, and one pixel of
        // tolerance allows for rounding to whole pixels.
        EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (8, 260, 902, 80)) << c.what;
        const auto onScreen = e.getLocalArea (&row, row.getLocalBounds());
        EXPECT_NEAR (onScreen.getX(), 8 * s, 1.0) << c.what;
        EXPECT_NEAR (onScreen.getBottom(), 340 * s, 1.0) << c.what;
        EXPECT_NEAR (onScreen.getWidth(), 902 * s, 1.0) << c.what;
        EXPECT_EQ (cornerOf (e)->getBounds().getBottomRight(), e.getLocalBounds().getBottomRight())
            << "the resizer stays in the corner";
    }
}

TEST (AudioProcessorEditor, TheUsersSizeIsKeptInTheSettingsAndRestored)
{
    test::EditorFixture f;
    auto* settings = f.processor->getSettings();
    ASSERT_NE (settings, nullptr);
    EXPECT_FALSE (settings->containsKey (AudioProcessorEditor::scaleSettingKey)) << "the default size is not written";

    dragCorner (*f.editor, 460, 175);
    // The scale is written some time after the drag, so the message loop has to run before the
    // value can appear. 1.5 has an exact binary form, which allows a plain comparison.
    ASSERT_TRUE (test::runMessageLoopUntil (
        [&] { return settings->getDoubleValue (AudioProcessorEditor::scaleSettingKey) == 1.5; }, 3000))
        << "written once the user stops";

    // A size outside the user's range (a host's, a test's) is not kept.
    f.editor->setSize (10, 10);
    // Closing the editor can itself write a pending size, so the value is checked after it: the 10
    // by 10 size must not have replaced 1.5.
    f.editor.reset();
    EXPECT_EQ (settings->getDoubleValue (AudioProcessorEditor::scaleSettingKey), 1.5);

    f.editor = std::make_unique<AudioProcessorEditor> (*f.processor);
    EXPECT_EQ (f.editor->getBounds(), juce::Rectangle<int> (0, 0, 1380, 525)) << "a new editor opens at that size";
    EXPECT_EQ (f.editor->getScale(), 1.5);

    // A drag is kept even when the editor closes before the write was due.
    dragCorner (*f.editor, -276, -105);
    // 1380 - 276 = 1104 and 525 - 105 = 420, which is scale 1.2. No message loop runs between the
    // drag and the reset, so the write has to come from the closing editor.
    ASSERT_EQ (f.editor->getBounds(), juce::Rectangle<int> (0, 0, 1104, 420));
    f.editor.reset();
    EXPECT_NEAR (settings->getDoubleValue (AudioProcessorEditor::scaleSettingKey), 1.2, 1.0e-9);

    struct Case
    {
        const char* stored;
        juce::Rectangle<int> size;
    };
    // Stored numbers outside the range are brought to its nearest end: 5 opens at scale 2 and 0.1
    // at 0.75. Text that is no number gives the default size, not the smallest one.
    for (const auto& c : {Case{"2", {0, 0, 1840, 700}}, Case{"5", {0, 0, 1840, 700}},
                          Case{"0.1", {0, 0, 690, 263}}, Case{"nonsense", {0, 0, 920, 350}}})
    {
        settings->setValue (AudioProcessorEditor::scaleSettingKey, c.stored);
        AudioProcessorEditor e (*f.processor);
        EXPECT_EQ (e.getBounds(), c.size) << c.stored;
    }
}

TEST (AudioProcessorEditor, SnapshotAtOneHundredFiftyPercentIsTheDefaultPictureScaled)
{
    test::EditorFixture f;
    auto& e = *f.editor;
    const auto atDefault = e.createComponentSnapshot (e.getLocalBounds(), true);
    e.setSize (1380, 525);
    const auto atLarge = e.createComponentSnapshot (e.getLocalBounds(), true);
    ASSERT_EQ (atLarge.getBounds(), juce::Rectangle<int> (0, 0, 1380, 525));
    EXPECT_TRUE (test::saveArtefact (atLarge, "editor-1380x525"));

    // Points inside flat areas (background, kit selector, empty pads, the panel's empty
    // overview) show the same colour at the scaled position.
    for (const auto& p : {juce::Point<int> (4, 4), juce::Point<int> (400, 22), juce::Point<int> (480, 290),
                          juce::Point<int> (905, 300), juce::Point<int> (20, 45)})
    {
        // The larger picture is sampled at 1.5 times the position, for example (400, 22) at (600,
        // 33). A point added here must lie well inside a flat area, since rounding and smoothed
        // edges would change the colour near a border.
        const auto a = atDefault.getPixelAt (p.x, p.y);
        const auto b = atLarge.getPixelAt (juce::roundToInt (p.x * 1.5), juce::roundToInt (p.y * 1.5));
        EXPECT_NEAR (a.getRed(), b.getRed(), 6) << p.toString();
        EXPECT_NEAR (a.getGreen(), b.getGreen(), 6) << p.toString();
        EXPECT_NEAR (a.getBlue(), b.getBlue(), 6) << p.toString();
    }
}

TEST (AudioProcessorEditor, TextIsDarkOnTheLightBackground)
{
    test::EditorFixture f;
    auto& e = *f.editor;
    // The name is set so that the selector has text to draw; without text there would be nothing
    // dark to find in it.
    e.getKitSelector().setText ("Dry Kit", juce::dontSendNotification);
    ASSERT_NE (e.getParameterPanel(), nullptr);
    auto& panel = *e.getParameterPanel();
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true);

    std::vector<std::pair<juce::String, juce::Component*>> texts{{"kit name", &e.getKitSelector()},
                                                                 {"Load Sample...", &panel.getLoadSampleButton()}};
    for (int i = 0; i < SampledSoundEditor::numSliders; ++i)
        texts.emplace_back (panel.getLabel (i).getText(), &panel.getLabel (i));
    for (const auto& [what, component] : texts)
    {
        // Clipped to the image because getPixelAt returns a transparent black outside it, which
        // would count as dark text and let the check pass.
        const auto area = e.getLocalArea (component, component->getLocalBounds()).getIntersection (image.getBounds());
        // Starts at full brightness, so a component with an empty area fails instead of passing
        // unseen.
        auto darkest = 1.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                darkest = juce::jmin (darkest, image.getPixelAt (x, y).getPerceivedBrightness());
        // A single pixel under 0.3 is enough: smoothed glyph edges blend with the ground, so only
        // the core of a stroke comes near the text colour.
        EXPECT_LT (darkest, 0.3f) << what << ": no dark text on the light ground";
    }
}
