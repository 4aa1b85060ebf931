#pragma once

#include "common/Signal.h"
#include "engine/MessageChannel.h"
#include "engine/MidiLearnReceiver.h"

namespace korvel
{

class AudioProcessor;
class AssignmentConsumer;

/** Carries MIDI learn events from the audio thread to the message thread, where they become
    assignments of the current learnable control. Owned by the editor; the event mapper holds
    it too while learning runs. */
class AssignmentDispatcher : public Object, public MidiLearnReceiver
{
public:
    using Event = MidiLearnReceiver::Event;
    static constexpr int channelCapacity = 1024;

    explicit AssignmentDispatcher (AudioProcessor&);
    ~AssignmentDispatcher() override;

    juce::String getClassName() const override { return "AssignmentDispatcher"; }

    /** Audio thread: hands the event to the message thread; a full channel drops it. */
    void postEvent (const Event&) noexcept override;

    /** Message thread: makes the event the current control's entry in its mapping list,
        taking the note or controller away from the entry that had it. */
    void handleEvent (Event);

    AudioProcessor& getProcessor() const noexcept { return processor; }
    bool isLearning() const noexcept { return learning; }
    void setLearning (bool shouldLearn) noexcept { learning = shouldLearn; }
    AssignmentConsumer* getCurrentConsumer() const noexcept { return currentConsumer; }
    void setCurrentConsumer (AssignmentConsumer* consumer) noexcept { currentConsumer = consumer; }

    const MessageChannelBase& getChannel() const noexcept { return channel; }
    /** Events posted and not yet handled. */
    int getNumPendingEvents() const noexcept { return channel.getNumPending(); }

    Signal<> assignmentsChanged;

private:
    AudioProcessor& processor;
    MessageChannel<AssignmentDispatcher, channelCapacity, Event> channel{this};
    bool learning = false;
    AssignmentConsumer* currentConsumer = nullptr;
};

} // namespace korvel
