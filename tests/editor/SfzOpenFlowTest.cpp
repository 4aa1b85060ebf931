/*
 * Drops an SFZ text file with real samples beside it onto the editor and follows the import to the
 * pads, the unsaved-changes flag and the closing notice.
 */
#include "editor/KitFlowFixture.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST (SfzOpenFlow, DroppedSfzFileOpensAsAnUnsavedKitWithItsLayersAndSaysWhatWasLeftOut)
{
    test::AlertCapture alerts;
    test::ChooserStub chooser;
    test::EditorFixture f;
    test::TemporaryFolder work;
    // Cleared first, so that the unsaved changes found at the end come from the import.
    f.processor->getChangeTracker().setChanged (false);

    for (const auto* name : {"kick/soft.wav", "kick/hard.wav", "snare.wav"})
    {
        const auto file = work[name];
        // Two of the names contain a folder, which has to exist before the sample can be written.
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (test::writeAudioFile (
            file, test::makeDecayingSine (1, 1500, 44100.0, juce::String (name).length()), 44100.0, 16));
    }
    const auto sfz = work["Brush Kit.sfz"];
    // Both kick regions inherit key 36 and split the velocities at 63 and 64, so they become two
    // layers of one pad. The snare replaces the inherited key with 38 and gets the second pad.
    ASSERT_TRUE (sfz.replaceWithText ("<group> key=36 ampeg_release=0.5\n"
                                      "<region> hivel=63 sample=kick/soft.wav\n"
                                      "<region> lovel=64 sample=kick/hard.wav\n"
                                      "<region> key=38 sample=snare.wav\n"));

    ASSERT_TRUE (f.editor->isInterestedInFileDrag ({sfz.getFullPathName()}));
    f.editor->filesDropped ({sfz.getFullPathName()}, 10, 10);
    ASSERT_TRUE (test::runMessageLoopUntil (
        [&]
        {
            // The import runs on after the drop, so it counts as finished only when no import or
            // load is left and the label has changed.
            auto& flows = f.editor->getKitFlows();
            return !flows.isImporting() && flows.getLoadStatus() == nullptr &&
                   test::kitLabel (*f.processor) == "Brush Kit";
        },
        60000))
        << alerts.titles();
    // soundAt (0) is dereferenced below, so the pads have to be ready by then.
    ASSERT_TRUE (test::padsSettled (*f.processor, {0, 1}));

    const auto sounds = f.processor->getStateTree().getChildWithName (Keys::sounds);
    // The layered pad is named after its first region's sample.
    EXPECT_EQ (sounds.getChildWithProperty (Keys::slot, 0)[Keys::name].toString(), "soft");
    EXPECT_EQ (f.processor->getVoiceDispatcher().soundAt (0)->getNumLayers(), 2);
    EXPECT_EQ (sounds.getChildWithProperty (Keys::slot, 1)[Keys::name].toString(), "snare");
    EXPECT_TRUE (f.editor->getKitFlows().getCurrentKitFile().isEmpty()) << "saving asks for a name";
    EXPECT_TRUE (f.processor->getChangeTracker().hasUnsavedChanges());
    EXPECT_TRUE (alerts.alerts.empty()) << alerts.titles();

    auto* notice = f.editor->getKitFlows().getImportAlert();
    ASSERT_NE (notice, nullptr);
    // The snare region is in the kick's group too, so it has the envelope opcode as well.
    EXPECT_EQ (notice->getMessage().getText(), "Opened \"Brush Kit\": 2 pads. Left out: ampeg_release (3).");
}
