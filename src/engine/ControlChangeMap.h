#pragma once

#include "common/Object.h"

#include <cstdint>
#include <map>

namespace korvel
{

/** Controllers, keyed by MIDI channel and controller number, mapped to what they drive.
    Built on the message thread and only read once handed to the audio thread, where
    lookups neither allocate nor lock. */
template <typename T>
class ControlChangeMap : public Object
{
public:
    using Key = std::uint16_t;
    using Entries = std::map<Key, T>;

    /** The key of controller `controller` on MIDI channel 1…16: the controller number in
        the low seven bits, the channel above. Channel 0 gives a key that no incoming
        controller has. */
    static constexpr Key keyFor (int channel, int controller) noexcept
    {
        return (Key) (controller | ((channel - 1) * 128));
    }

    /** True for channel 1…16 and controller 0…127, the only ones a key can tell apart. */
    static constexpr bool isValidController (int channel, int controller) noexcept
    {
        return channel >= 1 && channel <= 16 && controller >= 0 && controller <= 127;
    }

    static constexpr int channelOf (Key key) noexcept { return ((key >> 7) & 0xF) + 1; }
    static constexpr int controllerOf (Key key) noexcept { return key & 0x7F; }

    juce::String getClassName() const override { return "ControlChangeMap"; }

    /** Adds or replaces the entry of a key. */
    void set (Key key, T value) { entries[key] = std::move (value); }

    /** The entry of a key, or null. */
    const T* find (Key key) const noexcept
    {
        const auto it = entries.find (key);
        return it != entries.end() ? &it->second : nullptr;
    }

    bool isEmpty() const noexcept { return entries.empty(); }
    size_t size() const noexcept { return entries.size(); }

    /** Entries in key order. */
    typename Entries::const_iterator begin() const noexcept { return entries.begin(); }
    typename Entries::const_iterator end() const noexcept { return entries.end(); }

private:
    Entries entries;
};

} // namespace korvel
