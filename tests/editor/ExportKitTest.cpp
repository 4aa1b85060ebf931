/*
 * Checks the export dialog and the kits it produces, from the options a user picks to how the
 * written kit sounds in another user's editor. A fixture joins an editor with captured alerts and
 * a chooser stub whose answers are set beforehand. Tests append sample nodes to the state tree and
 * wait for the pads to load before they save, export or render. The dialog writes no kit itself:
 * it hands its save options to whoever connected to exportConfirmed, so a test either passes them
 * on to the editor's kit flows or collects them.
 */
#include "editor/ExportKitDialog.h"
#include "editor/KitFlowFixture.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
// Members are built in this order and destroyed in reverse, so the alert capture and the chooser
// stub exist before the editor does and outlive it.
struct Exporting
{
    test::AlertCapture alerts;
    test::ChooserStub chooser;
    test::EditorFixture f;

    AudioProcessor& processor () { return *f.processor; }
    juce::File home () const { return f.folders["home"]; }

    // Creates the parent folders first, since callers pass nested paths such as
    // Samples/Toms/Tom.wav. The two-user test gives each pad its own length and seed, so pads that
    // swapped samples would not render alike.
    juce::File sample (const juce::File& file, int frames, int seed)
    {
        file.getParentDirectory ().createDirectory ();
        EXPECT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (2, frames, 44100.0, seed), 44100.0, 24));
        return file;
    }

    // Appends to the live state without an undo manager and returns before the pad has loaded, so
    // a caller has to wait before it saves, exports or renders.
    void put (int pad, const juce::File& file)
    {
        processor ().getStateTree ().getChildWithName (Keys::sounds).appendChild (test::soundNode (pad, file), nullptr);
    }

    /** Runs the loop until every pad with a sound has loaded it and has all its analyses. */
    bool ready ()
    {
        // A pad without a sound counts as ready, so true does not prove that a given pad holds
        // anything. A pad whose sample cannot load keeps the condition false until the limit is
        // reached.
        return test::runMessageLoopUntil (
            [this]
            {
                for (int pad = 0; pad < VoiceDispatcher::numPads; ++pad)
                    if (const auto s = processor ().getVoiceDispatcher ().soundAt (pad);
                        s != nullptr && !(s->isLoaded () && s->hasAllAnalysisResults ()))
                        return false;
                return true;
            },
            30000);
    }

    /** Two blocks with notes on pads 0, 1 and 2. */
    juce::AudioBuffer<float> render ()
    {
        processor ().prepareToPlay (44100, 512);
        // Not cleared on creation; the two copies of 512 frames below fill frames 0 to 511 and 512
        // to 1023, so the comparison reads no uninitialised value.
        juce::AudioBuffer<float> all (2, 1024);
        juce::AudioBuffer<float> buffer (32, 512);
        for (int block = 0; block < 2; ++block)
        {
            // Without this the second block would hand the first block's output to the processor
            // as its input.
            buffer.clear ();
            juce::MidiBuffer midi;
            // Gives notes 36, 37 and 38 with velocities 90, 91 and 92 at frames 0, 100 and 200.
            // The second block has no events and carries on what the first one started.
            if (block == 0)
                for (int pad = 0; pad < 3; ++pad)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 36 + pad, (juce::uint8) (90 + pad)), pad * 100);
            processor ().processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                all.copyFrom (c, block * 512, buffer, c, 0, 512);
        }
        return all;
    }
};

// Compares bit patterns without a tolerance, so even 0.0 and -0.0 differ. Sizes are taken from the
// first buffer alone, so both must have the same shape, as two results of render() have.
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels (); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t)a.getNumSamples ()) != 0)
            return false;
    return true;
}

// Joins entry names and unpacked contents, because text in a compressed entry would not be found
// in the archive's raw bytes. An unreadable archive gives an empty text, in which checks for
// absent words hold; the caller's check for the creator is the one that then fails.
juce::String zipText (const juce::File& kit)
{
    juce::MemoryBlock bytes;
    kit.loadFileAsData (bytes);
    juce::String text;
    juce::ZipFile zip (kit);
    for (int i = 0; i < zip.getNumEntries (); ++i)
        if (std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i)); in != nullptr)
            text << zip.getEntry (i)->filename << "\n" << in->readEntireStreamAsString () << "\n";
    return text;
}
} // namespace

TEST (KitExport, ExportedKitsPlayTheSameForAnotherUser)
{
    for (const bool bundle : {true, false})
    {
        const juce::String what = bundle ? "bundled" : "relative";
        // Declared outside the author's scope, like the two variables below, because the kit and
        // the reference render must outlive the author's fixture.
        test::TemporaryFolder shared; // what the other user receives
        juce::File received;
        juce::AudioBuffer<float> original;
        {
            Exporting author;
            const auto kitFolder = author.home ().getChildFile ("Music/My Kit");
            author.put (0, author.sample (kitFolder.getChildFile ("Samples/Kick.wav"), 3000, 3));
            author.put (1, author.sample (kitFolder.getChildFile ("Samples/Snare.wav"), 2500, 5));
            // Lies one folder deeper than the other two, so the relative export also has to keep
            // subfolders apart.
            author.put (2, author.sample (kitFolder.getChildFile ("Samples/Toms/Tom.wav"), 2000, 7));
            ASSERT_TRUE (author.ready ()) << what;

            // A save first, so that the pads also carry references into the author's kit.
            const auto saved = kitFolder.getChildFile ("Draft.korvel");
            author.chooser.answers = {saved};
            author.f.editor->getKitFlows ().saveKitAs ();
            ASSERT_TRUE (saved.existsAsFile ()) << what << author.alerts.titles ();
            original = author.render ();
            // Two silent renders would be identical too, so the reference must be audible for the
            // final comparison to mean anything.
            ASSERT_GT (original.getMagnitude (0, 0, 1024), 0.01f);

            ExportKitDialog dialog (author.processor ());
            // The button click ends in this signal; without the connection no file would be
            // written.
            dialog.exportConfirmed.connect (author.f.editor.get (), [&author] (Kit::SaveOptions options)
                                            { author.f.editor->getKitFlows ().exportKit (options); });
            EXPECT_TRUE (dialog.getRelativeOption ().isEnabled ()) << what << ": every pad plays a file on disk";
            dialog.getCreatorField ().setText ("Ada", false);
            dialog.getRelativeOption ().setToggleState (!bundle, juce::sendNotificationSync);
            const auto exported = kitFolder.getChildFile ("Shared.korvel");
            author.chooser.answers = {exported};
            // triggerClick() posts the click to the message loop, so the chooser's answer has to
            // be in place by now and the exported file appears only while the loop runs below.
            dialog.getExportButton ().triggerClick ();
            ASSERT_TRUE (test::runMessageLoopUntil ([&] { return exported.existsAsFile (); })) << what;
            EXPECT_TRUE (author.alerts.open ().empty ()) << what << ": " << author.alerts.titles ();

            const auto content = zipText (exported);
            // The home path in any entry, be it the manifest or a name, would tie the kit to a
            // folder that the other user does not have.
            EXPECT_FALSE (content.contains (author.home ().getFullPathName ())) << what << ": " << content;
            EXPECT_FALSE (content.contains ("origin=")) << what;
            EXPECT_TRUE (content.contains ("creator=\"Ada\"")) << what;

            // The other user gets the kit, and for the relative way the samples beside it.
            received = shared["Downloads/Shared.korvel"];
            received.getParentDirectory ().createDirectory ();
            ASSERT_TRUE (exported.copyFileTo (received));
            if (!bundle)
            {
                // Keeps the layout around the kit file: Samples/Toms/Tom.wav stood beside
                // Shared.korvel in My Kit and now does so in Downloads, so the relative locations
                // still lead to it.
                ASSERT_TRUE (kitFolder.getChildFile ("Samples").copyDirectoryTo (shared["Downloads/Samples"]));
            }
        } // the author's home folder, samples and all, is gone

        Exporting other;
        // Makes sure that the second user starts without the author's folder, so a pad cannot find
        // its sample there.
        ASSERT_FALSE (other.home ().getChildFile ("Music").exists ());
        other.f.editor->getKitFlows ().loadKit (std::make_shared<Kit> (received));
        ASSERT_TRUE (other.ready ()) << what;
        for (int pad = 0; pad < 3; ++pad)
            ASSERT_TRUE (other.processor ().getVoiceDispatcher ().soundAt (pad)->isLoaded ()) << what << pad;
        EXPECT_TRUE (identical (other.render (), original)) << what << ": renders bit-identical";
    }
}

TEST (KitExport, DialogFillsMetaAndChoosesTheOptions)
{
    Exporting t;
    auto& state = t.processor ().getStateTree ();
    auto* settings = t.processor ().getSettings ();

    struct Case
    {
        const char* what;
        const char* kitCreator;
        const char* setting;
        const char* shown;
    };
    for (const auto& c : {Case{"kit's own creator", "Kit Author", "Typed Before", "Kit Author"},
                          Case{"creator typed at the last export", "", "Typed Before", "Typed Before"},
                          Case{"none at all", "", "", ""}})
    {
        // Stores an empty text instead of removing the property, so the last two cases also show
        // that an empty creator counts as none and lets the setting through.
        state.getOrCreateChildWithName (Keys::meta, nullptr).setProperty (Keys::creator, c.kitCreator, nullptr);
        settings->setValue ("KitCreator", c.setting);
        ExportKitDialog dialog (t.processor ());
        EXPECT_EQ (dialog.getCreatorField ().getText (), c.shown) << c.what;
        EXPECT_TRUE (dialog.getBundleOption ().getToggleState ()) << c.what;
        EXPECT_EQ (dialog.getWidth (), 350);
        EXPECT_EQ (dialog.getHeight (), 195);
    }
    EXPECT_EQ (ExportKitDialog (t.processor ()).getBundleOption ().getButtonText (),
               "Bundle all samples in your \".korvel\" kit file.");
    EXPECT_EQ (ExportKitDialog (t.processor ()).getRelativeOption ().getButtonText (),
               "Don't bundle samples in the \"korvel\" kit file: store their location relative to the kit file.");

    // "Cancel" writes nothing; "Export" (or Return) writes meta and the setting and hands the options on.
    state.removeChild (state.getChildWithName (Keys::meta), nullptr);
    settings->setValue ("KitCreator", "Before");
    {
        ExportKitDialog dialog (t.processor ());
        int confirmations = 0;
        dialog.exportConfirmed.connect (t.f.editor.get (), [&] (Kit::SaveOptions) { ++confirmations; });
        dialog.getCreatorField ().setText ("Changed", false);
        // Calls the handler directly, so its effects can be checked at once without running the
        // message loop.
        dialog.getCancelButton ().onClick ();
        EXPECT_EQ (confirmations, 0);
        EXPECT_FALSE (state.getChildWithName (Keys::meta).isValid ());
        EXPECT_EQ (settings->getValue ("KitCreator"), "Before");
    }
    std::vector<Kit::SaveOptions> confirmed;
    for (const bool relative : {false, true})
    {
        ExportKitDialog dialog (t.processor ());
        dialog.exportConfirmed.connect (t.f.editor.get (), [&] (Kit::SaveOptions o) { confirmed.push_back (o); });
        dialog.getCreatorField ().setText ("", false);
        dialog.getDescriptionField ().setText ("", false);
        dialog.getRelativeOption ().setToggleState (relative, juce::sendNotificationSync);
        // The two ways to confirm share the two rounds: the button exports bundled as
        // confirmed[0], Return exports relative as confirmed[1].
        if (relative)
            dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        else
            dialog.getExportButton ().onClick ();
    }
    ASSERT_EQ (confirmed.size (), 2u);
    EXPECT_TRUE (confirmed[0].stripOrigins);
    EXPECT_FALSE (confirmed[0].storeRelativeLocations);
    EXPECT_TRUE (confirmed[1].stripOrigins);
    EXPECT_TRUE (confirmed[1].storeRelativeLocations);
    const auto meta = state.getChildWithName (Keys::meta);
    // A property that was not written would read as empty too, so its presence is checked as well.
    // The "absent" default below does the same for the setting, which held "Before".
    EXPECT_TRUE (meta.hasProperty (Keys::creator) && meta[Keys::creator].toString ().isEmpty ());
    EXPECT_TRUE (meta.hasProperty (Keys::description) && meta[Keys::description].toString ().isEmpty ());
    EXPECT_EQ (settings->getValue ("KitCreator", "absent"), "");
}

// Follows pad 0 through three states: playing a file, playing a kit entry whose origin exists, and
// playing that entry after the origin was deleted. Only the last one disables the option.
TEST (KitExport, RelativeOptionNeedsEveryPadOnDisk)
{
    Exporting t;
    const auto kick = t.sample (t.home ().getChildFile ("s/Kick.wav"), 1000, 1);
    t.put (0, kick);
    ASSERT_TRUE (t.ready ());
    EXPECT_TRUE (ExportKitDialog (t.processor ()).getRelativeOption ().isEnabled ());

    // Stored only inside a kit, with or without an origin that still exists.
    const auto kitFile = t.home ().getChildFile ("k/Stored.korvel");
    ASSERT_TRUE (t.processor().saveKit (std::make_shared<Kit> (kitFile), {}));
    // The round with the origin has to come first, since the second one deletes the file for good.
    for (const bool originExists : {true, false})
    {
        if (!originExists)
            kick.deleteFile ();
        t.f.editor->getKitFlows ().loadKit (std::make_shared<Kit> (kitFile));
        ASSERT_TRUE (t.ready ());
        // Both rounds must play the entry in the kit, so that the origin's existence is the one
        // thing that differs between them.
        ASSERT_FALSE (t.processor ().getVoiceDispatcher ().soundAt (0)->getSource ().isFile ());
        ExportKitDialog dialog (t.processor ());
        EXPECT_EQ (dialog.getRelativeOption ().isEnabled (), originExists) << originExists;
        EXPECT_TRUE (dialog.getBundleOption ().getToggleState ());
    }
}

TEST (KitExport, AFailedExportIsToldAndLeavesTheFileAlone)
{
    Exporting t;
    t.put (0, t.home ().getChildFile ("missing/Kick.wav"));
    // ready() waits for loaded samples and cannot succeed for a file that does not exist, so this
    // test waits with padsSettled instead.
    ASSERT_TRUE (test::padsSettled (t.processor (), {0}));
    const auto target = t.home ().getChildFile ("Out.korvel");
    // Known content at the target shows whether the failed export truncated, replaced or removed
    // the file.
    target.replaceWithText ("an older file at the chosen path");
    t.chooser.answers = {target};
    t.f.editor->getKitFlows ().exportKit ({true, false});
    ASSERT_NE (t.alerts.top (), nullptr);
    EXPECT_EQ (t.alerts.top ()->title, "Saving Failed");
    EXPECT_EQ (target.loadFileAsString (), "an older file at the chosen path");
}
