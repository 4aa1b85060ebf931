/*
 * Builds the content of the About window and switches it to the acknowledgements text on request.
 * The constructor fills the child components and sets the size, which triggers the layout. The
 * layout gives a row to the logo and to each child that is visible at that moment, so visibility
 * decides what is shown and must be settled before the layout runs. Switching therefore means
 * hiding the version rows, showing the text and laying out again.
 */
#include "editor/AboutDialog.h"
#include "editor/IconLoader.h"

#include "KorvelIcons.h"

namespace korvel
{

AboutDialog::AboutDialog (juce::PropertiesFile* settings, bool showInstallationId)
    : webLink ("korvel.audio", juce::URL ("https://korvel.audio"))
    , mailLink ("hello@korvel.audio", juce::URL ("mailto:hello@korvel.audio"))
    , acknowledgementsButton (juce::translate ("Acknowledgements..."))
{
    IconLoader::Handle icons;
    logo.setImage (icons->getImage ("Logo.png"), juce::RectanglePlacement::centred);
    addAndMakeVisible (logo);

    versionLabel.setText (versionText (), juce::dontSendNotification);
    versionLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (versionLabel);

    for (auto* link : {&webLink, &mailLink})
    {
        // Takes the version label's font unscaled, so that the links do not grow with the height
        // of their rows.
        link->setFont (versionLabel.getFont (), false, juce::Justification::centred);
        addAndMakeVisible (*link);
    }

    wrapperLabel.setText ("Plugin Type: " + wrapperName (juce::PluginHostType::getPluginLoadedAs ()),
                          juce::dontSendNotification);
    wrapperLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (wrapperLabel);

    acknowledgementsButton.clickedSignal.connect (this, &AboutDialog::showAcknowledgements);
    addAndMakeVisible (acknowledgementsButton);

    // The field exists only when asked for; otherwise the pointer stays null, and the layout and
    // the switch to the acknowledgements both test for that.
    if (showInstallationId)
    {
        installationId = std::make_unique<juce::TextEditor> ();
        // A read-only editor still lets the user select and copy the id, which a plain label does
        // not. The transparent colours below make it look like the labels around it.
        installationId->setReadOnly (true);
        installationId->setJustification (juce::Justification::centred);
        installationId->setFont (versionLabel.getFont ());
        for (auto id : {juce::TextEditor::outlineColourId, juce::TextEditor::focusedOutlineColourId,
                        juce::TextEditor::backgroundColourId})
            installationId->setColour (id, juce::Colours::transparentBlack);
        // Without settings the field stays empty but keeps its row.
        installationId->setText (settings != nullptr ? settings->getValue ("UUID") : juce::String (), false);
        addAndMakeVisible (*installationId);
    }

    acknowledgements.setMultiLine (true);
    acknowledgements.setReadOnly (true);
    // Added hidden, so the layout passes over it until the acknowledgements are asked for.
    addChildComponent (acknowledgements);

    // Comes last because changing the size calls resized(), which arranges the children added
    // above. The extra 15 pixels make room for the row of the id.
    setSize (300, showInstallationId ? 190 : 175);
}

// The space and the version macro are joined at compile time, so the macro has to be a string
// literal.
juce::String AboutDialog::versionText () { return juce::translate ("Version") + " " KORVEL_VERSION_STRING; }

juce::String AboutDialog::wrapperName (juce::AudioProcessor::WrapperType type)
{
    switch (type)
    {
    case juce::AudioProcessor::wrapperType_VST:
        return "VST";
    case juce::AudioProcessor::wrapperType_VST3:
        return "VST v3";
    case juce::AudioProcessor::wrapperType_AudioUnit:
        return "AudioUnit";
    case juce::AudioProcessor::wrapperType_AudioUnitv3:
        return "AudioUnit v3";
    case juce::AudioProcessor::wrapperType_AAX:
        return "AAX";
    case juce::AudioProcessor::wrapperType_Standalone:
        return "Standalone";
    case juce::AudioProcessor::wrapperType_LV2:
        return "LV2";
    // These two share the default's answer, as does any type a newer framework adds.
    case juce::AudioProcessor::wrapperType_Undefined:
    case juce::AudioProcessor::wrapperType_Unity:
    default:
        return "Unknown";
    }
}

juce::String AboutDialog::acknowledgementsText ()
{
    int size = 0;
    // The lookup fills in the size, which is then passed on as the text's length, so the data
    // needs no terminating zero.
    const auto* data = KorvelIcons::getNamedResource ("Acknowledgements_txt", size);
    return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String ();
}

// The logo stays visible above the text. Calling this again gives the same state.
void AboutDialog::showAcknowledgements ()
{
    for (juce::Component* child : std::initializer_list<juce::Component*>{&versionLabel, &webLink, &mailLink,
                                                                          &wrapperLabel, &acknowledgementsButton})
        child->setVisible (false);
    if (installationId != nullptr)
        installationId->setVisible (false);
    acknowledgements.setVisible (true);
    acknowledgements.setReadOnly (true);
    acknowledgements.setText (acknowledgementsText (), false);
    acknowledgementsMode = true;
    setSize (500, 300);
    // setSize() lays out only when the size really changes. If the dialog already measures 500 by
    // 300, this call is what applies the new visibility.
    resized ();
}

// Rows and items are added in pairs, so each item lands in the row made for it. The logo's row is
// fixed and the others share the rest equally: at a height of 175, a 120-pixel image takes 60 of
// the 165 pixels inside the border, and five rows get 21 each.
void AboutDialog::resized ()
{
    using Track = juce::Grid::TrackInfo;
    juce::Grid grid;
    const auto image = logo.getImage ();
    if (image.isValid ())
    {
        grid.templateRows.add (Track (juce::Grid::Px (image.getHeight () / 2)));
        grid.items.add (juce::GridItem (logo));
    }
    // The order from top to bottom. The entry for the id may be null.
    juce::Component* order[] = {&versionLabel, installationId.get (),   &webLink,         &mailLink,
                                &wrapperLabel, &acknowledgementsButton, &acknowledgements};
    for (auto* child : order)
    {
        if (child == nullptr || !child->isVisible ())
            continue;
        grid.templateRows.add (Track (juce::Grid::Fr (1)));
        auto item = juce::GridItem (*child);
        if (child == &acknowledgementsButton)
            item = item.withMargin (juce::GridItem::Margin (3, 15, 0, 15));
        grid.items.add (item);
    }
    grid.templateColumns = {Track (juce::Grid::Fr (1))};
    grid.performLayout (getLocalBounds ().reduced (5));
}

} // namespace korvel
