#pragma once

#include "common/Object.h"
#include "common/Signal.h"
#include "engine/MessageChannelConsumer.h"
#include "engine/PublishedSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace korvel
{

/** The effective mute of every pad, from the pads' `mute` and `solo` parameters: while
    any pad is soloed, exactly the soloed pads sound; otherwise the muted ones are silent.
    The table reaches the audio thread through a published slot. */
class MuteState : public juce::AudioProcessorValueTreeState::Listener, public Object
{
public:
    static constexpr int numPads = 16;
    using Table = std::array<std::uint8_t, numPads>;

    /** Emitted by toggleSolo with whether any pad is soloed afterwards. */
    Signal<bool> soloChanged;

    /** Changes that arrive off the message thread are published from `consumer`'s thread
        at its next drain, since publishing allocates. */
    MuteState (juce::AudioProcessorValueTreeState& parameters, MessageChannelConsumer& consumer);
    ~MuteState() override;

    juce::String getClassName() const override { return "MuteState"; }

    /** Message thread, once per pad: listens to the pad's `mute` and `solo` parameters
        and reads their raw values from then on. */
    void listenToPad (int pad);

    /** Any thread: the pad's mute in the table the audio thread took over last; false
        before the first takeover and for pads outside 0…15. */
    bool isMuted (int pad) const noexcept;

    /** Whether some pad's solo is on now. */
    bool anySolo() const noexcept;

    /** Message thread: switches the pad's `mute` inside a change gesture. */
    void toggleMute (int pad);

    /** Message thread: switches the pad's `solo`; unless `keepOthers`, every other soloed
        pad is unsoloed. Then emits soloChanged. */
    void toggleSolo (int pad, bool keepOthers);

    /** Audio thread, once per block: takes over the newest table. */
    bool takePending() noexcept;

    /** Message thread: the newest table, taken over or not. */
    std::shared_ptr<Table> latestTable() const noexcept { return tables.newest(); }

    void parameterChanged (const juce::String& parameterID, float newValue) override;

private:
    /** Publishes, on the consumer's thread, a table that changed on another thread. */
    class DeferredUpdate : public MessageChannelBase
    {
    public:
        explicit DeferredUpdate (MuteState& ownerToUpdate) : owner (ownerToUpdate) {}
        void process() override;
        std::atomic<bool> requested { false };

    private:
        MuteState& owner;
    };

    static bool isOn (const std::atomic<float>* value) noexcept;
    Table computeTable() const noexcept;
    void publishTable();
    void setSwitch (const juce::Identifier& name, int pad, bool on);

    juce::AudioProcessorValueTreeState& parameters;
    MessageChannelConsumer& consumer;
    std::array<std::atomic<float>*, numPads> muteValues {};
    std::array<std::atomic<float>*, numPads> soloValues {};
    std::array<bool, numPads> listening {};
    PublishedSlot<Table> tables;
    std::atomic<std::uint32_t> mutedMask { 0 };
    DeferredUpdate deferredUpdate { *this };

    JUCE_DECLARE_NON_COPYABLE (MuteState)
};

} // namespace korvel
