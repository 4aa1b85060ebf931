#pragma once

#include "common/Signal.h"
#include "kit/Kit.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

class AudioProcessor;

/** Asks for the author and description written into the kit's `meta` and for the way the
    exported kit carries its samples (stored inside, or referenced relative to the kit
    file); "Export" hands the matching save options on. */
class ExportKitDialog : public juce::Component, public Object
{
public:
    static constexpr int width = 350;
    static constexpr int height = 195;

    explicit ExportKitDialog (AudioProcessor&);
    ~ExportKitDialog () override;

    juce::String getClassName () const override { return "ExportKitDialog"; }

    Signal<Kit::SaveOptions> exportConfirmed;

    void resized () override;
    bool keyPressed (const juce::KeyPress&) override;

    /** Whether every pad's sample is a file on disk (directly or by its `origin`), so that
        the kit can refer to the samples instead of storing them. */
    static bool canReferToSamples (AudioProcessor&);

    juce::TextEditor& getCreatorField () noexcept { return creatorField; }
    juce::TextEditor& getDescriptionField () noexcept { return descriptionField; }
    juce::ToggleButton& getBundleOption () noexcept { return bundleOption; }
    juce::ToggleButton& getRelativeOption () noexcept { return relativeOption; }
    juce::TextButton& getExportButton () noexcept { return exportButton; }
    juce::TextButton& getCancelButton () noexcept { return cancelButton; }

private:
    void confirm ();
    void close (int result);

    AudioProcessor& processor;
    juce::Label creatorLabel, descriptionLabel;
    juce::TextEditor creatorField, descriptionField;
    juce::ToggleButton bundleOption, relativeOption;
    juce::TextButton exportButton, cancelButton;
};

} // namespace korvel
