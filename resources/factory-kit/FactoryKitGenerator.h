#pragma once

#include "factory-kit/AnalogueDrumSynth.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <vector>

namespace korvel
{

class AudioProcessor;

/** Makes the factory kit "Vodoz 808": renders its sixteen analogue drum voices as WAV files
    and writes the kit file with them stored inside, a General MIDI mapping, choke groups and
    a short description. */
class FactoryKitGenerator
{
public:
    struct Pad
    {
        AnalogueDrumSynth::Voice voice;
        /** The pad's name and its sample's file name. */
        const char* name;
        int generalMidiNote;
        /** The pads' balance; each plays `headroomDb` lower. */
        float volumeDb;
        /** -50 (left) … 50 (right). */
        float pan;
        /** The pads whose voices this pad silences when it starts. */
        std::vector<int> chokes;
    };

    static constexpr double sampleRate = 48000.0;
    static constexpr int bitsPerSample = 24;
    static constexpr const char* creator = "Korvel";
    /** Every pad plays this much below its level in the table, so that a dense groove at
        full velocity (kick, hats, snare and a crash at once) stays below -1 dBFS. */
    static constexpr float headroomDb = 5.0f;

    /** The sixteen pads in pad order. */
    static const std::array<Pad, 16>& pads();

    static juce::File sampleFile (const juce::File& folder, int pad);

    /** Renders every voice into `folder` as a 48 kHz 24-bit mono WAV file. */
    static bool writeSamples (const juce::File& folder);

    /** Puts the kit into a processor's live state: the pads with the samples of
        `sampleFolder`, their groups and levels, the General MIDI mapping (made the active
        mapping as well) and the kit's `meta`. */
    static void buildState (AudioProcessor& processor, const juce::File& sampleFolder);

    /** Writes the kit file from the samples of `sampleFolder`, storing them inside it. */
    static bool writeKit (const juce::File& kitFile, const juce::File& sampleFolder);

    static juce::String description();
};

} // namespace korvel
