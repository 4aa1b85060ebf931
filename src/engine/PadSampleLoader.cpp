/*
 * Loads samples for pads in the background and swaps the finished nodes into the state tree, one
 * edit per group. load() parks a Pending in its pad's slot and counts it in a Group; finish()
 * takes it out, hands it to the group if it loaded, and leave() places the group when the count
 * reaches zero and no Batch holds it open. loadLayers() starts the same way but redirects the
 * signals to layerSettled(), which waits for every layer, measures loudness on the load pool if
 * asked, and passes on to finishLayers() from the message loop.
 */
#include "engine/PadSampleLoader.h"
#include "analysis/SliceToPads.h"
#include "common/Log.h"
#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "kit/EditHistory.h"
#include "kit/Keys.h"
#include "kit/LayerEdits.h"

#include <algorithm>
#include <cmath>

namespace korvel
{

// One load, owned by its pad's slot while it runs and by its group once it has succeeded. It is
// also the receiver of the sound's signals, so its address is what disconnects them.
struct PadSampleLoader::Pending : Object
{
    juce::ValueTree node;
    SoundPointer sound;
    bool resetParameters = false;
    int index = -1;
    std::function<void (SoundPointer)> placed;
    std::shared_ptr<Group> group;
    // Layer loads: the layers whose samples are new, and whether to order them.
    bool layerLoad = false;
    std::vector<int> newLayers;
    bool orderByLoudness = false;
    // Tells a layer load from a later one in the same slot; stays 0 for plain loads.
    int ticket = 0;
};

// Loads that are placed together, kept alive by the loads themselves and, during a Batch, by
// openGroup.
struct PadSampleLoader::Group
{
    juce::String editName;
    // Loads that have not left yet. Reaching zero places the group only while open is false.
    int outstanding = 0;
    bool open = false;
    std::vector<std::unique_ptr<Pending>> loaded;
};

PadSampleLoader::Batch::Batch (PadSampleLoader& owner, const juce::String& editName)
    : loader (owner)
{
    loader.openGroup = std::make_shared<Group>();
    loader.openGroup->editName = editName;
    loader.openGroup->open = true;
}

PadSampleLoader::Batch::~Batch()
{
    // Moved out first, so that loads started from here on no longer join this group.
    auto group = std::move (loader.openGroup);
    // Closed before leave(), which never places an open group. With every load finished the count
    // goes 0, 1, 0 and places them here; with one still running it goes 1, 2, 1 and that load
    // places the group when it ends.
    group->open = false;
    ++group->outstanding; // left at once: places the loads that have finished meanwhile
    loader.leave (group);
}

PadSampleLoader::PadSampleLoader (AudioProcessor& owner)
    : processor (owner)
{
}

PadSampleLoader::~PadSampleLoader()
{
    for (auto& load : pending)
        if (load != nullptr)
            processor.getVoiceDispatcher().forgetPreparedSound (load->node);
}

bool PadSampleLoader::isLoading (int pad) const { return pad >= 0 && pad < 16 && pending[(size_t)pad] != nullptr; }

void PadSampleLoader::load (const juce::ValueTree& soundNode, const juce::String& editName, bool resetParameters,
                            int index, std::function<void (SoundPointer)> placed)
{
    const int pad = soundNode.getProperty (Keys::slot, -1);
    if (pad < 0 || pad >= 16)
        return;

    auto& dispatcher = processor.getVoiceDispatcher();
    // A replaced load leaves its group just as a failed one does; otherwise the group's count
    // would never reach zero and its other loads would never be placed.
    if (auto previous = std::move (pending[(size_t)pad]); previous != nullptr)
    {
        dispatcher.forgetPreparedSound (previous->node);
        leave (previous->group);
    }

    auto load = std::make_unique<Pending>();
    load->node = soundNode;
    load->resetParameters = resetParameters;
    load->index = index;
    load->placed = std::move (placed);
    load->group = openGroup;
    // Outside a batch the load forms a group of one. Inside a batch editName is ignored and the
    // batch's own name is used.
    if (load->group == nullptr)
    {
        load->group = std::make_shared<Group>();
        load->group->editName = editName;
    }
    ++load->group->outstanding;
    load->sound = dispatcher.prepareSound (soundNode);
    load->sound->loadFinished.connect (load.get(), [this, pad] { finish (pad, true); });
    load->sound->loadFailed.connect (load.get(), [this, pad] { finish (pad, false); });
    pending[(size_t)pad] = std::move (load);
}

// Empties the slot before anything else, so a repeated signal finds null and returns, and a
// listener of loadFailed can start a new load for the pad.
void PadSampleLoader::finish (int pad, bool loaded)
{
    auto load = std::move (pending[(size_t)pad]);
    if (load == nullptr)
        return;
    auto group = load->group;

    if (loaded)
    {
        // The connected lambdas know only the pad number: a late signal from this sound would end
        // whichever newer load sits in the slot by then.
        load->sound->loadFinished.disconnect (load.get());
        load->sound->loadFailed.disconnect (load.get());
        group->loaded.push_back (std::move (load));
    }
    else
    {
        processor.getVoiceDispatcher().forgetPreparedSound (load->node);
        const auto name = load->node[Keys::name].toString();
        const auto reason = load->sound->getLoadErrorReason();
        KORVEL_LOG ("couldn't load", load->node[Keys::location].toString(), "on pad", pad, ":", reason);
        loadFailed.emit (pad, name, reason);
    }
    leave (group);
}

void PadSampleLoader::loadLayers (const juce::ValueTree& soundNode, const juce::String& editName,
                                  std::vector<int> newLayers, bool orderByLoudness)
{
    const int pad = soundNode.getProperty (Keys::slot, -1);
    if (pad < 0 || pad >= 16)
        return;
    auto sounds = processor.getStateTree().getChildWithName (Keys::sounds);
    // Keeps the pad's place among the sounds; -1, which appends, when the pad has no node yet.
    const auto index = sounds.indexOf (sounds.getChildWithProperty (Keys::slot, pad));
    // Placed alone, not with a batch of pad loads.
    const auto batch = std::exchange (openGroup, nullptr);
    load (soundNode, editName, false, index);
    openGroup = batch;

    auto& pendingLoad = *pending[(size_t)pad];
    pendingLoad.layerLoad = true;
    pendingLoad.newLayers = std::move (newLayers);
    pendingLoad.orderByLoudness = orderByLoudness;
    pendingLoad.ticket = nextTicket++;
    auto& sound = *pendingLoad.sound;
    // finish() would accept or reject the sound as a whole, whereas here each layer is judged by
    // itself.
    sound.loadFinished.disconnect (&pendingLoad);
    sound.loadFailed.disconnect (&pendingLoad);
    for (int i = 0; i < sound.getNumLayers(); ++i)
    {
        sound.getLayer (i).loadFinished.connect (&pendingLoad, [this, pad] { layerSettled (pad); });
        sound.getLayer (i).loadFailed.connect (&pendingLoad, [this, pad] { layerSettled (pad); });
    }
    // Layers may have settled before they were connected; without this call such a load could wait
    // for a signal that never comes.
    layerSettled (pad);
}

void PadSampleLoader::loadLayerSample (int pad, int layer, const juce::String& location, const juce::String& name)
{
    const auto node = processor.getStateTree().getChildWithName (Keys::sounds).getChildWithProperty (Keys::slot, pad);
    if (!node.isValid() || layer < 0 || layer >= LayerEdits::numLayers (node))
        return;
    // The edit is made on a copy, so the pad's node in the tree stays untouched until the load is
    // placed.
    auto edited = node.createCopy();
    LayerEdits::replaceLayer (edited, layer, LayerEdits::makeLayer (location, name), nullptr);
    loadLayers (edited, juce::translate ("Replace Layer"), {layer}, false);
}

// Runs for each layer's signal and goes on only when the whole sound has settled. The slot is
// looked up afresh, as it may be empty or hold a plain load.
void PadSampleLoader::layerSettled (int pad)
{
    auto* load = pending[(size_t)pad].get();
    if (load == nullptr || !load->layerLoad || !load->sound->hasSettledLoading())
        return;
    // Once: the signals may fire again when a layer's analyses finish.
    for (int i = 0; i < load->sound->getNumLayers(); ++i)
    {
        load->sound->getLayer (i).loadFinished.disconnect (load);
        load->sound->getLayer (i).loadFailed.disconnect (load);
    }
    // Finished from the message loop: the sounds that signalled must not go while they
    // are still signalling. The loudness is measured on the load queue.
    juce::WeakReference<PadSampleLoader> self (this);
    const auto finishLater = [self, pad, ticket = load->ticket] (std::vector<double> loudness)
    {
        // The weak reference is resolved only inside the message callback, because the loader may
        // be destroyed while the job or the message is waiting.
        juce::MessageManager::callAsync (
            [self, pad, ticket, loudness]
            {
                auto* loader = self.get();
                if (loader == nullptr)
                    return;
                // If ticket 5 took the slot while ticket 4 was being measured, the callback for 4
                // does nothing. A plain load's 0 never matches, as tickets start at 1.
                auto& slot = loader->pending[(size_t)pad];
                // A newer load for the pad replaced this one meanwhile.
                if (slot != nullptr && slot->ticket == ticket)
                    loader->finishLayers (std::move (slot), loudness);
            });
    };
    // An empty list tells finishLayers() to keep the layers in their present order.
    if (!load->orderByLoudness)
        return finishLater ({});

    // The job holds the sound by shared pointer, so the samples outlive a load that is replaced
    // during measuring.
    processor.getLoadPool().addJob (
        [finishLater, sound = load->sound]
        {
            std::vector<double> loudness;
            for (int i = 0; i < sound->getNumLayers(); ++i)
            {
                const auto& layer = sound->getLayer (i);
                // A layer that isn't loaded still gets an entry, so that positions in the list
                // remain layer indices.
                loudness.push_back (layer.isLoaded() ? loudnessDb (layer.getSampleBuffer(), layer.getLengthInSamples(),
                                                                   layer.getSampleRate())
                                                     : -1000.0);
            }
            finishLater (std::move (loudness));
        });
}

void PadSampleLoader::finishLayers (std::unique_ptr<Pending> load, std::vector<double> loudness)
{
    auto& dispatcher = processor.getVoiceDispatcher();
    const int pad = load->node[Keys::slot];
    auto& sound = *load->sound;
    auto group = load->group;

    std::vector<int> order;
    bool anyNewLoaded = false;
    for (int i = 0; i < sound.getNumLayers(); ++i)
    {
        const auto isNew = std::find (load->newLayers.begin(), load->newLayers.end(), i) != load->newLayers.end();
        const auto& layer = sound.getLayer (i);
        // Only new layers are dropped for failing; one the pad already had stays in the order even
        // if it has an error.
        if (isNew && layer.hasLoadError())
        {
            const auto node = i == 0 ? load->node : LayerEdits::layerNode (load->node, i);
            const auto reason = layer.getLoadErrorReason();
            KORVEL_LOG ("couldn't load the layer", node[Keys::location].toString(), "on pad", pad, ":", reason);
            loadFailed.emit (pad, node[Keys::name].toString(), reason);
            continue;
        }
        anyNewLoaded = anyNewLoaded || isNew;
        order.push_back (i);
    }

    if (!anyNewLoaded)
    {
        dispatcher.forgetPreparedSound (load->node);
        leave (group);
        return;
    }

    // Softest first: loudness -6, -20, -12 gives the order 1, 2, 0. Equal values keep their order.
    if (!loudness.empty())
        std::stable_sort (order.begin(), order.end(),
                          [&] (int a, int b) { return loudness[(size_t)a] < loudness[(size_t)b]; });
    // With three layers of which layer 1 failed, order is 0, 2 and the range is split in two. If
    // nothing was dropped or sorted, the node and its prepared sound are used as they are.
    if ((int)order.size() < sound.getNumLayers() || !loudness.empty())
    {
        // The sound was made for other layers: the pad's new sound is made from the node.
        const auto ranges = LayerEdits::evenSplit ((int)order.size());
        // Must precede the assignment below, since the sound was prepared for the old node.
        dispatcher.forgetPreparedSound (load->node);
        load->node = LayerEdits::withLayers (load->node, order, &ranges);
        for (auto layer : load->node.getChildWithName (Keys::layers))
            layer.removeProperty (Keys::newSample, nullptr);
        load->node.removeProperty (Keys::newSample, nullptr);
    }
    group->loaded.push_back (std::move (load));
    leave (group);
}

double PadSampleLoader::loudnessDb (const juce::AudioBuffer<float>& sample, int length, double sampleRate)
{
    length = juce::jmin (length, sample.getNumSamples());
    // At least one frame, or the loop would not advance. At 48000 Hz a window is 480 frames, so
    // 1000 frames are measured as 480, 480 and 40.
    const auto window = juce::jlimit (1, juce::jmax (1, length), (int)(sampleRate * 0.01));
    double loudest = 0.0;
    for (int start = 0; start < length; start += window)
    {
        const auto n = juce::jmin (window, length - start);
        double sum = 0.0;
        for (int c = 0; c < sample.getNumChannels(); ++c)
        {
            const auto* data = sample.getReadPointer (c, start);
            for (int i = 0; i < n; ++i)
                sum += (double)data[i] * data[i];
        }
        // Divided by the frames actually summed, so a short last window isn't underrated. A
        // constant 0.5 gives 0.25, about -6 dB.
        loudest = std::max (loudest, sum / (double)(n * juce::jmax (1, sample.getNumChannels())));
    }
    // Silence and empty samples have no logarithm and rank as -1000.
    return loudest > 0.0 ? 10.0 * std::log10 (loudest) : -1000.0;
}

void PadSampleLoader::leave (const std::shared_ptr<Group>& group)
{
    if (--group->outstanding == 0 && !group->open)
        place (*group);
}

void PadSampleLoader::place (Group& group)
{
    // When every load failed or was replaced, no edit is begun.
    if (group.loaded.empty())
        return;
    auto& dispatcher = processor.getVoiceDispatcher();
    auto& history = processor.getEditHistory();
    const EditHistory::Edit edit (history, group.editName);
    auto sounds = processor.getStateTree().getOrCreateChildWithName (Keys::sounds, nullptr);
    for (auto& load : std::exchange (group.loaded, {}))
    {
        const int pad = load->node[Keys::slot];
        // Removed before inserting, so the index still fits: a pad at 2 of 5 leaves 4 sounds, and
        // the new node goes in at 2 again.
        if (auto current = sounds.getChildWithProperty (Keys::slot, pad); current.isValid())
            sounds.removeChild (current, history.getUndoManager());
        if (load->placed)
            dispatcher.whenSoundCreated (load->node, load->placed);
        // The limit catches an index beyond a list that has shrunk since the load began; a
        // negative one passes through and appends.
        sounds.addChild (load->node, juce::jmin (load->index, sounds.getNumChildren()), history.getUndoManager());
        if (load->resetParameters)
            SliceToPads::resetPadParameters (processor.getParameterState(), pad);
    }
}

} // namespace korvel
