#pragma once

#include "kit/KitImport.h"

#include <atomic>

namespace korvel
{

/** Makes a kit of an SFZ instrument. Each key its regions play becomes a pad, in ascending
    key order, the first sixteen of them; the key's regions become the pad's layers with
    their velocity ranges, taken in turn where they form a sequence (`seq_length` above 1,
    in `seq_position` order) or at random where `lorand`/`hirand` split them. Volume,
    tuning (`tune`, `transpose`, and the distance from `pitch_keycenter`) and trims go to
    the layers, the first layer's volume, pan and tuning to the pad; `group`/`off_by` become
    choke groups; each pad's key goes into the kit's General MIDI map. A region spanning
    several keys (a pitched instrument) plays on its `pitch_keycenter`. Whatever is not
    carried over is reported: every other opcode by name with the number of regions that
    use it, other headers, regions played on release, samples that cannot be found. */
class SfzKitReader
{
public:
    /** Reads the instrument; the import has failed (with its reason) when nothing could be
        taken from it, or when `stop` (may be null) was set during the read. */
    static KitImport read (const juce::File& sfzFile, const std::atomic<bool>* stop = nullptr);

    /** A key as SFZ writes it: a MIDI note number, or a note name such as c4 (60), c#4,
        Db4 or a-1; -1 for anything else. */
    static int parseKey (const juce::String& text);
};

} // namespace korvel
