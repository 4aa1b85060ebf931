/*
 * Tests the window's static helpers against a real processor: opening a kit file, loading a
 * mapping file and building the title. The processor is made once per test and reused for all
 * cases, so each case first puts it into a known state and then looks for a change or its absence.
 * Results are read back from the processor's program name and from its live state tree, not from
 * any window.
 */
#include "kit/KitFixtures.h"
#include "kit/Keys.h"
#include "standalone/StandaloneWindow.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace korvel;

// The window itself needs a display; these are the parts of its work that do not.

TEST (StandaloneWindow, OpensOnlyKitFiles)
{
    test::ScopedKitFolders folders;
    test::TemporaryFolder work;
    auto processor = test::makeProcessor (juce::AudioProcessor::wrapperType_Standalone);

    struct Case
    {
        const char* name;
        bool opens;
    };
    // The upper-case extension must be accepted too. notes.txt gets the same valid archive as the
    // kits, so only its name can be the reason for refusing it.
    for (const auto& c : { Case { "Kit.KORVEL", true }, Case { "Dry.korvel", true }, Case { "notes.txt", false },
                           Case { "Missing.korvel", false } })
    {
        const auto file = work[c.name];
        if (! juce::String (c.name).startsWith ("Missing"))
        {
            ASSERT_TRUE (test::writeArchive (file, { { "kit1.xml", test::bytesOf (test::manifestText (5)) } }));
        }

        // Resetting the label makes a refused file visible: the name must still be "Before", while
        // Kit.KORVEL turns it into "Kit".
        processor->setKitLabel ("Before");
        EXPECT_EQ (StandaloneWindow::openKitFile (*processor, file), c.opens) << c.name;
        EXPECT_EQ (processor->getProgramName (0), c.opens ? file.getFileNameWithoutExtension() : "Before") << c.name;
    }
}

TEST (StandaloneWindow, MappingFileReplacesTheLiveMappingItems)
{
    test::TemporaryFolder work;
    auto processor = test::makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    // A ValueTree is a handle to shared data, so this one sees what loadMappingFile changes in the
    // processor's state.
    auto mapping = processor->getStateTree().getChildWithName (Keys::mapping);
    ASSERT_TRUE (mapping.isValid());

    const juce::String items = "<triggerMap><item midiNote=\"60\" slot=\"0\"/><item midiNote=\"62\" slot=\"5\"/></triggerMap>"
                               "<parameterMap><item cc=\"7\" slot=\"0\" parameter=\"volume\"/></parameterMap>";
    struct Case
    {
        const char* name;
        juce::String content;
        bool holdsItems;
    };
    // The root's name does not matter, but the items must sit in a mapping child: noMapping.xml
    // has a triggerMap directly below the root, which does not count. Empty content means the file
    // is never written.
    const std::vector<Case> cases {
        { "good.xml", "<korvelMappingPreset version=\"0\" name=\"Mine\"><mapping>" + items + "</mapping></korvelMappingPreset>", true },
        { "otherRoot.xml", "<anything><mapping>" + items + "</mapping></anything>", true },
        { "noMapping.xml", "<korvelMappingPreset version=\"0\" name=\"Mine\"><triggerMap/></korvelMappingPreset>", false },
        { "notXml.xml", "mapping: yes", false },
        { "missing.xml", {}, false },
    };

    const auto expected = juce::ValueTree::fromXml ("<mapping>" + items + "</mapping>");
    for (const auto& c : cases)
    {
        mapping.setProperty (Keys::preset, "chromatic", nullptr);
        // Ensures there is something to remove. After good.xml the mapping holds two children and
        // this makes three; otherRoot.xml must bring it back to two, which shows replacing rather
        // than adding.
        mapping.appendChild (juce::ValueTree (Keys::triggerMap), nullptr);
        const auto file = work[c.name];
        if (c.content.isNotEmpty())
        {
            ASSERT_TRUE (file.replaceWithText (c.content));
        }

        StandaloneWindow::loadMappingFile (*processor, file);

        // Only the children are exchanged; properties of the mapping itself survive, even when the
        // file is unusable.
        EXPECT_EQ (mapping[Keys::preset].toString(), "chromatic") << c.name;
        if (! c.holdsItems)
        {
            // A file without usable items still clears the old ones.
            EXPECT_EQ (mapping.getNumChildren(), 0) << c.name;
            continue;
        }
        ASSERT_EQ (mapping.getNumChildren(), expected.getNumChildren()) << c.name;
        for (int i = 0; i < expected.getNumChildren(); ++i)
            EXPECT_TRUE (mapping.getChild (i).isEquivalentTo (expected.getChild (i))) << c.name;
    }
}

TEST (StandaloneWindow, TitleNamesTheKit)
{
    // The separator is not ASCII, so the expected text goes through CharPointer_UTF8; juce::String
    // takes a plain char pointer as ASCII. Without a kit name the separator goes too.
    EXPECT_EQ (StandaloneWindow::titleFor ("Vodoz 808"), juce::String (juce::CharPointer_UTF8 ("Korvel \xe2\x80\x93 Vodoz 808")));
    EXPECT_EQ (StandaloneWindow::titleFor ({}), "Korvel");
}
