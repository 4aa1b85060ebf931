#pragma once

#include "editor/OverlayAlert.h"
#include "editor/ProgressBar.h"
#include "editor/TextButton.h"

#include <memory>

namespace korvel
{

class AudioProcessor;
class SampleRelinker;

/** The notice strip about missing samples: how many are missing, with "Locate..." to
    choose a folder to search; the search's progress with "Cancel"; then how many were
    found and a list of the ones still missing (and the files offered for them). Follows
    the processor's relinker. Message thread. */
class MissingSamplesNotice : public Object, private juce::Timer
{
public:
    MissingSamplesNotice (AudioProcessor&, juce::Component& target);
    ~MissingSamplesNotice() override;

    juce::String getClassName() const override { return "MissingSamplesNotice"; }

    /** Asks for a folder (through the kit flows' chooser) and searches it. */
    void locate();
    /** The list of the samples still missing, with an item per offered file. */
    std::unique_ptr<class PopupMenu> createMissingList();

    /** The strip shown now; null when none. */
    OverlayAlert* getAlert() const noexcept { return alert.get(); }
    TextButton* getLocateButton() const noexcept { return locateButton.get(); }
    TextButton* getCancelButton() const noexcept { return cancelButton.get(); }
    TextButton* getListButton() const noexcept { return listButton.get(); }
    ProgressBar* getProgressBar() const noexcept { return progressBar.get(); }

    /** "2 samples were found; 1 is still missing." and its like. */
    static juce::String resultText (int found, int stillMissing);

private:
    void relinkerChanged();
    void show (const juce::String& message, const juce::String& dismissText);
    void hide();
    std::shared_ptr<TextButton> addButton (const juce::String& text, std::function<void()> action);
    void timerCallback() override;

    AudioProcessor& processor;
    SampleRelinker& relinker;
    juce::Component::SafePointer<juce::Component> target;
    std::unique_ptr<OverlayAlert> alert;
    std::shared_ptr<TextButton> locateButton, cancelButton, listButton;
    std::shared_ptr<ProgressBar> progressBar;
    /** The samples missing when the last search began, for its result. */
    int missingAtSearch = 0;
    bool wasSearching = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MissingSamplesNotice)
};

} // namespace korvel
