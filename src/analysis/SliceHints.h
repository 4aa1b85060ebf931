#pragma once

#include "common/Object.h"
#include "common/Signal.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>
#include <vector>

namespace korvel
{

class OnsetExtractor;
class SampledSound;

/** The detected drum hits of a sound, for snapping trims and slicing. Hints made for a
    sound extract them once in the background; a snapshot holds hits found earlier and
    never extracts. Message thread only. */
class SliceHints : public Object
{
public:
    /** [start, end) in sample frames. */
    using Region = std::pair<int, int>;

    /** positions() and regions() mode for a sound that plays reversed. */
    static constexpr int reversedMode = 1;

    /** Emitted when the extraction's result has arrived. */
    Signal<> hintsChanged;

    SliceHints (juce::ThreadPool& pool, std::shared_ptr<SampledSound> sound);
    /** A snapshot of hits already found in a sample of `length` frames. */
    SliceHints (std::vector<int> positions, int length);
    ~SliceHints() override;

    juce::String getClassName() const override { return "SliceHints"; }

    /** Starts the extraction, once, when the sound has loaded; later calls do nothing.
        With `wait`, a result that arrives within 80 ms is delivered before returning. */
    void extract (bool wait);

    bool hasStarted() const noexcept { return started; }
    bool isExtracting() const noexcept { return extractor != nullptr; }
    int getLength() const noexcept { return length; }

    /** The hits as stored, or with `mode` 1 as they fall when the sound plays reversed:
        each p becomes length - p, in reversed order, starting with 0 and without the last. */
    std::vector<int> positions (int mode) const;

    /** From each position to the next (the last to the end of the sample). */
    std::vector<Region> regions (int mode) const;

private:
    void deliver();

    juce::ThreadPool* pool = nullptr;
    std::shared_ptr<SampledSound> sound;
    int length = 0;
    bool started = false;
    std::vector<int> onsetPositions;
    std::unique_ptr<OnsetExtractor> extractor;

    JUCE_DECLARE_NON_COPYABLE (SliceHints)
};

} // namespace korvel
