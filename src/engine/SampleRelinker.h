#pragma once

#include "common/Signal.h"
#include "kit/MissingSamples.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace korvel
{

class AudioProcessor;

/** Finds the live kit's missing samples again. Tells which samples are missing once a kit
    or a state has loaded, searches a folder for them on a thread of its own (the folder
    the user chose last first, without asking), and relinks the ones found as one step of
    the edit history. Samples that are only offered (a file of the right name but other
    content) wait for the user. Message thread, except the search. */
class SampleRelinker : public Object
{
public:
    /** The settings key of the folder searched last, searched first next time. */
    static constexpr const char* folderKey = "MissingSamplesDir";

    enum class Phase
    {
        /** Nothing is missing. */
        none,
        /** Samples are missing and no search has run for them. */
        missing,
        searching,
        /** A search has ended; some samples may still be missing. */
        searched
    };

    /** A file the search offers for a sample without taking it. */
    struct Offer
    {
        MissingSamples::Sample sample;
        juce::File file;
    };

    explicit SampleRelinker (AudioProcessor&);
    ~SampleRelinker() override;

    juce::String getClassName() const override { return "SampleRelinker"; }

    /** Looks at the pads after a kit or a state has loaded: when samples are missing and a
        remembered folder exists, searches it at once. */
    void kitLoaded();
    /** Searches the folder (and its subfolders) for the missing samples and remembers it. */
    void search (const juce::File& folder);
    /** Stops a search; nothing changes. */
    void cancel();
    /** Relinks the sample of an offer to its file, as one step. */
    void acceptOffer (size_t index);

    Phase getPhase() const noexcept { return phase; }
    /** The samples missing now. */
    const std::vector<MissingSamples::Sample>& getMissing() const noexcept { return missing; }
    const std::vector<Offer>& getOffers() const noexcept { return offers; }
    /** How many samples the last search found. */
    int getFoundCount() const noexcept { return found; }
    /** 0…1, or negative while the folders are walked. */
    double getProgress() const;
    juce::File getRememberedFolder() const;

    /** Emitted when the phase, the missing samples or the offers change. */
    Signal<> changed;

private:
    class SearchThread;

    /** Follows the pads: which samples are missing now. */
    void refresh();
    std::vector<MissingSamples::Sample> readMissing();
    void start (const juce::Array<juce::File>& folders);
    void searchEnded (int generation, bool completed);
    void setPhase (Phase);

    AudioProcessor& processor;
    std::vector<MissingSamples::Sample> missing, searched;
    std::vector<Offer> offers;
    std::unique_ptr<SearchThread> thread;
    Phase phase = Phase::none;
    int found = 0;
    /** Counts the searches started, so that the end of one cancelled is not taken for
        the end of the next. */
    int generation = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampleRelinker)
    JUCE_DECLARE_NON_COPYABLE (SampleRelinker)
};

} // namespace korvel
