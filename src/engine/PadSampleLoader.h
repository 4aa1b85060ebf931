#pragma once

#include "common/Object.h"
#include "common/Signal.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace korvel
{

class AudioProcessor;
class SampledSound;

/** Puts a new sample on a pad only once it has loaded: until then the pad keeps its name,
    sample, trims and parameters, and a load that fails leaves it exactly as it was and
    says why. A newer load for the same pad replaces one still running. Message thread. */
class PadSampleLoader : public Object
{
public:
    using SoundPointer = std::shared_ptr<SampledSound>;

    /** A load failed: the pad, the sample's name and the reason in words for the user. */
    Signal<int, juce::String, juce::String> loadFailed;

    explicit PadSampleLoader (AudioProcessor& owner);
    ~PadSampleLoader() override;

    juce::String getClassName() const override { return "PadSampleLoader"; }

    /** Loads the sample of `soundNode` (a node not in the tree, its `slot` naming the pad).
        Once it has loaded, the node replaces the pad's node (at `index` among the sounds,
        or at the end when negative) and the pad's parameters go back to their defaults when
        `resetParameters` is set, as one step of the edit history named `editName`; then
        `placed` runs with the pad's new sound. */
    void load (const juce::ValueTree& soundNode, const juce::String& editName, bool resetParameters, int index = -1,
               std::function<void (SoundPointer)> placed = {});

    /** True while a load for the pad has not finished. */
    bool isLoading (int pad) const;

    /** While it lives, the loads started join one group: they change the pads together,
        as one step named `editName`, once the last of them has finished. */
    class Batch
    {
    public:
        Batch (PadSampleLoader&, const juce::String& editName);
        ~Batch();

    private:
        PadSampleLoader& loader;
        JUCE_DECLARE_NON_COPYABLE (Batch)
    };

private:
    struct Pending;
    struct Group;

    void finish (int pad, bool loaded);
    /** One load of the group ended (finished, failed or replaced). */
    void leave (const std::shared_ptr<Group>& group);
    void place (Group& group);

    AudioProcessor& processor;
    std::array<std::unique_ptr<Pending>, 16> pending;
    std::shared_ptr<Group> openGroup;
};

} // namespace korvel
