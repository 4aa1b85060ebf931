#pragma once

#include "common/Object.h"
#include "editor/TextButton.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace korvel
{

/** The About window's content: logo, version and build, links, the plug-in wrapper type,
    and on request the acknowledgements of the components the program is built on, with
    their licences. With `showInstallationId` it shows the installation id as well. */
class AboutDialog : public juce::Component, public Object
{
public:
    AboutDialog (juce::PropertiesFile* settings, bool showInstallationId);

    juce::String getClassName () const override { return "AboutDialog"; }

    void resized () override;

    /** Replaces the version and links by the acknowledgements text. */
    void showAcknowledgements ();
    bool isShowingAcknowledgements () const noexcept { return acknowledgementsMode; }

    /** The name of a plug-in wrapper type ("VST v3", "LV2", "Standalone" …, "Unknown"). */
    static juce::String wrapperName (juce::AudioProcessor::WrapperType);
    static juce::String versionText ();
    /** The embedded acknowledgements text; empty when missing. */
    static juce::String acknowledgementsText ();

    juce::Label& getVersionLabel () noexcept { return versionLabel; }
    juce::Label& getWrapperLabel () noexcept { return wrapperLabel; }
    juce::TextEditor* getInstallationIdField () noexcept { return installationId.get (); }
    juce::TextEditor& getAcknowledgements () noexcept { return acknowledgements; }
    TextButton& getAcknowledgementsButton () noexcept { return acknowledgementsButton; }

private:
    juce::ImageComponent logo;
    juce::Label versionLabel;
    std::unique_ptr<juce::TextEditor> installationId;
    juce::HyperlinkButton webLink, mailLink;
    juce::Label wrapperLabel;
    TextButton acknowledgementsButton;
    juce::TextEditor acknowledgements;
    bool acknowledgementsMode = false;
};

} // namespace korvel
