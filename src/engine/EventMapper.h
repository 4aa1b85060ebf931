#pragma once

#include "common/Object.h"
#include "common/Signal.h"
#include "engine/ControlChangeMap.h"
#include "engine/RealtimeMidiBuffers.h"
#include "engine/MessageChannel.h"
#include "engine/MessageChannelConsumer.h"
#include "engine/MidiLearnReceiver.h"
#include "engine/NoteMap.h"
#include "engine/ParameterMapping.h"
#include "engine/PublishedSlot.h"
#include "kit/ValueTreeSignaler.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace korvel
{

/** Turns the active MIDI mapping of the state tree into lookup maps the audio thread uses
    without locks: notes to pads, controllers to parameters, controllers to pad selection.
    On the audio thread it applies controllers and forwards learn events; in the standalone
    application it also echoes on-screen changes of mapped parameters as controllers. */
class EventMapper : public juce::AudioProcessorValueTreeState::Listener, public Object
{
public:
    static constexpr int outgoingCapacity = 1024;

    using PadSelectMap = ControlChangeMap<int>;

    /** Emitted on the message thread after a controller set the parameter. */
    Signal<juce::AudioProcessorParameter*> parameterControlled;
    /** Emitted on the message thread when a pad-select controller arrived. */
    Signal<int> padSelected;
    /** Message thread: every map was built again from the `mapping` node. */
    Signal<> rebuilt;

    /** Controllers are applied (and learned) only when the processor runs in the
        standalone application; elsewhere the host owns automation. */
    EventMapper (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters,
                 MessageChannelConsumer& consumer);
    ~EventMapper() override;

    juce::String getClassName() const override { return "EventMapper"; }

    /** Message thread: follows the given `mapping` node (rebuilding every map whenever it
        changes) and keeps the kit's `generalMidiMapping` node. The maps are built from
        `mapping` alone: under the General MIDI preset its trigger map is a copy of the
        kit's one, so that a pad exchange moves the kit's assignment but not the notes
        that play a slot. */
    void setTrees (const juce::ValueTree& mappingNode, const juce::ValueTree& generalMidiMappingNode);

    const juce::ValueTree& getMapping() const noexcept { return mapping; }
    const juce::ValueTree& getGeneralMidiMapping() const noexcept { return generalMidiMapping; }

    /** Audio thread, first thing in every block: takes over newly built maps; while a learn
        target is set forwards notes (and controllers) to it and clears `midi`; otherwise
        applies controllers to parameters and pad selection. Controllers stay in `midi`. */
    void processMidi (juce::MidiBuffer& midi);

    /** Audio thread, standalone only: moves the queued controller feedback into `midi` at
        position 0, as much as fits into it without growing it; the rest stays queued. */
    void collectOutgoing (juce::MidiBuffer& midi, const RealtimeMidiBuffers& bounds);

    /** Message thread. Null ends learning. The previous target is released only after the
        audio thread has let go of it. */
    void setLearnTarget (std::shared_ptr<MidiLearnReceiver> target);
    const std::shared_ptr<MidiLearnReceiver>& getLearnTarget() const noexcept { return learnTarget; }

    /** Audio thread: the note map in use. The caller drops it before the next block. */
    std::shared_ptr<NoteMap> noteMap() const noexcept { return noteMaps.getCurrent(); }

    /** Message thread: the newest maps, whether or not the audio thread has taken them. */
    std::shared_ptr<NoteMap> latestNoteMap() const noexcept { return noteMaps.newest(); }
    std::shared_ptr<ParameterMap> latestParameterMap() const noexcept { return parameterMaps.newest(); }
    std::shared_ptr<PadSelectMap> latestPadSelectMap() const noexcept { return padSelectMaps.newest(); }

    bool areControllersEnabled() const noexcept { return controllersEnabled; }

    /** Parameter state listener of every mapped parameter: a change made on the message
        thread (on screen) queues the matching controller for the MIDI output. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

private:
    void rebuild();
    std::shared_ptr<ParameterMap> buildParameterMap() const;
    std::shared_ptr<PadSelectMap> buildPadSelectMap() const;
    void listenToMappedParameters (const ParameterMap&);
    void stopListening();

    void forwardToLearnTarget (MidiLearnReceiver&, const juce::MidiBuffer&) const noexcept;
    void applyControllers (const juce::MidiBuffer&);
    void queueController (int channel, int controller, int value);

    void handleParameterControlled (juce::AudioProcessorParameter*);
    void handlePadSelected (int pad);

    juce::AudioProcessorValueTreeState& parameters;
    MessageChannelConsumer& consumer;
    const bool controllersEnabled;

    juce::ValueTree mapping, generalMidiMapping;
    ValueTreeSignaler mappingSignaler;

    PublishedSlot<NoteMap> noteMaps;
    PublishedSlot<ParameterMap> parameterMaps;
    PublishedSlot<PadSelectMap> padSelectMaps;
    juce::StringArray listenedIds;
    bool notifyingControllerChange = false;

    std::shared_ptr<MidiLearnReceiver> learnTarget;
    // The audio thread reads the target through this pointer and flags its use, so the
    // message thread can wait for it to let go before releasing a replaced target.
    std::atomic<MidiLearnReceiver*> learnReceiver { nullptr };
    std::atomic<bool> learnReceiverInUse { false };

    Channel<EventMapper, juce::AudioProcessorParameter*> parameterChannel { this };
    Channel<EventMapper, int> padChannel { this };

    juce::AbstractFifo outgoingFifo { outgoingCapacity };
    std::array<juce::MidiMessage, (size_t) outgoingCapacity> outgoing;

    JUCE_DECLARE_NON_COPYABLE (EventMapper)
};

} // namespace korvel
