/*
 * Turns the pads' mute and solo parameters into one table of silent pads and hands it to the audio
 * thread. A parameter change builds and publishes a table at once on the message thread, or sets a
 * flag that the consumer's next drain acts on. The audio thread then calls takePending, which
 * packs the newest table into a bit mask that isMuted reads. The toggles only write parameters, so
 * their effect comes back through the same listener path.
 */
#include "engine/MuteState.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"

namespace korvel
{

MuteState::MuteState (juce::AudioProcessorValueTreeState& parameterState, MessageChannelConsumer& channelConsumer)
    : parameters (parameterState), consumer (channelConsumer)
{
    // The consumer keeps this raw pointer, so it must outlive this object.
    consumer.add (&deferredUpdate);
}

MuteState::~MuteState()
{
    // Unregistering comes first so that no later drain reaches a member that is being destroyed.
    consumer.remove (&deferredUpdate);
    for (int pad = 0; pad < numPads; ++pad)
        if (listening[(size_t) pad])
        {
            parameters.removeParameterListener (parameterId (pad, Keys::mute), this);
            parameters.removeParameterListener (parameterId (pad, Keys::solo), this);
        }
}

void MuteState::listenToPad (int pad)
{
    // A repeated call does nothing, which keeps each listener registered once and matches the
    // single removal in the destructor.
    if (! juce::isPositiveAndBelow (pad, numPads) || listening[(size_t) pad])
        return;

    const auto muteId = parameterId (pad, Keys::mute);
    const auto soloId = parameterId (pad, Keys::solo);
    muteValues[(size_t) pad] = parameters.getRawParameterValue (muteId);
    soloValues[(size_t) pad] = parameters.getRawParameterValue (soloId);
    parameters.addParameterListener (muteId, this);
    parameters.addParameterListener (soloId, this);
    listening[(size_t) pad] = true;
}

bool MuteState::isOn (const std::atomic<float>* value) noexcept
{
    // The pointer is null until listenToPad has run for the pad, and such a pad counts as off.
    return value != nullptr && value->load() > 0.5f;
}

bool MuteState::anySolo() const noexcept
{
    for (auto* solo : soloValues)
        if (isOn (solo))
            return true;
    return false;
}

MuteState::Table MuteState::computeTable() const noexcept
{
    const bool soloing = anySolo();
    Table table {};
    // With only pad 2 soloed, entry 2 is 0 and the others are 1, even if pad 2 is also muted.
    for (size_t pad = 0; pad < table.size(); ++pad)
        table[pad] = soloing ? ! isOn (soloValues[pad]) : isOn (muteValues[pad]);
    return table;
}

void MuteState::publishTable()
{
    tables.publish (std::make_shared<Table> (computeTable()));
}

void MuteState::parameterChanged (const juce::String&, float)
{
    // The host may set mute or solo from its audio thread; a table is only ever built and
    // published on the message thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
        publishTable();
    else
        deferredUpdate.requested.store (true);
}

void MuteState::DeferredUpdate::process()
{
    // The flag is cleared before the table is built, so a change arriving meanwhile sets it again
    // and is picked up by the next drain. Several changes between drains cost one table.
    if (requested.exchange (false))
        owner.publishTable();
}

bool MuteState::takePending() noexcept
{
    if (! tables.takePending())
        return false;

    // Bit n stands for pad n: pads 0 and 3 muted give 1 + 8 = 9. The mask is stored in one step,
    // so readers never see a half-updated set.
    std::uint32_t mask = 0;
    if (const auto table = tables.getCurrent())
        for (size_t pad = 0; pad < table->size(); ++pad)
            if ((*table)[pad] != 0)
                mask |= 1u << pad;
    mutedMask.store (mask);
    return true;
}

bool MuteState::isMuted (int pad) const noexcept
{
    // The range check must come first, because a negative or too large shift is undefined.
    return juce::isPositiveAndBelow (pad, numPads) && (mutedMask.load() & (1u << pad)) != 0;
}

void MuteState::setSwitch (const juce::Identifier& name, int pad, bool on)
{
    if (auto* parameter = parameters.getParameter (parameterId (pad, name)))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
        parameter->endChangeGesture();
    }
}

void MuteState::toggleMute (int pad)
{
    if (juce::isPositiveAndBelow (pad, numPads))
        setSwitch (Keys::mute, pad, ! isOn (muteValues[(size_t) pad]));
}

void MuteState::toggleSolo (int pad, bool keepOthers)
{
    if (! juce::isPositiveAndBelow (pad, numPads))
        return;

    // The chosen pad flips before the others are cleared, so when it is switched on there is no
    // moment in between without a solo.
    setSwitch (Keys::solo, pad, ! isOn (soloValues[(size_t) pad]));

    if (! keepOthers)
        for (int other = 0; other < numPads; ++other)
            if (other != pad && isOn (soloValues[(size_t) other]))
                setSwitch (Keys::solo, other, false);

    soloChanged.emit (anySolo());
}

} // namespace korvel
