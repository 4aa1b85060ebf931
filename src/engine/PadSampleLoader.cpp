#include "engine/PadSampleLoader.h"
#include "analysis/SliceToPads.h"
#include "common/Log.h"
#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "kit/EditHistory.h"
#include "kit/Keys.h"

namespace korvel
{

struct PadSampleLoader::Pending : Object
{
    juce::ValueTree node;
    SoundPointer sound;
    bool resetParameters = false;
    int index = -1;
    std::function<void (SoundPointer)> placed;
    std::shared_ptr<Group> group;
};

struct PadSampleLoader::Group
{
    juce::String editName;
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
    auto group = std::move (loader.openGroup);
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

void PadSampleLoader::finish (int pad, bool loaded)
{
    auto load = std::move (pending[(size_t)pad]);
    if (load == nullptr)
        return;
    auto group = load->group;

    if (loaded)
    {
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

void PadSampleLoader::leave (const std::shared_ptr<Group>& group)
{
    if (--group->outstanding == 0 && !group->open)
        place (*group);
}

void PadSampleLoader::place (Group& group)
{
    if (group.loaded.empty())
        return;
    auto& dispatcher = processor.getVoiceDispatcher();
    auto& history = processor.getEditHistory();
    const EditHistory::Edit edit (history, group.editName);
    auto sounds = processor.getStateTree().getOrCreateChildWithName (Keys::sounds, nullptr);
    for (auto& load : std::exchange (group.loaded, {}))
    {
        const int pad = load->node[Keys::slot];
        if (auto current = sounds.getChildWithProperty (Keys::slot, pad); current.isValid())
            sounds.removeChild (current, history.getUndoManager());
        if (load->placed)
            dispatcher.whenSoundCreated (load->node, load->placed);
        sounds.addChild (load->node, juce::jmin (load->index, sounds.getNumChildren()), history.getUndoManager());
        if (load->resetParameters)
            SliceToPads::resetPadParameters (processor.getParameterState(), pad);
    }
}

} // namespace korvel
