/*
 * Turns notes and pad triggers into playing voices, and keeps the pads' sounds in step with a
 * value tree. Tree changes arrive through signals and alter the slots under soundsLock;
 * publishSlots then hands a copy of the slots to the rendering side, which reads it without the
 * lock. In the other direction, stops and triggers are posted to channels that render drains at
 * the start of a block, while notices for listeners and deletions go through channels registered
 * with the UI consumer. Work that can wait, such as pad moves, is gathered into one async update.
 */
#include "engine/VoiceDispatcher.h"
#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"

#include <algorithm>
#include <set>

namespace korvel
{

namespace
{
// The low nibble of the status byte is the channel, so 0x95 & 0xF0 gives 0x90 and notes on all
// channels pass. A note-on with velocity 0 is a note-off by MIDI convention and is refused.
bool isNoteOn (const juce::MidiMessageMetadata& event) noexcept
{
    return event.numBytes >= 3 && (event.data[0] & 0xF0) == 0x90 && event.data[2] > 0;
}
} // namespace

VoiceDispatcher::VoiceDispatcher (AudioProcessor& owner)
    : processor (owner)
    , sourceRenderer (owner.getAnalysisPool(), [this] (int pad) { return soundAt (pad); })
{
    for (int i = 0; i < numVoices; ++i)
        voices.push_back (std::make_shared<SampledVoice> (numChannels, &processor.getMuteState()));

    // These three channels are drained by the UI consumer. The trigger and stop channels are not
    // registered here because render drains them itself.
    processor.getUIConsumer().add (&padNoticeChannel);
    processor.getUIConsumer().add (&deletionChannel);
    processor.getUIConsumer().add (&offThreadDeletionChannel);

    soundsSignaler.childAdded.connect (this, &VoiceDispatcher::soundAdded);
    soundsSignaler.childRemoved.connect (this, &VoiceDispatcher::soundRemoved);
    soundsSignaler.descendantPropertyChanged.connect (this, &VoiceDispatcher::soundPropertyChanged);
    soundsSignaler.propertyChanged.connect (this, &VoiceDispatcher::soundsPropertyChanged);

    // The deleter travels inside the shared pointer, so whichever owner lets go last, the sound
    // ends in handleDeleteSound instead of a plain delete at that spot.
    soundFactory = [this] (const juce::ValueTree& node, DeferredDeleter<SampledSound, VoiceDispatcher> deleter) {
        return SoundPointer (new SampledSound (node, SampledSound::Services::of (processor, processor.getKitManager())),
                             deleter);
    };
}

VoiceDispatcher::~VoiceDispatcher()
{
    // A pending update would otherwise call handleAsyncUpdate on an object that is being
    // destroyed.
    cancelPendingUpdate();
    processor.getUIConsumer().remove (&padNoticeChannel);
    processor.getUIConsumer().remove (&deletionChannel);
    processor.getUIConsumer().remove (&offThreadDeletionChannel);

    // Voices let go first so that the sounds die here, on the message thread.
    for (auto& voice : voices)
        voice.reset();
    for (auto& slot : slots)
        slot.reset();
    preparedSounds.clear();
    // The audio side's table holds sounds too.
    soundTable.publish (nullptr);
    // With no more rendering to do it, this thread takes the null table itself. That retires the
    // previous table, and releaseRetired then drops the sounds it holds.
    soundTable.takePending();
    soundTable.releaseRetired();
    // The releases above may have queued deletions, and the consumer no longer drains these
    // channels. They are emptied by hand, after the last reference is dropped and while
    // builtSounds, which handleDeleteSound edits, still exists.
    deletionChannel.process();
    offThreadDeletionChannel.process();
}

//==============================================================================
void VoiceDispatcher::setSoundsNode (const juce::ValueTree& soundsNode)
{
    sounds = soundsNode;
    soundsSignaler.setTree (sounds);
    multiOut = (bool) sounds.getProperty (Keys::multiOut, false);
    // Recorded moves name slots of the previous tree and would shuffle the pads of the new one.
    pendingMoves.clear();
    rebuildAll();
}

// Empties the slots and publishes that state before building anything, so rendering sees no pads
// until placeSound has filled them again one at a time.
void VoiceDispatcher::rebuildAll()
{
    std::array<SoundPointer, numPads> released;
    stopAllVoices();
    {
        const juce::ScopedLock sl (soundsLock);
        std::swap (released, slots);
    }
    publishSlots();
    // Dropped here, after the lock is released, so that letting go of sounds never happens while
    // another thread waits for soundsLock.
    released = {};

    for (const auto& child : sounds)
        if (child.hasType (Keys::sound))
            placeSound (child);

    triggerAsyncUpdate();
}

VoiceDispatcher::SoundPointer VoiceDispatcher::buildSound (const juce::ValueTree& soundNode)
{
    auto sound = soundFactory (soundNode, DeferredDeleter<SampledSound, VoiceDispatcher> (
                                              { &deletionChannel, &offThreadDeletionChannel, &offThreadDeletionLock },
                                              &VoiceDispatcher::handleDeleteSound));
    // A weak reference keeps the control block alive until the sound is gone, so that the
    // audio thread dropping the last strong reference frees nothing there.
    builtSounds.push_back (sound);
    return sound;
}

// Puts a node's sound into the slot its property names, using the one from prepareSound if there
// is one. A missing or out-of-range slot returns early and leaves both the prepared sound and the
// waiters as they were.
void VoiceDispatcher::placeSound (const juce::ValueTree& soundNode)
{
    const int slot = soundNode.getProperty (Keys::slot, -1);
    if (slot < 0 || slot >= numPads)
        return;

    SoundPointer sound;
    for (auto it = preparedSounds.begin(); it != preparedSounds.end(); ++it)
        if (it->first == soundNode)
        {
            // Moving the pointer out and erasing the entry leaves the slot as the owner; a later
            // placement of the same node builds a new sound.
            sound = std::move (it->second);
            preparedSounds.erase (it);
            break;
        }
    if (sound == nullptr)
        sound = buildSound (soundNode);
    {
        const juce::ScopedLock sl (soundsLock);
        // After the swap the local pointer holds whatever was in the slot before, possibly null.
        std::swap (slots[(size_t) slot], sound);
    }
    publishSlots();
    sound.reset(); // the replaced sound, outside the lock

    // A copy of its own keeps the sound alive through the callbacks, even if one of them changes
    // the slot.
    auto ready = slots[(size_t) slot];
    for (auto it = waiters.begin(); it != waiters.end();)
    {
        if (it->node == soundNode)
        {
            // A waiter is called once: its entry is erased before the callback runs.
            auto callback = std::move (it->callback);
            it = waiters.erase (it);
            callback (ready);
        }
        else
        {
            ++it;
        }
    }
    triggerAsyncUpdate();
}

// Searches by the node each sound was built from and not by the slot property, because the
// property may already hold a new value while the sound still sits in its old slot.
int VoiceDispatcher::slotHolding (const juce::ValueTree& soundNode) const
{
    for (int i = 0; i < numPads; ++i)
        if (slots[(size_t) i] != nullptr && slots[(size_t) i]->getTree() == soundNode)
            return i;
    return -1;
}

void VoiceDispatcher::soundAdded (juce::ValueTree& child)
{
    if (child.hasType (Keys::sound))
        placeSound (child);
}

void VoiceDispatcher::soundRemoved (juce::ValueTree& child, int)
{
    if (! child.hasType (Keys::sound))
        return;

    const auto slot = slotHolding (child);
    if (slot < 0)
        return;

    SoundPointer released;
    // Posted while the slot still holds the sound; after the swap below there would be nothing
    // left here to stop.
    stopSound (slots[(size_t) slot]);
    {
        const juce::ScopedLock sl (soundsLock);
        std::swap (released, slots[(size_t) slot]);
    }
    publishSlots();
    released.reset();
    triggerAsyncUpdate();
}

void VoiceDispatcher::soundPropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    // The signal covers all descendants, so properties of nodes deeper inside a sound, such as
    // group items, are filtered out here.
    if (! node.hasType (Keys::sound) || node.getParent() != sounds)
        return;

    if (property == Keys::location)
    {
        // A new location needs a newly built sound. The old one is told to stop first, since
        // voices keep playing it after it leaves the slot.
        const auto slot = slotHolding (node);
        if (slot >= 0)
            stopSound (slots[(size_t) slot]);
        placeSound (node);
    }
    else if (property == Keys::slot)
    {
        // The sound has not been moved yet, so this is the pad it comes from. Swapping pads 2 and
        // 5 changes two properties and records 2 -> 5 and 5 -> 2, which the async update then
        // carries out together as one cycle.
        const auto oldSlot = slotHolding (node);
        const int newSlot = node.getProperty (Keys::slot, -1);
        if (oldSlot >= 0 && pendingMoves.find (oldSlot) == pendingMoves.end())
            pendingMoves[oldSlot] = newSlot;
        triggerAsyncUpdate();
    }
}

void VoiceDispatcher::soundsPropertyChanged (const juce::Identifier& property)
{
    if (property == Keys::multiOut)
        multiOut = (bool) sounds.getProperty (Keys::multiOut, false);
}

//==============================================================================
void VoiceDispatcher::handleAsyncUpdate()
{
    // Moves come first and the signal last, so listeners of soundsChanged find the sounds already
    // in their new slots and the trigger values bound.
    applyPendingMoves();
    bindTriggerValues();
    forgetReleasedSounds();
    soundsChanged.emit();
}

void VoiceDispatcher::applyPendingMoves()
{
    if (pendingMoves.empty())
        return;

    // Works on a local copy, so slot changes that come in while the exchanges notify others start
    // a new set instead of altering the map being walked.
    auto moves = std::move (pendingMoves);
    pendingMoves.clear();

    // Each chain (starting at a pad nothing moves into) or cycle x0 -> x1 -> … -> xk is
    // carried out as the exchanges (x0, x1), (x0, x2), …, (x0, xk): each exchange moves
    // the contents that arrived at x0 on to their destination.
    std::set<int> targets, done;
    for (auto& [from, to] : moves)
        if (from != to)
            targets.insert (to);

    // For 0 -> 1 -> 2 this exchanges (0, 1), which puts the old 0 on pad 1 and the old 1 on pad 0,
    // then (0, 2), which puts the old 1 on pad 2. The old 2 ends on pad 0, which is also right for
    // the cycle 0 -> 1 -> 2 -> 0.
    auto carryOut = [&] (int head) {
        int next = head;
        while (true)
        {
            done.insert (next);
            auto it = moves.find (next);
            // A walk ends at a pad that has no move of its own, stays where it is or leaves the
            // valid range.
            if (it == moves.end() || it->second == next || it->second < 0 || it->second >= numPads)
                break;
            next = it->second;
            if (next == head)
                break;
            exchangePads (head, next);
            // Moves can run into a pad that was already visited, as 1 does in 0 -> 1 -> 2 -> 1.
            // Without this stop the walk would circle there for ever.
            if (done.count (next) > 0)
                break;
        }
    };

    for (auto& [from, to] : moves)
        if (from != to && targets.count (from) == 0 && done.count (from) == 0)
            carryOut (from);
    // After the chains, the moves still open form cycles, where any pad can serve as head. Run
    // earlier, this loop could start in the middle of a chain and carry its contents to the wrong
    // pads.
    for (auto& [from, to] : moves)
        if (from != to && done.count (from) == 0)
            carryOut (from);

    refileSounds();
}

// Exchanges what is stored by pad number: parameters, group references and the note map. The slots
// themselves stay as they are until refileSounds, which runs after the last exchange.
void VoiceDispatcher::exchangePads (int a, int b)
{
    stopSound (slots[(size_t) a]);
    stopSound (slots[(size_t) b]);

    auto& parameters = processor.getParameterState();
    for (auto& name : ParameterIds::mainParameterNames())
    {
        auto* pa = parameters.getParameter (parameterId (a, name));
        auto* pb = parameters.getParameter (parameterId (b, name));
        if (pa == nullptr || pb == nullptr)
            continue;
        // Both values are read before either is written; otherwise the second write would copy
        // back the value just set.
        const auto va = pa->getValue(), vb = pb->getValue();
        pa->setValueNotifyingHost (vb);
        pb->setValueNotifyingHost (va);
    }

    // The item is taken by value, but a ValueTree is a handle to shared data, so the tree itself
    // changes. The null undo manager keeps these edits out of any undo history.
    auto swapIndex = [a, b] (juce::ValueTree item, const juce::Identifier& key) {
        const int value = item.getProperty (key, -1);
        if (value == a)
            item.setProperty (key, b, nullptr);
        else if (value == b)
            item.setProperty (key, a, nullptr);
    };

    for (const auto& sound : sounds)
        for (auto* group : { &Keys::triggerGroup, &Keys::chokeGroup })
            for (const auto& item : sound.getChildWithName (*group))
                swapIndex (item, Keys::index);

    // If a level is missing, the lookups return an invalid tree without children and the loop does
    // nothing.
    const auto gmMap = sounds.getParent().getChildWithName (Keys::generalMidiMapping).getChildWithName (Keys::triggerMap);
    for (const auto& item : gmMap)
        swapIndex (item, Keys::slot);

    padsExchanged.emit (a, b);
}

// Files each sound under the slot its node now names. If two nodes name the same slot, the sound
// from the lower old slot keeps it; the other, like one with an out-of-range slot, drops out of
// the table.
void VoiceDispatcher::refileSounds()
{
    std::array<SoundPointer, numPads> refiled, released;
    {
        const juce::ScopedLock sl (soundsLock);
        for (auto& sound : slots)
        {
            if (sound == nullptr)
                continue;
            const int slot = sound->getTree().getProperty (Keys::slot, -1);
            if (slot >= 0 && slot < numPads && refiled[(size_t) slot] == nullptr)
                refiled[(size_t) slot] = sound;
        }
        // The old array moves to released, which lives outside the locked scope, so dropped sounds
        // are let go only when the function returns.
        std::swap (released, slots);
        std::swap (slots, refiled);
    }
    publishSlots();
}

// Must follow each change to the slots, or rendering goes on with the previous table. A table owns
// its sounds, so one that has left the slots lives at least until the tables holding it are freed.
void VoiceDispatcher::publishSlots()
{
    std::shared_ptr<SoundTable> table;
    {
        const juce::ScopedLock sl (soundsLock);
        table = std::make_shared<SoundTable> (slots);
    }
    soundTable.publish (std::move (table));
}

void VoiceDispatcher::bindTriggerValues()
{
    for (int pad = 0; pad < numPads; ++pad)
    {
        const auto node = sounds.getChildWithProperty (Keys::slot, pad);
        // The value is tied to the node's property, so setting it in handleMarkTriggered writes to
        // the tree. A pad without a node gets a detached value, and a write to it reaches no tree.
        if (node.isValid())
            triggerValues[(size_t) pad].referTo (juce::ValueTree (node).getPropertyAsValue (Keys::wasTriggered, nullptr));
        else
            triggerValues[(size_t) pad].referTo (juce::Value());
    }
}

void VoiceDispatcher::forgetReleasedSounds()
{
    builtSounds.erase (std::remove_if (builtSounds.begin(), builtSounds.end(),
                                       [] (const std::weak_ptr<SampledSound>& w) { return w.expired(); }),
                       builtSounds.end());
}

//==============================================================================
void VoiceDispatcher::trigger (int pad)
{
    // Runs in the next render that drains the channel, at frame 0 of that block.
    triggerChannel.post (&VoiceDispatcher::triggerPad, 0, pad, 0.8f, SampledVoice::TriggerData());
}

// The range travels in the trigger data, which triggerPad also passes on to the pads this one
// triggers.
void VoiceDispatcher::preview (int pad, int rangeStart, int rangeEnd)
{
    SampledVoice::TriggerData data;
    data.preview = true;
    data.mode = 1;
    data.rangeStart = rangeStart;
    data.rangeEnd = rangeEnd;
    triggerChannel.post (&VoiceDispatcher::triggerPad, 0, pad, 0.8f, data);
}

// The message holds a weak reference, so a queued stop neither keeps a sound alive nor acts on one
// that has gone.
void VoiceDispatcher::stopSound (const SoundPointer& sound)
{
    if (sound != nullptr)
        stopSoundChannel.post (&VoiceDispatcher::handleStopSound, std::weak_ptr<SampledSound> (sound));
}

void VoiceDispatcher::stopAllVoices()
{
    // By index: the voices themselves belong to the audio thread.
    for (int i = 0; i < numVoices; ++i)
        stopVoiceChannel.post (&VoiceDispatcher::handleStopVoice, i);
}

// The callback waits for the next placeSound of this node; a sound already in a slot does not set
// it off.
void VoiceDispatcher::whenSoundCreated (const juce::ValueTree& soundNode, std::function<void (SoundPointer)> callback)
{
    waiters.push_back ({ soundNode, std::move (callback) });
}

// Builds a sound ahead of its placement. An earlier one prepared for the same node is dropped
// first, so a node has at most one entry.
VoiceDispatcher::SoundPointer VoiceDispatcher::prepareSound (const juce::ValueTree& soundNode)
{
    forgetPreparedSound (soundNode);
    auto sound = buildSound (soundNode);
    preparedSounds.emplace_back (soundNode, sound);
    return sound;
}

void VoiceDispatcher::forgetPreparedSound (const juce::ValueTree& soundNode)
{
    preparedSounds.erase (std::remove_if (preparedSounds.begin(), preparedSounds.end(),
                                          [&] (const auto& prepared) { return prepared.first == soundNode; }),
                          preparedSounds.end());
}

// Returns a strong reference copied under the lock, so the caller's sound stays alive when the
// slot changes afterwards.
VoiceDispatcher::SoundPointer VoiceDispatcher::soundAt (int pad) const
{
    if (pad < 0 || pad >= numPads)
        return {};
    const juce::ScopedLock sl (soundsLock);
    return slots[(size_t) pad];
}

//==============================================================================
void VoiceDispatcher::prepare (double newSampleRate, int newBlockSize)
{
    const auto* firstBus = processor.getBus (false, 0);
    const int channels = firstBus != nullptr && firstBus->getNumberOfChannels() == 1 ? 1 : 2;

    // A render starts: every pad's round robin and random sequence begin again, so that
    // the same notes render the same way each time.
    for (auto& sound : slots)
        if (sound != nullptr)
            sound->resetLayerSelection();

    // Comes after the reset above, which is needed for each new render even when the format is the
    // same.
    if (newSampleRate == sampleRate && newBlockSize == blockSize && channels == numChannels)
        return;

    // Voices are constructed for a channel count, so a change from stereo to mono or back needs
    // new ones.
    if (channels != numChannels)
    {
        std::vector<std::shared_ptr<SampledVoice>> replacement;
        for (int i = 0; i < numVoices; ++i)
            replacement.push_back (std::make_shared<SampledVoice> (channels, &processor.getMuteState()));
        // The host does not render while it prepares.
        std::swap (voices, replacement);
        numChannels = channels;
    }

    // The length of at least one frame matters to catchUp, which advances by the scratch length
    // and would never finish with zero.
    scratch.setSize (numChannels, juce::jmax (1, newBlockSize), false, true, false);
    for (auto& voice : voices)
        voice->prepare (newSampleRate, juce::jmax (1, newBlockSize));
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    sourceRenderer.setOutputFormat (newSampleRate, numChannels);
}

juce::AudioBuffer<float> VoiceDispatcher::busBuffer (juce::AudioBuffer<float>& buffer, int bus) const
{
    return processor.getBusBuffer (buffer, false, bus);
}

void VoiceDispatcher::render (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Stops are handled before triggers, so a pad stopped and triggered again between two blocks
    // starts its new voice after the stop and is not silenced by it.
    stopVoiceChannel.process();
    stopSoundChannel.process();

    if (sampleRate <= 0.0)
        return;

    // Voices are rendered lazily up to each event that changes them (a start, a steal, a
    // choke), so that every event acts at its own frame whatever the block size.
    const int numFrames = buffer.getNumSamples();
    // Set only while a block is being rendered; catchUp does nothing when it is null.
    block = &buffer;
    busesWritten = 0;
    for (auto& voice : voices)
        voice->startOffset = 0;

    // Taken once, before the triggers that read it, so all events of a block see the same set of
    // sounds.
    audioTable = takeSoundTable();
    triggerChannel.process();

    const auto notes = midi.isEmpty() ? nullptr : processor.getEventMapper().noteMap();
    for (const auto event : midi)
    {
        // Raw bytes: a message object would copy a long system-exclusive event to the heap.
        if (! isNoteOn (event))
            continue;
        const int pad = notes != nullptr ? notes->padForNote (event.data[1]) : -1;
        // Keeps a stray position inside the block: 600 in a block of 512 frames becomes 511, and
        // an empty block gives 0.
        const int position = juce::jlimit (0, juce::jmax (0, numFrames - 1), event.samplePosition);
        triggerPad (position, pad, (float) event.data[2] / 127.0f, SampledVoice::TriggerData());
        // Posted because the bound value writes to the tree, which belongs to the message thread.
        // An unmapped note posts -1, which the handler ignores.
        padNoticeChannel.post (&VoiceDispatcher::handleMarkTriggered, pad);
    }

    // Renders what is left of the block after the last event; a voice that no event touched is
    // rendered here in one go.
    for (auto& voice : voices)
        catchUp (*voice, numFrames);
    block = nullptr;
}

const VoiceDispatcher::SoundTable* VoiceDispatcher::takeSoundTable() noexcept
{
    // The replaced table goes back to the message thread to be freed there.
    if (soundTable.takePending())
        padNoticeChannel.post (&VoiceDispatcher::handleReleaseRetiredTable, 0);
    return soundTable.getCurrentObject();
}

// Blocks until the sounds these notes need have settled their loading, or their time is up. It
// takes the pending table as render does, so the two must not overlap. The limit counts per sound:
// three slow sounds at 100 ms can hold the caller for about 300 ms.
bool VoiceDispatcher::waitUntilPlayable (const juce::MidiBuffer& midi, int limitMsPerSound)
{
    const auto* table = takeSoundTable();
    const auto notes = processor.getEventMapper().noteMap();
    if (table == nullptr || notes == nullptr)
        return true;

    std::uint32_t pads = 0;
    for (const auto event : midi)
    {
        if (! isNoteOn (event))
            continue;
        const int pad = notes->padForNote (event.data[1]);
        // Adds the pads this one triggers, but not those that they would trigger in turn, just as
        // triggerPad starts only one level.
        if (pad >= 0 && pad < numPads && (*table)[(size_t) pad] != nullptr)
            pads |= (1u << pad) | (*table)[(size_t) pad]->getTriggerMask();
    }

    bool playable = true;
    for (int pad = 0; pad < numPads; ++pad)
    {
        auto* sound = (pads & (1u << pad)) != 0 ? (*table)[(size_t)pad].get() : nullptr;
        if (sound == nullptr)
            continue;
        const auto limit = juce::Time::getMillisecondCounter() + (juce::uint32)limitMsPerSound;
        while (!sound->hasSettledLoadingForPlaying())
        {
            if (juce::Time::getMillisecondCounter() > limit)
            {
                // A sound that runs out of time makes the result false, but the remaining pads
                // still get their wait.
                playable = false;
                break;
            }
            juce::Thread::sleep (1);
        }
    }
    return playable;
}

// Renders a voice from where it stopped in this block up to the given frame. With a note at 200 in
// a block of 512, a voice affected by it renders 0 to 200 now and 200 to 512 at the end of render.
void VoiceDispatcher::catchUp (SampledVoice& voice, int frame) noexcept
{
    if (block == nullptr || !voice.hasSound())
        return;

    const int numFrames = block->getNumSamples();
    const int from = juce::jlimit (0, numFrames, voice.startOffset);
    // Never below from, so a request for an earlier frame renders nothing and does not move the
    // voice back.
    const int to = juce::jlimit (from, numFrames, frame);
    voice.startOffset = to;
    if (from == to)
        return;

    // Ranges longer than prepared are rendered in prepared-size pieces: nothing grows here.
    const auto renderInto = [&] (juce::AudioBuffer<float>&& out)
    {
        // With 256 frames prepared, the range 100 to 700 is rendered as 256, 256 and 88 frames.
        // The loop also ends as soon as the voice has finished its sound.
        const int chunk = scratch.getNumSamples();
        for (int pos = from; pos < to && voice.hasSound(); pos += chunk)
            voice.render (out, scratch, pos, juce::jmin (chunk, to - pos));
    };

    if (multiOut.load())
    {
        const int slot = voice.getSound()->getSlot();
        // A pad whose own bus the host left disabled plays on the main bus.
        if (slot > 0 && slot < processor.getBusCount (false))
            if (auto own = busBuffer (*block, slot); own.getNumChannels() > 0)
            {
                busesWritten |= 1u << slot;
                return renderInto (std::move (own));
            }
    }
    busesWritten |= 1u;
    renderInto (busBuffer (*block, 0));
}

// Starts a pad's sound along with the pads it triggers, and chokes those in its choke mask. The
// masks of triggered pads are not followed, so two pads that trigger each other do not loop.
void VoiceDispatcher::triggerPad (int position, int pad, float velocity, SampledVoice::TriggerData data)
{
    if (pad < 0 || pad >= numPads || audioTable == nullptr)
        return;

    const auto& table = *audioTable;
    if (const auto& sound = table[(size_t) pad])
    {
        startVoice (sound, position, velocity, data);
        const auto triggerMask = sound->getTriggerMask();
        const auto chokeMask = sound->getChokeMask();

        for (int other = 0; other < numPads; ++other)
        {
            // A pad that chokes itself is handled in startVoice, before its new voice exists.
            if (other == pad)
                continue;
            const auto bit = (std::uint16_t) (1u << other);
            const auto& otherSound = table[(size_t) other];

            // A pad in both masks is started and not choked. Its notice goes out even if it holds
            // no sound, as does the one for the struck pad below.
            if ((triggerMask & bit) != 0)
            {
                if (otherSound != nullptr)
                    startVoice (otherSound, position, velocity, data);
                padNoticeChannel.post (&VoiceDispatcher::handlePadTriggered, other);
            }
            else if ((chokeMask & bit) != 0 && otherSound != nullptr)
            {
                chokeNewestVoiceOf (otherSound.get(), position);
            }
        }
    }

    padNoticeChannel.post (&VoiceDispatcher::handlePadTriggered, pad);
}

void VoiceDispatcher::startVoice (const SoundPointer& sound, int position, float velocity,
                                  const SampledVoice::TriggerData& data)
{
    const int ownSlot = sound->getSlot();
    // Done before the new voice starts; afterwards the new voice would be the newest and would
    // choke itself.
    if (ownSlot >= 0 && ownSlot < numPads && (sound->getChokeMask() & (1u << ownSlot)) != 0)
        chokeNewestVoiceOf (sound.get(), position);

    auto& voice = voiceToStart (sound.get(), position);
    // A stolen voice plays up to the note that takes it.
    catchUp (voice, position);
    voice.start (sound, velocity, data);
    // The rising serial is the sole measure of age: choking looks for the highest, stealing for
    // the lowest.
    voice.startSerial = ++startCounter;
    // The voice's first frame falls on the event, and the frames before it belong to whatever the
    // voice played earlier.
    voice.startOffset = position;
}

void VoiceDispatcher::chokeNewestVoiceOf (const SampledSound* sound, int position) noexcept
{
    // Rendered up to the choke, a voice that has ended by then is free and not the newest.
    for (auto& voice : voices)
        if (voice->getSound().get() == sound)
            catchUp (*voice, position);
    if (auto* newest = newestVoiceOf (sound))
        newest->choke();
}

SampledVoice* VoiceDispatcher::newestVoiceOf (const SampledSound* sound) const noexcept
{
    SampledVoice* newest = nullptr;
    for (auto& voice : voices)
        if (voice->getSound().get() == sound && (newest == nullptr || voice->startSerial > newest->startSerial))
            newest = voice.get();
    return newest;
}

SampledVoice* VoiceDispatcher::firstFreeVoice() const noexcept
{
    for (auto& voice : voices)
        if (! voice->hasSound())
            return voice.get();
    return nullptr;
}

// Prefers a free voice, then the oldest one playing the same sound, then the oldest of all. The
// final dereference relies on there being at least one voice.
SampledVoice& VoiceDispatcher::voiceToStart (const SampledSound* sound, int position) noexcept
{
    if (auto* free = firstFreeVoice())
        return *free;

    // Before stealing, every voice plays up to the note: one that ends before it is free,
    // as it would be had the block ended there.
    for (auto& voice : voices)
        catchUp (*voice, position);
    if (auto* free = firstFreeVoice())
        return *free;

    SampledVoice* oldestOfSound = nullptr;
    SampledVoice* oldest = nullptr;
    for (auto& voice : voices)
    {
        if (voice->getSound().get() == sound && (oldestOfSound == nullptr || voice->startSerial < oldestOfSound->startSerial))
            oldestOfSound = voice.get();
        if (oldest == nullptr || voice->startSerial < oldest->startSerial)
            oldest = voice.get();
    }
    return oldestOfSound != nullptr ? *oldestOfSound : *oldest;
}

//==============================================================================
void VoiceDispatcher::handleStopVoice (int voiceIndex)
{
    // The index was posted earlier, so it is checked against the voices present now; a voice
    // without a sound has nothing to choke.
    if (voiceIndex >= 0 && voiceIndex < (int) voices.size() && voices[(size_t) voiceIndex]->hasSound())
        voices[(size_t) voiceIndex]->choke();
}

void VoiceDispatcher::handleReleaseRetiredTable (int)
{
    soundTable.releaseRetired();
}

// Chokes all voices playing the sound, unlike a choke between pads, which ends only the newest.
void VoiceDispatcher::handleStopSound (std::weak_ptr<SampledSound> weakSound)
{
    if (auto sound = weakSound.lock())
    {
        for (auto& voice : voices)
            if (voice->getSound() == sound)
                voice->choke();
    }
}

void VoiceDispatcher::handleMarkTriggered (int pad)
{
    if (pad >= 0 && pad < numPads)
        triggerValues[(size_t) pad] = true;
}

void VoiceDispatcher::handlePadTriggered (int pad)
{
    padTriggered.emit (pad);
}

void VoiceDispatcher::handleDeleteSound (SampledSound* sound)
{
    delete sound;
    // By the time the deleter runs no strong reference is left, so the weak one has expired and
    // its entry can go at once.
    forgetReleasedSounds();
}

} // namespace korvel
