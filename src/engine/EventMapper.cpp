/*
 * Turns a saved MIDI mapping into lookup maps for the audio thread and carries controller moves in
 * both directions. On a tree change, rebuild() makes new maps and publishes them; processMidi()
 * takes them up at the start of a block, then either feeds a learn target or applies controllers.
 * Applied controllers are written at once and posted through channels, whose handlers notify the
 * host and listeners. The opposite path starts in parameterChanged(), which queues controller
 * messages in a FIFO that collectOutgoing() empties into a block's MIDI.
 */
#include "engine/EventMapper.h"
#include "kit/Keys.h"

#include <cmath>
#include <thread>

namespace korvel
{

// The map holders start with empty maps, so a lookup made before setTrees() has been called finds
// no entry rather than no map.
EventMapper::EventMapper (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameterState,
                          MessageChannelConsumer& channelConsumer)
    : parameters (parameterState)
    , consumer (channelConsumer)
    , controllersEnabled (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    , noteMaps (std::make_shared<NoteMap>())
    , parameterMaps (std::make_shared<ParameterMap>())
    , padSelectMaps (std::make_shared<PadSelectMap>())
{
    // Only the standalone application applies controllers, so only there are these posted.
    if (controllersEnabled)
    {
        consumer.add (&parameterChannel);
        consumer.add (&padChannel);
    }

    mappingSignaler.changed.connect (this, &EventMapper::rebuild);
}

EventMapper::~EventMapper()
{
    if (controllersEnabled)
    {
        consumer.remove (&parameterChannel);
        consumer.remove (&padChannel);
    }
    // The parameter state keeps a raw pointer to this object for every listened id, so the
    // registrations have to go before the object does.
    stopListening();
    setLearnTarget (nullptr);
}

void EventMapper::setTrees (const juce::ValueTree& mappingNode, const juce::ValueTree& generalMidiMappingNode)
{
    mapping = mappingNode;
    generalMidiMapping = generalMidiMappingNode;
    mappingSignaler.setTree (mapping);
    // Called directly, so that the new tree's contents count without waiting for a later edit to
    // it.
    rebuild();
}

void EventMapper::rebuild()
{
    const auto triggerMap = mapping.getChildWithName (Keys::triggerMap);
    noteMaps.publish (std::make_shared<NoteMap> (NoteMap::fromTriggerMap (triggerMap)));

    auto parameterMap = buildParameterMap();
    // Must come before the publish below: the move there leaves parameterMap empty.
    listenToMappedParameters (*parameterMap);
    parameterMaps.publish (std::move (parameterMap));

    padSelectMaps.publish (buildPadSelectMap());
    rebuilt.emit();
}

std::shared_ptr<ParameterMap> EventMapper::buildParameterMap() const
{
    auto map = std::make_shared<ParameterMap>();
    // A mapping without this child gives an empty map, not a null one.
    for (const auto& item : mapping.getChildWithName (Keys::parameterMap))
    {
        // A missing channel reads as 0 and a missing controller as -1; isValidController() then
        // decides whether the pair is kept.
        const int channel = item.getProperty (Keys::channel, 0);
        const int controller = item.getProperty (Keys::midiCC, -1);
        // The lookups by string happen here, so the audio thread finds the parameter and its raw
        // value ready in the mapping. An unknown id gives null and the item is skipped.
        auto* parameter = parameters.getParameter (item.getProperty (Keys::id).toString());

        if (item.hasType (Keys::item) && parameter != nullptr
            && ParameterMap::isValidController (channel, controller))
            map->set (ParameterMap::keyFor (channel, controller),
                      std::make_shared<ParameterMapping> (*parameter, parameters.getRawParameterValue (parameter->paramID)));
    }
    return map;
}

std::shared_ptr<EventMapper::PadSelectMap> EventMapper::buildPadSelectMap() const
{
    auto map = std::make_shared<PadSelectMap>();
    for (const auto& item : mapping.getChildWithName (Keys::padSelectMap))
    {
        const int channel = item.getProperty (Keys::channel, 0);
        const int controller = item.getProperty (Keys::midiCC, -1);

        // An item without a slot is stored as -1, which applyControllers() ignores.
        if (item.hasType (Keys::item) && PadSelectMap::isValidController (channel, controller))
            map->set (PadSelectMap::keyFor (channel, controller), (int) item.getProperty (Keys::slot, -1));
    }
    return map;
}

void EventMapper::listenToMappedParameters (const ParameterMap& map)
{
    juce::StringArray ids;
    for (const auto& entry : map)
        ids.addIfNotAlreadyThere (entry.second->getParameter().paramID);

    // Works on the difference between the lists: going from {a, b} to {b, c} removes a, adds c and
    // leaves b registered throughout.
    for (const auto& id : listenedIds)
        if (! ids.contains (id))
            parameters.removeParameterListener (id, this);
    for (const auto& id : ids)
        if (! listenedIds.contains (id))
            parameters.addParameterListener (id, this);

    listenedIds = ids;
}

void EventMapper::stopListening()
{
    for (const auto& id : listenedIds)
        parameters.removeParameterListener (id, this);
    listenedIds.clear();
}

void EventMapper::setLearnTarget (std::shared_ptr<MidiLearnReceiver> target)
{
    // The pointer is swapped before the flag is read, while processMidi() raises the flag before
    // it reads the pointer. So either the audio thread sees the new pointer, or this loop sees the
    // flag and waits until the old target is no longer used.
    learnReceiver.store (target.get());
    while (learnReceiverInUse.load())
        std::this_thread::yield();

    // The audio thread no longer sees the old target; it is released here, on this thread.
    learnTarget = std::move (target);
}

void EventMapper::processMidi (juce::MidiBuffer& midi)
{
    // Taken once per block and before the learn check, so one set of maps serves the whole block
    // and maps published during learning are picked up too.
    noteMaps.takePending();
    parameterMaps.takePending();
    padSelectMaps.takePending();

    // Outside learning the block reads one pointer: a target that is not there cannot be in
    // use, so the hand-shake with setLearnTarget() is only needed when one is.
    if (learnReceiver.load (std::memory_order_acquire) == nullptr)
    {
        if (controllersEnabled)
            applyControllers (midi);
        return;
    }

    learnReceiverInUse.store (true);
    // Read again because the target may have been cleared or replaced since the check above; only
    // this second read, made with the flag up, may be dereferenced.
    if (auto* receiver = learnReceiver.load())
    {
        forwardToLearnTarget (*receiver, midi);
        learnReceiverInUse.store (false);
        midi.clear(); // nothing plays while learning
        return;
    }
    // The target went away between the two reads, so the block is handled as an ordinary one.
    learnReceiverInUse.store (false);

    if (controllersEnabled)
        applyControllers (midi);
}

namespace
{
bool isController (const juce::MidiMessageMetadata& event) noexcept
{
    // The length test comes first, so callers may read data[1] and data[2] of anything accepted
    // here. The low four bits hold the channel: 0xB2 is a controller on channel 3.
    return event.numBytes >= 3 && (event.data[0] & 0xF0) == 0xB0;
}

int channelOf (const juce::MidiMessageMetadata& event) noexcept
{
    return (event.data[0] & 0x0F) + 1;
}
} // namespace

void EventMapper::forwardToLearnTarget (MidiLearnReceiver& receiver, const juce::MidiBuffer& midi) const noexcept
{
    // Raw bytes rather than MidiMessage objects: a long system-exclusive message would be
    // copied to the heap.
    for (const auto event : midi)
    {
        const auto status = event.numBytes >= 3 ? event.data[0] & 0xF0 : 0;
        // A note-on with velocity 0 means note-off in MIDI, so releasing a key is not learned as a
        // second hit.
        if (status == 0x90 && event.data[2] > 0)
            receiver.postEvent ({ Keys::triggerMap, -1, event.data[1], -1 });
        else if (isController (event) && controllersEnabled)
            receiver.postEvent ({ Keys::parameterMap, channelOf (event), -1, event.data[1] });
    }
}

void EventMapper::applyControllers (const juce::MidiBuffer& midi)
{
    const auto parameterMap = parameterMaps.getCurrent();
    const auto padSelectMap = padSelectMaps.getCurrent();
    if (parameterMap == nullptr || padSelectMap == nullptr)
        return;

    for (const auto event : midi)
    {
        if (! isController (event))
            continue;

        // One key serves both lookups, so both map types must number channel and controller alike.
        // A parameter mapping wins over a pad mapping on the same controller.
        const auto key = ParameterMap::keyFor (channelOf (event), event.data[1]);
        const int value = event.data[2];

        if (const auto* mapping = parameterMap->find (key))
        {
            // The value is written here, for the engine at once, without the locks of the
            // host notification; the message thread tells the host and the listeners.
            auto& parameter = (*mapping)->getParameter();
            parameter.setValue ((*mapping)->valueFor (value));
            if (auto* raw = (*mapping)->getRawValue())
                raw->store (parameter.convertFrom0to1 (parameter.getValue()));
            // Only the pointer travels; the handler reads the value when it runs, so several quick
            // moves may all report the newest one.
            parameterChannel.post (&EventMapper::handleParameterControlled, &parameter);
        }
        else if (const auto* pad = padSelectMap->find (key); pad != nullptr && *pad >= 0 && value != 0)
        {
            // Value 0 was filtered out above, so a button that sends 0 on release selects its pad
            // once per press.
            padChannel.post (&EventMapper::handlePadSelected, *pad);
        }
    }
}

void EventMapper::collectOutgoing (juce::MidiBuffer& midi, const RealtimeMidiBuffers& bounds)
{
    const auto ready = juce::jmin (outgoingFifo.getNumReady(), outgoingCapacity);
    if (ready <= 0)
        return;

    int start1, size1, start2, size2;
    // The ready messages may wrap around the end of the storage, hence two ranges.
    outgoingFifo.prepareToRead (ready, start1, size1, start2, size2);

    // In order, as many as fit; the rest waits for the next block.
    MidiEventAppender appender (midi);
    int taken = 0;
    const auto add = [&] (int start, int size)
    {
        for (int i = start; i < start + size; ++i)
        {
            const auto& message = outgoing[(size_t) i];
            if (!bounds.addIfRoom (appender, message.getRawData(), message.getRawDataSize(), 0))
                return false;
            ++taken;
        }
        return true;
    };
    // The second range is tried only if the first went in whole, which keeps the order. With five
    // messages ready as 3 + 2 and room for one, taken is 1 and four stay queued.
    if (add (start1, size1))
        add (start2, size2);
    outgoingFifo.finishedRead (taken);
}

void EventMapper::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Changes from the audio thread (controllers, host automation) are not echoed.
    if (! controllersEnabled || notifyingControllerChange || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    const auto map = parameterMaps.newest();
    if (map == nullptr)
        return;

    for (const auto& [key, mapping] : *map)
    {
        auto& parameter = mapping->getParameter();
        if (parameter.paramID != parameterID)
            continue;

        const auto& range = parameter.getNormalisableRange();
        const auto normalised = range.convertTo0to1 (range.snapToLegalValue (newValue));
        // The cast drops the fraction: a normalised 0.5 gives 63.5 and is sent as 63, while 1.0
        // gives 127. The return below means a parameter mapped to several controllers answers on
        // the first one found.
        queueController (ParameterMap::channelOf (key), ParameterMap::controllerOf (key), (int) (normalised * 127.0f));
        return;
    }
}

void EventMapper::queueController (int channel, int controller, int value)
{
    int start1, size1, start2, size2;
    outgoingFifo.prepareToWrite (1, start1, size1, start2, size2);
    // With the FIFO full the message is dropped rather than waited for.
    if (size1 + size2 < 1)
        return;

    outgoing[(size_t) (size1 > 0 ? start1 : start2)] = juce::MidiMessage::controllerEvent (channel, controller & 0x7F,
                                                                                           value & 0x7F);
    // Announced after the message is stored, so the reading side never gets a slot that is still
    // being filled.
    outgoingFifo.finishedWrite (1);
}

void EventMapper::handleParameterControlled (juce::AudioProcessorParameter* parameter)
{
    // Not echoed as feedback: the controller came from outside.
    const juce::ScopedValueSetter<bool> fromController (notifyingControllerChange, true);

    // The parameter state passes a value on to its listeners and its tree only when it
    // differs from the raw value, which the audio thread has already written: move that
    // one step of float rounding away first.
    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        if (auto* raw = parameters.getRawParameterValue (ranged->paramID))
        {
            const auto written = raw->load();
            // For example, 0.5 becomes about 0.50000006, enough for the comparison to see a
            // difference.
            raw->store (std::nextafter (written, written + 1.0f));
        }
    // Sends the parameter its own value again; this also reaches parameterChanged(), where the
    // flag set above stops it from being queued for the controller.
    parameter->setValueNotifyingHost (parameter->getValue());
    parameterControlled.emit (parameter);
}

void EventMapper::handlePadSelected (int pad)
{
    padSelected.emit (pad);
}

} // namespace korvel
