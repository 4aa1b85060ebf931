/*
 * Checks a manager that saves mapping presets as XML files in a user folder and lists the ones it
 * finds there and in an install folder. The fixture gives each test its own scratch folders; a
 * test puts files there through storePreset or by hand and reads them back through getPresets. A
 * preset has two names that are checked apart: the id, made from the file name, and the display
 * name kept inside the file. A second manager on the same folders knows only what is on disk, so
 * it shows what outlives the first one's memory.
 */
#include "kit/CustomMappingPresetManager.h"
#include "kit/Keys.h"
#include "kit/KitManager.h"
#include "kit/MappingPresets.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
/** An install folder and a user folder in a scratch directory, with a manager on them. */
struct PresetFolders : ::testing::Test
{
    // Declared first because install and user are derived from its path. TemporaryFile only picks
    // an unused path; the constructor turns it into a folder by creating the two folders below it.
    juce::TemporaryFile root;
    juce::File install = root.getFile().getChildFile ("install");
    juce::File user = root.getFile().getChildFile ("user");

    PresetFolders()
    {
        install.createDirectory();
        user.createDirectory();
    }
    ~PresetFolders() override { root.getFile().deleteRecursively(); }

    CustomMappingPresetManager::Folders folders() const { return { { install, user }, user }; }

    static juce::File writeFile (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    // The versionAttribute text is pasted in whole, so an empty string leaves the attribute out.
    // The name is not escaped and must hold no XML special characters.
    static juce::String presetText (const juce::String& name, const juce::String& versionAttribute = "version=\"0\"")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<korvelMappingPreset " + versionAttribute + " name=\"" +
               name + "\"><mapping><triggerMap/></mapping></korvelMappingPreset>";
    }

    static juce::StringArray namesOf (const std::vector<MappingPreset>& presets)
    {
        juce::StringArray names;
        for (const auto& p : presets)
            names.add (p.name);
        return names;
    }

    // Extends the white keys mapping, which brings two maps, with a parameter item and a third
    // map. The storing test counts on these three children.
    static juce::ValueTree mappingWithEveryMap()
    {
        auto mapping = MappingPresets::createWhiteKeysMapping();
        mapping.getChildWithName (Keys::parameterMap)
            .appendChild (
                juce::ValueTree (Keys::item, { { Keys::channel, 1 }, { Keys::midiCC, 7 }, { Keys::id, "3:volume" } }),
                nullptr);
        juce::ValueTree padSelect (Keys::padSelectMap);
        padSelect.appendChild (
            juce::ValueTree (Keys::item, { { Keys::channel, 2 }, { Keys::midiCC, 20 }, { Keys::slot, 5 } }), nullptr);
        mapping.appendChild (padSelect, nullptr);
        return mapping;
    }
};
} // namespace

TEST_F (PresetFolders, StoredPresetIsListedAndLoadedByANewManager)
{
    const auto mapping = mappingWithEveryMap();
    // The temporary manager is gone after this statement, so what is read from here on comes from
    // the file and not from its memory.
    const auto id = CustomMappingPresetManager (folders()).storePreset (mapping, "Funk Kit");
    EXPECT_EQ (id, "user:Funk Kit");

    const auto file = user.getChildFile ("Funk Kit.korvelMapping");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    const auto stored = CustomMappingPresetManager::parsePresetDocument (text);
    ASSERT_TRUE (stored.isValid());
    EXPECT_EQ (stored[Keys::name].toString(), "Funk Kit");
    // The preset property holds the id of the preset a mapping came from. It is left out of the
    // file and set to the new id when the preset is listed, as checked below.
    EXPECT_FALSE (stored.getChildWithName (Keys::mapping).hasProperty (Keys::preset));
    EXPECT_EQ (mapping[Keys::preset].toString(), "whiteKeys") << "storing must not change the live mapping";

    CustomMappingPresetManager fresh (folders());
    const auto presets = fresh.getPresets();
    ASSERT_EQ (presets.size(), 1u);
    EXPECT_EQ (presets[0].name, "Funk Kit");
    EXPECT_EQ (presets[0].id, id);
    EXPECT_EQ (presets[0].file, file);
    EXPECT_EQ (presets[0].mapping[Keys::preset].toString(), id);

    // Values come back as text from XML; compare the maps item by item as the mapper reads them.
    auto expected = mapping.createCopy();
    expected.setProperty (Keys::preset, id, nullptr);
    auto loaded = presets[0].mapping;
    ASSERT_EQ (loaded.getNumChildren(), expected.getNumChildren());
    for (int c = 0; c < expected.getNumChildren(); ++c)
    {
        const auto want = expected.getChild (c);
        const auto got = loaded.getChild (c);
        EXPECT_EQ (got.getType(), want.getType());
        ASSERT_EQ (got.getNumChildren(), want.getNumChildren()) << want.getType().toString();
        for (int i = 0; i < want.getNumChildren(); ++i)
            for (int p = 0; p < want.getChild (i).getNumProperties(); ++p)
            {
                const auto key = want.getChild (i).getPropertyName (p);
                EXPECT_EQ (got.getChild (i)[key].toString(), want.getChild (i)[key].toString())
                    << want.getType().toString() << " item " << i << " " << key.toString();
            }
    }

    // The listing hands out copies: editing one leaves the manager's preset alone.
    auto handedOut = presets[0].mapping;
    // A ValueTree is a handle, and copying it shares the node. Were the manager to hand out plain
    // handles, this call would empty its own preset as well.
    handedOut.removeAllChildren (nullptr);
    EXPECT_EQ (fresh.getPresets()[0].mapping.getNumChildren(), 3);
}

TEST_F (PresetFolders, NamesBecomeLegalFileNamesInsideTheUserFolder)
{
    struct Case
    {
        juce::String name;
        juce::String baseName;
    };
    // Separators, quotes and colons are dropped while dots stay, so ../../outside keeps its four
    // dots and loses both slashes. A long name is cut to 128 characters, and also by bytes: 76
    // characters of 3 bytes make 228, and with the 14 bytes of the extension 242, which stays
    // under 255.
    const Case cases[] = {
        {"Kick/Snare", "KickSnare"},
        {"../../outside", "....outside"},
        {"/tmp/evil", "tmpevil"},
        {"a\\b\"c:d", "abcd"},
        {juce::String (juce::CharPointer_UTF8 ("Br\xc3\xbcsh")),
         juce::String (juce::CharPointer_UTF8 ("Br\xc3\xbcsh"))},
        {juce::String::repeatedString ("x", 200), juce::String::repeatedString ("x", 128)},
        // 90 three-byte characters: within the character limit, beyond the 255-byte name limit.
        {juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe9\xbc\x93"), 90),
         juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe9\xbc\x93"), 76)},
    };
    CustomMappingPresetManager manager (folders());
    for (const auto& c : cases)
    {
        const auto id = manager.storePreset (MappingPresets::createChromaticMapping(), c.name);
        EXPECT_EQ (id, "user:" + c.baseName) << c.name;
        EXPECT_TRUE (user.getChildFile (c.baseName + ".korvelMapping").existsAsFile()) << c.name;
    }

    EXPECT_EQ (root.getFile().findChildFiles (juce::File::findFiles, false).size(), 0)
        << "nothing written beside the folders";
    // Taken literally from the user folder, ../../outside would end up in the parent of the
    // scratch folder, so that is where to look.
    EXPECT_EQ (root.getFile().getParentDirectory().getChildFile ("outside.korvelMapping").exists(), false);
    // Counts folders too and goes into them, so a slash that had made a subfolder would show up as
    // an extra entry.
    EXPECT_EQ (user.findChildFiles (juce::File::findFilesAndDirectories, true).size(), (int) std::size (cases));

    auto listed = namesOf (manager.getPresets());
    juce::StringArray expected;
    for (const auto& c : cases)
        expected.add (c.name);
    listed.sort (false);
    expected.sort (false);
    EXPECT_EQ (listed, expected) << "the display names are kept as typed";
}

TEST_F (PresetFolders, NameThatClashesWithAnotherPresetGetsANumberedSibling)
{
    CustomMappingPresetManager manager (folders());
    const auto mapping = MappingPresets::createChromaticMapping();
    // Both names reduce to KickSnare. The first takes that file; the second finds it held by
    // another display name and gets (2); the third call matches the display name in the first file
    // and reuses it, so two files remain.
    EXPECT_EQ (manager.storePreset (mapping, "Kick/Snare"), "user:KickSnare");
    EXPECT_EQ (manager.storePreset (mapping, "KickSnare"), "user:KickSnare(2)");
    EXPECT_EQ (manager.storePreset (mapping, "Kick/Snare"), "user:KickSnare") << "same name overwrites";

    EXPECT_EQ (user.findChildFiles (juce::File::findFiles, false).size(), 2);
    EXPECT_EQ (namesOf (manager.getPresets()), juce::StringArray ({ "Kick/Snare", "KickSnare" }));
}

TEST_F (PresetFolders, StoringNeverOverwritesAPresetOfAnotherNameNotListedYet)
{
    CustomMappingPresetManager (folders()).storePreset (MappingPresets::createChromaticMapping(), "Kick/Snare");

    // A new manager that has not listed the folder yet must still see the earlier file.
    CustomMappingPresetManager manager (folders());
    // No getPresets call may come before this one: a listing would load the earlier file, and the
    // test would no longer cover a manager that has not looked yet.
    EXPECT_EQ (manager.storePreset (MappingPresets::createWhiteKeysMapping(), "KickSnare"), "user:KickSnare(2)");
    EXPECT_EQ (namesOf (manager.getPresets()), juce::StringArray ({ "Kick/Snare", "KickSnare" }));
}

TEST_F (PresetFolders, InstallFolderPresetWinsItsIdAndIsNotShadowedByStoring)
{
    writeFile (install.getChildFile ("Groove.korvelMapping"), presetText ("Factory Groove"));
    // Both files yield the id user:Groove, as the prefix is the same for either folder. Only one
    // can be listed, and the install folder comes first in the search order.
    writeFile (user.getChildFile ("Groove.korvelMapping"), presetText ("My Groove"));

    CustomMappingPresetManager manager (folders());
    auto presets = manager.getPresets();
    ASSERT_EQ (presets.size(), 1u);
    EXPECT_EQ (presets[0].name, "Factory Groove");
    EXPECT_EQ (presets[0].file.getParentDirectory(), install);

    // Storing a preset whose file name equals a preset of the install folder must not take its id.
    user.getChildFile ("Groove.korvelMapping").deleteFile();
    // No file is in the way in the user folder now, so (2) can come only from the id that the
    // install preset holds.
    const auto id = manager.storePreset (MappingPresets::createChromaticMapping(), "Groove");
    EXPECT_EQ (id, "user:Groove(2)");
    EXPECT_EQ (namesOf (manager.getPresets()), juce::StringArray ({ "Factory Groove", "Groove" }));
    EXPECT_EQ (namesOf (CustomMappingPresetManager (folders()).getPresets()),
               juce::StringArray ({ "Factory Groove", "Groove" }));
}

TEST_F (PresetFolders, OnlyWellFormedVersionZeroFilesAreListed)
{
    struct Case
    {
        const char* fileName;
        juce::String text;
        bool listed;
    };
    // The extension does not matter, subfolders are searched and a missing name is accepted. The
    // version attribute must be present and 0, the root must have the expected type, and it needs
    // a mapping child.
    const Case cases[] = {
        { "Good.korvelMapping", presetText ("Good"), true },
        { "Any extension.xml", presetText ("Any extension"), true },
        { "Deeper/Nested.korvelMapping", presetText ("Nested"), true },
        { "NoName.korvelMapping", "<korvelMappingPreset version=\"0\"><mapping/></korvelMappingPreset>", true },
        { "Version1.korvelMapping", presetText ("Version1", "version=\"1\""), false },
        { "NoVersion.korvelMapping", presetText ("NoVersion", ""), false },
        { "VersionMinus1.korvelMapping", presetText ("VersionMinus1", "version=\"-1\""), false },
        { "ForeignRoot.korvelMapping", "<korvel version=\"0\" name=\"ForeignRoot\"><mapping/></korvel>", false },
        { "NoMapping.korvelMapping",
          "<korvelMappingPreset version=\"0\" name=\"NoMapping\"><triggerMap/></korvelMappingPreset>", false },
        { "Unclosed.korvelMapping", "<korvelMappingPreset version=\"0\" name=\"Unclosed\"><mapping>", false },
        { "Empty.korvelMapping", "", false },
    };
    for (const auto& c : cases)
        writeFile (user.getChildFile (c.fileName), c.text);

    // Bytes that are no valid text in any encoding must not upset the reader.
    const unsigned char binary[] = { 0x3c, 0xff, 0xfe, 0xc3, 0x28, 0x00, 0x80, 0x3e };
    user.getChildFile ("Binary.korvelMapping").replaceWithData (binary, sizeof (binary));

    const auto presets = CustomMappingPresetManager (folders()).getPresets();
    juce::StringArray ids;
    for (const auto& p : presets)
        ids.add (p.id);
    for (const auto& c : cases)
    {
        // The id leaves out folder and extension, so Deeper/Nested.korvelMapping becomes
        // user:Nested.
        const auto id = "user:" + juce::File (user.getChildFile (c.fileName)).getFileNameWithoutExtension();
        EXPECT_EQ (ids.contains (id), c.listed) << c.fileName;
    }
    // Four rows are marked as listed; the exact count also rules out the binary file, which has no
    // row.
    EXPECT_EQ (ids.size(), 4);
}

TEST_F (PresetFolders, ReadsPresetFilesInEveryTextEncoding)
{
    // The e after the sharp s is written as \x65 because a hex escape runs on over every hex digit
    // that follows, and a plain e would be read as part of \x9f.
    const auto name = juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xb6\xc3\x9f\x65 \xe2\x99\xa9"));
    struct Case
    {
        const char* fileName;
        bool utf16;
        bool byteOrderMark;
    };
    // The text from presetText declares UTF-8 in each file, even the one written as UTF-16, so the
    // reader cannot go by the declaration alone.
    for (const auto& c : { Case{ "Utf8.korvelMapping", false, false }, Case{ "Utf8Bom.korvelMapping", false, true },
                           Case{ "Utf16.korvelMapping", true, true } })
        user.getChildFile (c.fileName).replaceWithText (presetText (name), c.utf16, c.byteOrderMark);

    EXPECT_EQ (namesOf (CustomMappingPresetManager (folders()).getPresets()), juce::StringArray (name, name, name));
}

TEST_F (PresetFolders, ListsByNameInNaturalOrderIgnoringCase)
{
    CustomMappingPresetManager manager (folders());
    // Neither the order of storing nor plain text order gives the expected list: text order would
    // put Preset 10 before preset 2, whereas numbers in names compare by value, 2 before 10.
    for (auto name : { "Preset 10", "preset 2", "Preset 1", "b", "A" })
        manager.storePreset (MappingPresets::createChromaticMapping(), name);

    EXPECT_EQ (namesOf (manager.getPresets()), juce::StringArray ({ "A", "b", "Preset 1", "preset 2", "Preset 10" }));
}

TEST_F (PresetFolders, CachedContentStaysWhileNewFilesArePickedUp)
{
    CustomMappingPresetManager manager (folders());
    const auto first = writeFile (user.getChildFile ("First.korvelMapping"), presetText ("First"));
    // This first listing fills the manager's cache. Without it both later writes would be read
    // fresh, and the first file would be listed under its new name.
    ASSERT_EQ (namesOf (manager.getPresets()), juce::StringArray ({ "First" }));

    first.replaceWithText (presetText ("Renamed on disk"));
    writeFile (user.getChildFile ("Second.korvelMapping"), presetText ("Second"));
    EXPECT_EQ (namesOf (manager.getPresets()), juce::StringArray ({ "First", "Second" }));
}

TEST_F (PresetFolders, DeletedPresetLeavesTheListAndCanBeStoredAgain)
{
    CustomMappingPresetManager manager (folders());
    const auto id = manager.storePreset (MappingPresets::createChromaticMapping(), "Gone");
    manager.storePreset (MappingPresets::createChromaticMapping(), "Kept");

    // None of these may delete anything: ids without the user: prefix, an id that matches no
    // preset, and a display name in place of its id.
    for (auto ignored : { "chromatic", "whiteKeys", "generalMidiMapping", "user:Unknown", "Gone" })
        manager.deletePreset (ignored);
    EXPECT_EQ (namesOf (manager.getPresets()), juce::StringArray ({ "Gone", "Kept" }));

    manager.deletePreset (id);
    EXPECT_FALSE (user.getChildFile ("Gone.korvelMapping").exists());
    EXPECT_EQ (namesOf (manager.getPresets()), juce::StringArray ({ "Kept" }));

    // Deleting has freed the id, so the same one comes back and not a (2) sibling.
    EXPECT_EQ (manager.storePreset (MappingPresets::createChromaticMapping(), "Gone"), id);
    EXPECT_EQ (namesOf (manager.getPresets()), juce::StringArray ({ "Gone", "Kept" }));
}

TEST_F (PresetFolders, FailedWriteKeepsWhatWasThereAndListsNothingNew)
{
    // A non-empty folder in place of the preset file cannot be replaced.
    const auto blocker = user.getChildFile ("Blocked.korvelMapping");
    writeFile (blocker.getChildFile ("keep.txt"), "keep");

    CustomMappingPresetManager manager (folders());
    EXPECT_EQ (manager.storePreset (MappingPresets::createChromaticMapping(), "Blocked"), "") << "reported as a failure";
    EXPECT_TRUE (blocker.getChildFile ("keep.txt").existsAsFile());
    EXPECT_EQ (manager.getPresets().size(), 0u);
    // Looks at direct files only, so keep.txt inside the blocking folder does not count.
    EXPECT_EQ (user.findChildFiles (juce::File::findFiles, false).size(), 0) << "no temporary file left behind";
}

TEST_F (PresetFolders, StoringCreatesTheMissingUserFolder)
{
    user.deleteRecursively();
    CustomMappingPresetManager manager ({ { install, user }, user });
    EXPECT_EQ (manager.storePreset (MappingPresets::createChromaticMapping(), "First"), "user:First");
    EXPECT_EQ (namesOf (manager.getPresets()), juce::StringArray ({ "First" }));
}

TEST (CustomMappingPresetManager, StandardFoldersAreBelowTheKitLibraryLocations)
{
    const auto folders = CustomMappingPresetManager::standardFolders();
    const auto userFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                .getChildFile ("Korvel")
                                .getChildFile ("Mapping Presets");
    ASSERT_EQ (folders.search.size(), 2);
    EXPECT_EQ (folders.search[0], KitManager::installFolder().getChildFile ("Mapping Presets"));
    EXPECT_EQ (folders.search[1], userFolder);
    // The folder to store in is also one of those searched, or stored presets would be missing
    // from the list of a new manager.
    EXPECT_EQ (folders.store, userFolder);
}
