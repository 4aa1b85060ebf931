#pragma once

#include "common/Object.h"
#include "common/Signal.h"

#include <juce_audio_basics/juce_audio_basics.h>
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

    /** Loads the samples `newLayers` names (layer indices) in `soundNode`, a changed copy of
        a pad's node. Once they have all loaded or failed, the node replaces the pad's node as
        one step named `editName`; a layer that fails is left out (the others split the
        velocity range evenly) and reported by loadFailed, and when none loads the pad stays
        as it was. With `orderByLoudness` every layer of the pad is put in order of its
        loudness, the softest first, and the velocity range is split evenly among them. */
    void loadLayers (const juce::ValueTree& soundNode, const juce::String& editName, std::vector<int> newLayers,
                     bool orderByLoudness);

    /** Puts the sample at `location` in place of the sample of the pad's layer `layer`
        (0: the pad's own), keeping the layer's range, gain and tuning, once it has loaded;
        one step named "Replace Layer". */
    void loadLayerSample (int pad, int layer, const juce::String& location, const juce::String& name);

    /** The loudest 10 ms of a sample: the highest mean square of its channels over a window
        of 10 ms, in dB. Used to order layers; any thread. */
    static double loudnessDb (const juce::AudioBuffer<float>& sample, int length, double sampleRate);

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
    void layerSettled (int pad);
    /** The layers have loaded or failed: drops the failed ones, orders them, places the node. */
    void finishLayers (std::unique_ptr<Pending> load, std::vector<double> loudness);
    /** One load of the group ended (finished, failed or replaced). */
    void leave (const std::shared_ptr<Group>& group);
    void place (Group& group);

    AudioProcessor& processor;
    std::array<std::unique_ptr<Pending>, 16> pending;
    std::shared_ptr<Group> openGroup;
    int nextTicket = 1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PadSampleLoader)
};

} // namespace korvel
