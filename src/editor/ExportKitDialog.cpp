/*
 * Collects the creator, the description and the way samples are carried, then hands over save
 * options. The constructor fills the fields from the processor's state and checks once whether
 * referring to samples is possible. The state and settings are written only in confirm(), so
 * cancelling leaves both as they were. Both ways out end the modal state through close().
 */
#include "editor/ExportKitDialog.h"
#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"

namespace korvel
{

namespace
{
const juce::String kitCreatorKey ("KitCreator");
}

ExportKitDialog::ExportKitDialog (AudioProcessor& p)
    : processor (p)
    , creatorLabel ({}, juce::translate ("Creator:"))
    , descriptionLabel ({}, juce::translate ("Description:"))
    , bundleOption (juce::translate ("Bundle all samples in your \".%1\" kit file.").replace ("%1", "korvel"))
    , relativeOption (juce::translate ("Don't bundle samples in the \"%1\" kit file: store their location relative "
                                       "to the kit file.")
                          .replace ("%1", "korvel"))
    , exportButton (juce::translate ("Export"))
    , cancelButton (juce::translate ("Cancel"))
{
    for (auto* label : {&creatorLabel, &descriptionLabel})
    {
        label->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (*label);
    }

    const auto meta = processor.getStateTree ().getChildWithName (Keys::meta);
    auto creator = meta[Keys::creator].toString ();
    // A kit without a creator starts with the name saved at the last export, if there are
    // settings. When the meta child doesn't exist, its properties read as empty text.
    if (creator.isEmpty ())
        if (auto* settings = processor.getSettings ())
            creator = settings->getValue (kitCreatorKey);
    creatorField.setText (creator, false);
    descriptionField.setText (meta[Keys::description].toString (), false);
    addAndMakeVisible (creatorField);
    addAndMakeVisible (descriptionField);

    bundleOption.setRadioGroupId (1);
    relativeOption.setRadioGroupId (1);
    bundleOption.setToggleState (true, juce::dontSendNotification);
    relativeOption.setEnabled (canReferToSamples (processor));
    addAndMakeVisible (bundleOption);
    addAndMakeVisible (relativeOption);

    exportButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    exportButton.onClick = [this] { confirm (); };
    cancelButton.onClick = [this] { close (0); };
    addAndMakeVisible (exportButton);
    addAndMakeVisible (cancelButton);

    setWantsKeyboardFocus (true);
    setSize (width, height);
}

ExportKitDialog::~ExportKitDialog () = default;

bool ExportKitDialog::canReferToSamples (AudioProcessor& processor)
{
    auto& voices = processor.getVoiceDispatcher ();
    for (int pad = 0; pad < VoiceDispatcher::numPads; ++pad)
    {
        const auto sound = voices.soundAt (pad);
        // Empty pads don't count against the kit, so one with no sounds at all gives true.
        if (sound == nullptr)
            continue;
        juce::File sample;
        if (sound->getSource ().isFile ())
        {
            sample = sound->getSource ().getFile ();
        }
        else
        {
            // A sound that isn't a file itself is traced through the state: the sounds child whose
            // slot equals the pad may name a local origin.
            const auto node =
                processor.getStateTree ().getChildWithName (Keys::sounds).getChildWithProperty (Keys::slot, pad);
            const juce::URL origin (node[Keys::origin].toString ());
            if (origin.isLocalFile ())
                sample = origin.getLocalFile ();
        }
        // One pad without an existing file is enough to rule out references for the whole kit.
        if (sample == juce::File () || !sample.existsAsFile ())
            return false;
    }
    return true;
}

void ExportKitDialog::resized ()
{
    // At 350 x 195 the inner area is 330 x 175. The four rows and their gaps take 128 of its
    // height, which leaves 47 for the 24-pixel buttons at the bottom.
    auto area = getLocalBounds ().reduced (10);
    const auto row = [&area] (int h)
    {
        auto r = area.removeFromTop (h);
        area.removeFromTop (5);
        return r;
    };
    for (auto [label, field] :
         {std::pair{&creatorLabel, &creatorField}, std::pair{&descriptionLabel, &descriptionField}})
    {
        auto r = row (24);
        label->setBounds (r.removeFromLeft (90));
        field->setBounds (r);
    }
    bundleOption.setBounds (row (24));
    relativeOption.setBounds (row (36));
    auto buttons = area.removeFromBottom (24);
    cancelButton.setBounds (buttons.removeFromRight (80));
    buttons.removeFromRight (10);
    exportButton.setBounds (buttons.removeFromRight (80));
}

bool ExportKitDialog::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
    {
        confirm ();
        return true;
    }
    return false;
}

void ExportKitDialog::confirm ()
{
    // Written before the signal, so a handler that saves the kit finds the new values in the
    // state. No undo manager is passed, so the edits can't be undone.
    auto meta = processor.getStateTree ().getOrCreateChildWithName (Keys::meta, nullptr);
    meta.setProperty (Keys::creator, creatorField.getText (), nullptr);
    meta.setProperty (Keys::description, descriptionField.getText (), nullptr);
    if (auto* settings = processor.getSettings ())
    {
        settings->setValue (kitCreatorKey, creatorField.getText ());
        settings->saveIfNeeded ();
    }
    const bool bundle = bundleOption.getToggleState ();
    // The second option is true when samples are to be referenced. Handlers run while the dialog
    // is still open and must not delete it, since close() follows.
    exportConfirmed.emit (Kit::SaveOptions{true, !bundle});
    close (1);
}

void ExportKitDialog::close (int result)
{
    // Ends with 1 after an export and 0 after cancelling; outside a DialogWindow it does nothing.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow> ())
        window->exitModalState (result);
}

} // namespace korvel
