/*
 * Checks the factories in MappingPresets and the note names from generalMidiDrumName. The fixed
 * presets are compared pad by pad with written-out notes, and a fresh default state must hold the
 * same tree as the chromatic factory. The General MIDI preset is derived from a state tree, so its
 * test builds that tree step by step, asks for the preset in between, and finally edits the result
 * to show that it is a separate copy. The name test walks past both ends of the named range.
 */
#include "kit/MappingPresets.h"
#include "kit/DefaultState.h"
#include "kit/GeneralMidiDrumNames.h"
#include "kit/Keys.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

using namespace korvel;

TEST (MappingPresets, BuiltInPresetsMapEachPadToItsNote)
{
    struct Case
    {
        const char* id;
        // Kept as a function rather than a finished tree, because the loop calls it twice to
        // compare two separate results.
        std::function<juce::ValueTree()> create;
        // Indexed by pad, so the position in the list is the expected slot and the value is the
        // expected note.
        std::array<int, 16> notes;
    };
    const Case cases[] = {
        { "chromatic",
          MappingPresets::createChromaticMapping,
          { 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51 } },
        { "whiteKeys",
          MappingPresets::createWhiteKeysMapping,
          { 36, 38, 40, 41, 43, 45, 47, 48, 50, 52, 53, 55, 57, 59, 60, 62 } },
    };
    for (const auto& c : cases)
    {
        const auto mapping = c.create();
        // The type and child counts are asserted, not merely expected, because the lines after
        // them index into the tree and would report misleading follow-up failures on a wrong
        // shape.
        ASSERT_TRUE (mapping.hasType (Keys::mapping)) << c.id;
        EXPECT_EQ (mapping[Keys::preset].toString(), juce::String (c.id));
        ASSERT_EQ (mapping.getNumChildren(), 2) << c.id;
        EXPECT_TRUE (mapping.getChild (0).hasType (Keys::triggerMap)) << c.id;
        EXPECT_TRUE (mapping.getChild (1).hasType (Keys::parameterMap)) << c.id;
        // The parameter map has to be present even though the preset puts nothing in it.
        EXPECT_EQ (mapping.getChild (1).getNumChildren(), 0) << c.id;

        const auto triggerMap = mapping.getChild (0);
        ASSERT_EQ (triggerMap.getNumChildren(), 16) << c.id;
        for (int pad = 0; pad < 16; ++pad)
        {
            const auto item = triggerMap.getChild (pad);
            // The order of the properties is checked as well as their values, so setting slot
            // before midiNote in a factory fails here although lookups by name would still work.
            EXPECT_EQ (item.getPropertyName (0), Keys::midiNote) << c.id << " pad " << pad;
            EXPECT_EQ (item.getPropertyName (1), Keys::slot) << c.id << " pad " << pad;
            // For whiteKeys, pad 2 expects 40 and pad 3 expects 41, since E and F are a semitone
            // apart, while pad 4 jumps to 43.
            EXPECT_EQ ((int) item[Keys::midiNote], c.notes[(size_t) pad]) << c.id << " pad " << pad;
            EXPECT_EQ ((int) item[Keys::slot], pad) << c.id << " pad " << pad;
        }
        // Each call builds a new tree: applying one preset must not change the next one.
        EXPECT_NE (c.create(), mapping) << c.id;
    }
}

TEST (MappingPresets, FreshStateStartsWithTheChromaticPreset)
{
    const auto state = createDefaultState (juce::ValueTree (Keys::parameters));
    // Equivalence compares type, properties and children. The plain comparison of two ValueTrees
    // asks whether they are the same node, which two separately built trees never are.
    EXPECT_TRUE (state.getChildWithName (Keys::mapping).isEquivalentTo (MappingPresets::createChromaticMapping()));
}

TEST (MappingPresets, GeneralMidiPresetIsACopyOfTheKitAssignment)
{
    juce::ValueTree state (Keys::state);
    // A state without the mapping child still yields a preset tree with its id, but with no
    // children, so callers can tell the difference by the child count or by asking
    // hasGeneralMidiMapping first.
    EXPECT_FALSE (MappingPresets::hasGeneralMidiMapping (state));
    const auto none = MappingPresets::createGeneralMidiMapping (state);
    EXPECT_EQ (none[Keys::preset].toString(), "generalMidiMapping");
    EXPECT_EQ (none.getNumChildren(), 0);

    juce::ValueTree generalMidi (Keys::generalMidiMapping);
    state.appendChild (generalMidi, nullptr);
    EXPECT_FALSE (MappingPresets::hasGeneralMidiMapping (state)) << "no triggerMap";
    // A ValueTree variable refers to a shared node, so items appended to this variable later also
    // appear inside the state.
    juce::ValueTree triggerMap (Keys::triggerMap);
    generalMidi.appendChild (triggerMap, nullptr);
    EXPECT_FALSE (MappingPresets::hasGeneralMidiMapping (state)) << "empty triggerMap";

    triggerMap.appendChild (juce::ValueTree (Keys::item, { { Keys::midiNote, 38 }, { Keys::slot, 1 } }), nullptr);
    EXPECT_TRUE (MappingPresets::hasGeneralMidiMapping (state));

    auto mapping = MappingPresets::createGeneralMidiMapping (state);
    EXPECT_EQ (mapping[Keys::preset].toString(), "generalMidiMapping");
    ASSERT_EQ (mapping.getNumChildren(), 1);
    EXPECT_TRUE (mapping.getChild (0).isEquivalentTo (triggerMap));

    // Changes the note from 38 to 40 in the preset and then reads the state's own node, which must
    // still say 38.
    mapping.getChild (0).getChild (0).setProperty (Keys::midiNote, 40, nullptr);
    EXPECT_EQ ((int) triggerMap.getChild (0)[Keys::midiNote], 38) << "the preset must not share the kit's nodes";
}

TEST (GeneralMidiDrumName, NamesNotes35To83AndNothingElse)
{
    const char* const names[] = {
        "Acoustic Bass Drum",
        "Bass Drum 1",
        "Side Stick",
        "Acoustic Snare",
        "Hand Clap",
        "Electric Snare",
        "Low Floor Tom",
        "Closed Hi-Hat",
        "High Floor Tom",
        "Pedal Hi-Hat",
        "Low Tom",
        "Open Hi-Hat",
        "Low-Mid Tom",
        "Hi-Mid Tom",
        "Crash Cymbal 1",
        "High Tom",
        "Ride Cymbal 1",
        "Chinese Cymbal",
        "Ride Bell",
        "Tambourine",
        "Splash Cymbal",
        "Cowbell",
        "Crash Cymbal 2",
        "Vibraslap",
        "Ride Cymbal 2",
        "Hi Bongo",
        "Low Bongo",
        "Mute Hi Conga",
        "Open Hi Conga",
        "Low Conga",
        "High Timbale",
        "Low Timbale",
        "High Agogo",
        "Low Agogo",
        "Cabasa",
        "Maracas",
        "Short Whistle",
        "Long Whistle",
        "Short Guiro",
        "Long Guiro",
        "Claves",
        "Hi Wood Block",
        "Low Wood Block",
        "Mute Cuica",
        "Open Cuica",
        "Mute Triangle",
        "Open Triangle",
        "Shaker",
        "Bell",
    };
    // The table needs one name per note from 35 to 83, which is 49 entries; a missing or extra
    // line stops the build instead of shifting the names.
    static_assert (std::size (names) == 83 - 35 + 1);

    // Runs one step beyond the MIDI range of 0 to 127 at both ends, so out-of-range notes must
    // give an empty string too.
    for (int note = -1; note <= 128; ++note)
    {
        // Note 38 reads names[3], Acoustic Snare; 34 and 84 are the nearest notes without a name.
        const auto expected = (note >= 35 && note <= 83) ? juce::String (names[note - 35]) : juce::String();
        EXPECT_EQ (generalMidiDrumName (note), expected) << "note " << note;
    }
}
