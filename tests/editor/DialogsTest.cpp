/*
 * Checks two dialogs and a list model by calling their accessors and comparing texts, bounds and
 * row counts. The dialogs work on objects reached through an EditorFixture (the processor's
 * settings, the editor's preset manager), so the fixture is declared first and destroyed last.
 * Clicks either go through the message loop, where the test has to wait for the result, or are
 * emitted as signals, whose effect is checked on the next line.
 */
#include "editor/AboutDialog.h"
#include "editor/CustomMappingPresetManagerDialog.h"
#include "editor/FileListModel.h"
#include "editor/KitFlowFixture.h"
#include "kit/MappingPresets.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST (AboutDialog, ShowsVersionWrapperAndOnRequestTheInstallationId)
{
    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        bool alt;
        const char* wrapperText;
        int height;
    };
    for (const auto& c : {Case{juce::AudioProcessor::wrapperType_Standalone, false, "Plugin Type: Standalone", 175},
                          Case{juce::AudioProcessor::wrapperType_VST3, true, "Plugin Type: VST v3", 190},
                          Case{juce::AudioProcessor::wrapperType_LV2, false, "Plugin Type: LV2", 175},
                          Case{juce::AudioProcessor::wrapperType_Undefined, false, "Plugin Type: Unknown", 175}})
    {
        // The wrapper type is fixed when the fixture is built, so each case needs its own fixture.
        test::EditorFixture f (c.wrapper);
        // Written before the dialog is built, so that the field has a known text to show.
        f.processor->getSettings ()->setValue ("UUID", "0123456789abcdef0123456789abcdef");
        AboutDialog about (f.processor->getSettings (), c.alt);
        EXPECT_EQ (about.getVersionLabel ().getText (), "Version 1.0.9");
        EXPECT_EQ (about.getWrapperLabel ().getText (), c.wrapperText);
        EXPECT_EQ (about.getBounds (), juce::Rectangle<int> (0, 0, 300, c.height));
        // An ASSERT, because the field is dereferenced below; without alt the pointer has to be
        // null.
        ASSERT_EQ (about.getInstallationIdField () != nullptr, c.alt);
        if (c.alt)
        {
            EXPECT_EQ (about.getInstallationIdField ()->getText (), "0123456789abcdef0123456789abcdef");
            EXPECT_TRUE (about.getInstallationIdField ()->isReadOnly ());
        }
    }
}

TEST (AboutDialog, AcknowledgementsNameTheLicences)
{
    test::EditorFixture f;
    AboutDialog about (f.processor->getSettings (), true);
    // triggerClick() posts the click as a message, so nothing has changed when it returns and the
    // next line runs the loop.
    about.getAcknowledgementsButton ().triggerClick ();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return about.isShowingAcknowledgements (); }));
    EXPECT_EQ (about.getBounds (), juce::Rectangle<int> (0, 0, 500, 300));

    int visible = 0;
    for (auto* child : about.getChildren ())
        visible += child->isVisible () ? 1 : 0;
    EXPECT_EQ (visible, 2) << "the logo and the text";
    EXPECT_FALSE (about.getVersionLabel ().isVisible ());
    EXPECT_FALSE (about.getAcknowledgementsButton ().isVisible ());
    EXPECT_TRUE (about.getAcknowledgements ().isVisible ());
    EXPECT_TRUE (about.getAcknowledgements ().isReadOnly ());
    const auto text = about.getAcknowledgements ().getText ();
    for (const auto* needle : {"GNU General Public License, version 3", "JUCE", "VST3 SDK", "LV2", "FLAC", "Vorbis"})
        EXPECT_TRUE (text.contains (needle)) << needle;
    // The window is now 300 high, so the text has to take more than half of it.
    EXPECT_GT (about.getAcknowledgements ().getHeight (), 150) << "the text fills the window below the logo";

    // The editor wraps the text to its width: a line break inside a paragraph would cut a
    // sentence in the middle of the window.
    for (const auto& paragraph : juce::StringArray::fromTokens (text.replace ("\n\n", "\x01"), "\x01", {}))
        EXPECT_FALSE (paragraph.trim ().containsChar ('\n')) << paragraph;
    // The picture is kept for a person to look at. Nothing in it is compared; only a failed save
    // fails the test.
    const auto picture = about.createComponentSnapshot (about.getLocalBounds ());
    EXPECT_TRUE (test::saveArtefact (picture, "about-acknowledgements"));
}

TEST (CustomMappingPresetManagerDialog, RemovesTheSelectedPreset)
{
    test::EditorFixture f;
    auto& manager = f.editor->getPresetManager ();
    // "Zeta" is stored before "alpha" so that the order below proves a sort that ignores case: by
    // insertion, or by character code ('Z' is 90, 'a' is 97), "Zeta" would be row 0.
    ASSERT_TRUE (manager.storePreset (MappingPresets::createWhiteKeysMapping (), "Zeta").isNotEmpty ());
    ASSERT_TRUE (manager.storePreset (MappingPresets::createChromaticMapping (), "alpha").isNotEmpty ());

    CustomMappingPresetManagerDialog dialog (manager);
    EXPECT_EQ (dialog.getBounds (), juce::Rectangle<int> (0, 0, 300, 400));
    // This leaves a margin of 10 on both sides: 265 + 25 = 290 of 300, and 365 + 25 = 390 of 400.
    EXPECT_EQ (dialog.getRemoveButton ().getBounds (), juce::Rectangle<int> (265, 365, 25, 25));
    ASSERT_EQ (dialog.getNumRows (), 2);
    EXPECT_EQ (dialog.getPresets ()[0].name, "alpha");
    EXPECT_FALSE (dialog.getRemoveButton ().isEnabled ()) << "nothing selected";

    dialog.removeSelectedItem ();
    EXPECT_EQ (dialog.getNumRows (), 2) << "without a selection nothing is removed";

    // Row 1 is "Zeta", so "alpha" has to be the one left.
    dialog.getList ().selectRow (1);
    EXPECT_TRUE (dialog.getRemoveButton ().isEnabled ());
    dialog.getRemoveButton ().clickedSignal.emit ();
    ASSERT_EQ (dialog.getNumRows (), 1);
    EXPECT_EQ (dialog.getPresets ()[0].name, "alpha");
    EXPECT_EQ (manager.getPresets ().size (), 1u);
    EXPECT_FALSE (dialog.getRemoveButton ().isEnabled ()) << "the refresh leaves no selection";

    // Removing the last row checks that the list can become empty and that the button follows.
    dialog.getList ().selectRow (0);
    dialog.removeSelectedItem ();
    EXPECT_EQ (dialog.getNumRows (), 0);
    EXPECT_FALSE (dialog.getRemoveButton ().isEnabled ());
}

TEST (FileListModel, ShowsFileNames)
{
    FileListModel model;
    // One path for each form: forward slashes, backslashes, and no separator at all. Backslashes
    // have to split on every platform, as a path may have been written on another one.
    for (const auto* path : {"/samples/Kick.wav", "C:\\Samples\\Snare.wav", "Hat"})
        model.add (path);
    EXPECT_EQ (model.getNumRows (), 3);
    EXPECT_EQ (FileListModel::displayName ("/samples/Kick.wav"), "Kick.wav");
    EXPECT_EQ (FileListModel::displayName ("C:\\Samples\\Snare.wav"), "Snare.wav");
    EXPECT_EQ (FileListModel::displayName ("Hat"), "Hat");

    // The last argument clears the image to transparent, so a pixel with alpha above 0 was written
    // by paintListBoxItem().
    juce::Image image (juce::Image::ARGB, 200, 20, true);
    juce::Graphics g (image);
    model.paintListBoxItem (0, g, 200, 20, true);
    bool inked = false;
    for (int x = 0; x < 200 && !inked; ++x)
        for (int y = 0; y < 20 && !inked; ++y)
            inked = image.getPixelAt (x, y).getAlpha () > 0;
    EXPECT_TRUE (inked) << "the name is drawn";
}
