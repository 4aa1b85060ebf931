/*
 * Sends MIDI blocks through a real processor and checks what its EventMapper makes of them:
 * parameter values, pad selections, learned events, outgoing controllers and the events left in
 * the buffer. The tests edit the live mapping tree through MapperFixture, run one block on the
 * test's own thread with play() and then read the parameters back. Pad selections and controlled
 * parameters are reported later on the message thread, so a test that waits for them has to run
 * the message loop after the block. The note map and the controller table are checked first, as
 * plain values without a processor.
 */
#include "engine/EventMapper.h"
#include "kit/Keys.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <thread>

using namespace korvel;

namespace
{
using Wrapper = juce::AudioProcessor::WrapperType;

// A property that is not listed is absent from the item rather than zero, which is how the tests
// build entries without a pad or without a note.
juce::ValueTree makeItem (std::initializer_list<std::pair<juce::Identifier, juce::var>> properties)
{
    juce::ValueTree item (Keys::item);
    for (auto& [key, value] : properties)
        item.setProperty (key, value, nullptr);
    return item;
}

/** A processor whose active mapping the test edits, and a block to send MIDI through. */
struct MapperFixture
{
    // Standalone is the default because a VST3 processor has its controllers disabled, and tests
    // that drive parameters by controller need them on.
    explicit MapperFixture (Wrapper type = juce::AudioProcessor::wrapperType_Standalone)
        : processor (test::makeProcessor (type))
    {
        // The 64 samples announced here match the length of `buffer`, so play() does not pass a
        // longer block than the processor was prepared for.
        processor->prepareToPlay (48000, 64);
        midi.ensureSize (3072);
    }

    // A ValueTree is a handle to shared data, so edits made through the returned value reach the
    // processor's live state.
    juce::ValueTree mapping() { return processor->getStateTree().getChildWithName (Keys::mapping); }

    // Adds an empty child when the mapping has none of this type, so callers can append to it
    // whether or not the default mapping brought one.
    juce::ValueTree list (const juce::Identifier& type)
    {
        auto m = mapping();
        auto node = m.getChildWithName (type);
        if (! node.isValid())
        {
            node = juce::ValueTree (type);
            m.appendChild (node, nullptr);
        }
        return node;
    }

    // The entry goes into the tree unchecked, so tests can also use this to add channels,
    // controllers and ids that the mapper has to reject.
    void mapParameter (int channel, int controller, const juce::String& id)
    {
        list (Keys::parameterMap)
            .appendChild (makeItem ({ { Keys::channel, channel }, { Keys::midiCC, controller }, { Keys::id, id } }),
                          nullptr);
    }

    void mapPadSelect (int channel, int controller, int pad)
    {
        list (Keys::padSelectMap)
            .appendChild (makeItem ({ { Keys::channel, channel }, { Keys::midiCC, controller }, { Keys::slot, pad } }),
                          nullptr);
    }

    /** Runs one block holding the given events and returns what is left in the buffer. */
    juce::MidiBuffer& play (std::initializer_list<juce::MidiMessage> events)
    {
        // Events the previous block left in the buffer would otherwise be played again.
        midi.clear();
        // Each event gets its own sample position, which keeps them in list order; a list must
        // stay shorter than the 64-sample block.
        int position = 0;
        for (auto& e : events)
            midi.addEvent (e, position++);
        processor->processBlock (buffer, midi);
        // This refers to the fixture's own buffer, so the next play() overwrites what the caller
        // sees.
        return midi;
    }

    // Gives the value in the parameter's own range, such as 6.0 for a volume at its top, not the
    // normalised 0 to 1. The id must exist, because the pointer is dereferenced unchecked.
    float value (const juce::String& id) { return processor->getParameterState().getRawParameterValue (id)->load(); }
    EventMapper& mapper() { return processor->getEventMapper(); }

    std::unique_ptr<AudioProcessor> processor;
    juce::AudioBuffer<float> buffer { 32, 64 };
    juce::MidiBuffer midi;
};

// Channels count from 1 to 16, as JUCE numbers them.
juce::MidiMessage cc (int channel, int controller, int value)
{
    return juce::MidiMessage::controllerEvent (channel, controller, value);
}

/** Records what the mapper forwards while learning. */
struct RecordingReceiver : MidiLearnReceiver
{
    // Events arrive while play() runs the block on the test's thread, so the vector needs no lock.
    void postEvent (const Event& e) noexcept override { events.push_back (e); }
    std::vector<Event> events;
};
} // namespace

TEST (NoteMap, BuiltFromTriggerMapItems)
{
    // A pad holds one note, so the order of the items settles a conflict over a pad. A note shared
    // by several pads is settled by pad number instead: 50 is given to pad 7 first, yet pad 2
    // answers it.
    juce::ValueTree triggerMap (Keys::triggerMap);
    for (auto item : { makeItem ({ { Keys::midiNote, 40 }, { Keys::slot, 3 } }),
                       makeItem ({ { Keys::midiNote, 41 }, { Keys::slot, 3 } }), // later item for pad 3 wins
                       makeItem ({ { Keys::midiNote, 50 }, { Keys::slot, 7 } }),
                       makeItem ({ { Keys::midiNote, 50 }, { Keys::slot, 2 } }), // same note as pad 7
                       makeItem ({ { Keys::midiNote, 60 } }),                    // no pad
                       makeItem ({ { Keys::slot, 9 } }),                         // no note
                       makeItem ({ { Keys::midiNote, 61 }, { Keys::slot, 16 } }) })
        triggerMap.appendChild (item, nullptr);

    const auto map = NoteMap::fromTriggerMap (triggerMap);
    EXPECT_EQ (map.getNote (3), 41);
    // Note 40 lost pad 3 to note 41, so no pad answers it any more.
    EXPECT_EQ (map.padForNote (40), -1);
    EXPECT_EQ (map.padForNote (41), 3);
    EXPECT_EQ (map.padForNote (50), 2) << "the lowest pad answers a shared note";
    EXPECT_EQ (map.getNote (9), -1);
    EXPECT_EQ (map.padForNote (60), -1);
    // Slot 16 is out of range, and the item is ignored in both directions: the note finds no pad
    // and the slot has no note.
    EXPECT_EQ (map.padForNote (61), -1);
    EXPECT_EQ (map.getNote (16), -1);
    // An unmapped pad reports -1 as its note, so a bare comparison would match a lookup of -1 to
    // such a pad.
    EXPECT_EQ (map.padForNote (-1), -1) << "unmapped pads do not answer note -1";

    // An invalid tree gives an empty map rather than the default one, in which pad 0 has note 36.
    EXPECT_EQ (NoteMap::fromTriggerMap (juce::ValueTree()).padForNote (36), -1);
}

TEST (ParameterMapping, OneControllerValueReachesTheDefaultAndTheTableStaysMonotonic)
{
    for (int step = 0; step <= 1000; ++step)
    {
        const auto dv = (float) step / 1000.0f;
        const auto table = ParameterMapping::makeTable (dv);
        // The limits lie just outside 1/127 (about 0.007874) and 126/127 (about 0.992126). A
        // default of 0.008 is therefore adjusted for, while 0.007 is left between the fixed end 0
        // and the first step.
        const bool adjusted = dv > 0.007873f && dv < 0.992127f;

        EXPECT_EQ (table[0], 0.0f) << dv;
        EXPECT_EQ (table[127], 1.0f) << dv;
        if (adjusted)
        {
            // The comparison is exact, so the default has to be stored in the table unchanged, not
            // merely approximated.
            EXPECT_NE (std::find (table.begin(), table.end(), dv), table.end()) << dv;
        }
        // Strictly rising means that no two controller values give the same parameter value, even
        // next to the entry moved onto the default.
        for (size_t k = 1; k < table.size(); ++k)
            EXPECT_LT (table[k - 1], table[k]) << "default " << dv << " at " << k;

        // Away from the default the table is the plain k/127 line.
        const auto d = adjusted ? (int) std::ceil (dv * 127.0) : -10;
        // For a default of 0.5, d is 63.5 rounded up to 64, so entries 63 to 65 are exempt. With d
        // at -10 no k comes within 1 of it, and the whole table is checked.
        for (int k = 0; k < 128; ++k)
        {
            if (std::abs (k - d) > 1)
            {
                EXPECT_FLOAT_EQ (table[(size_t) k], (float) k / 127.0f) << dv << " " << k;
            }
        }
    }
}

TEST (EventMapper, ControllersDriveParametersAndHitTheDefaultsExactly)
{
    MapperFixture f;
    ASSERT_TRUE (f.mapper().areControllersEnabled());
    struct Case { const char* id; int controllerValue; float expected; };
    // The middle values come from rounding the default's position up to a whole step. On a linear
    // range from -60 to 6, 0 lies 60/66 of the way, at 115.45 of 127 steps, hence 116; a default
    // halfway lies at 63.5, hence 64.
    const Case cases[] = {
        { "4:volume", 116, 0.0f },      { "4:volume", 127, 6.0f },     { "4:volume", 0, -60.0f },
        { "4:shape", 64, 0.5f },        { "4:shape", 127, 1.0f },      { "4:tuning", 64, 0.0f },
        { "4:tuning", 0, -1200.0f },    { "4:reserved0", 64, 0.0f },   { "4:reserved1", 64, 0.5f },
        { "4:compression", 0, 0.0f },   { "4:compression", 127, 1.0f }, { "4:mute", 127, 1.0f },
        { "4:mute", 0, 0.0f },
    };
    int controller = 0;
    std::map<juce::String, int> controllers;
    // emplace refuses an id that is already present, so the three volume rows share controller 0,
    // shape gets 1, and no parameter is mapped twice.
    for (auto& c : cases)
        if (controllers.emplace (c.id, controller).second)
            f.mapParameter (5, controller++, c.id);

    for (auto& c : cases)
    {
        f.play ({ cc (5, controllers[c.id], c.controllerValue) });
        // Compared exactly, since a default that is only nearly reached would defeat the adjusted
        // table.
        EXPECT_EQ (f.value (c.id), c.expected) << c.id << " at " << c.controllerValue;
    }

    // Volume passes through the default on its way up.
    f.play ({ cc (5, controllers["4:volume"], 115) });
    EXPECT_LT (f.value ("4:volume"), 0.0f);
    f.play ({ cc (5, controllers["4:volume"], 117) });
    EXPECT_GT (f.value ("4:volume"), 0.0f);
}

TEST (EventMapper, ControllersAreMatchedByChannelAndNumber)
{
    // The key is the channel counted from zero times 128, plus the controller: 15 * 128 + 127 =
    // 2047. Controller 135 on channel 1 would get key 135, the same as channel 2 controller 7.
    EXPECT_EQ (ParameterMap::keyFor (1, 7), 7);
    EXPECT_EQ (ParameterMap::keyFor (16, 127), 2047);

    MapperFixture f;
    f.mapParameter (2, 7, "0:volume");
    // Entries that could never match, or would collide with another channel's controller.
    f.mapParameter (0, 7, "1:volume");
    f.mapParameter (17, 7, "2:volume");
    f.mapParameter (1, 135, "3:volume"); // would read as channel 2 controller 7
    f.mapParameter (1, 8, "1:pan");      // not a parameter id
    f.mapParameter (1, 9, "");
    // Of the six entries added, just the first is valid.
    EXPECT_EQ (f.mapper().latestParameterMap()->size(), 1u);

    const auto volumeBefore = f.value ("0:volume");
    // The controller number matches the mapped one but the channels do not, so the volume must
    // stay where it is.
    auto& left = f.play ({ cc (1, 7, 127), cc (3, 7, 127) });
    EXPECT_EQ (f.value ("0:volume"), volumeBefore);
    EXPECT_EQ (left.getNumEvents(), 2) << "controllers stay in the buffer";

    f.play ({ cc (2, 7, 127) });
    EXPECT_EQ (f.value ("0:volume"), 6.0f);
    // The rejected entries must not react to the controller that has just moved 0:volume; 3:volume
    // would if its key had been let through.
    for (auto id : { "3:volume", "1:volume", "2:volume" })
        EXPECT_EQ (f.value (id), 0.0f) << id;
}

TEST (EventMapper, PadSelectControllersReportPadsOnTheMessageThread)
{
    MapperFixture f;
    f.mapPadSelect (1, 20, 5);
    // A pad of -1 stands for no pad and must never be reported.
    f.mapPadSelect (1, 21, -1);
    f.mapPadSelect (1, 22, 9);
    f.mapParameter (1, 22, "2:shape"); // the parameter wins

    std::vector<int> selected;
    std::vector<juce::AudioProcessorParameter*> controlled;
    Object observer;
    f.mapper().padSelected.connect (&observer, [&] (int pad) { selected.push_back (pad); });
    f.mapper().parameterControlled.connect (&observer,
                                            [&] (juce::AudioProcessorParameter* p) { controlled.push_back (p); });

    // Controller 21 has no pad and 22 goes to its parameter, which leaves controller 20; its two
    // values, 0 and 1, together give one report of pad 5.
    f.play ({ cc (1, 20, 0), cc (1, 21, 64), cc (1, 22, 127), cc (1, 20, 1) });
    EXPECT_TRUE (selected.empty()) << "reported on the message thread, not from the audio callback";

    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! selected.empty() && ! controlled.empty(); }));
    // Runs the loop a little longer so that a surplus report would show up in the exact
    // comparisons below.
    test::runMessageLoopFor (40);
    EXPECT_EQ (selected, (std::vector<int> { 5 }));
    ASSERT_EQ (controlled.size(), 1u);
    EXPECT_EQ (controlled[0], f.processor->getParameterState().getParameter ("2:shape"));
    EXPECT_EQ (f.value ("2:shape"), 1.0f);
}

TEST (EventMapper, PluginBuildsLeaveControllersToTheHost)
{
    MapperFixture f (juce::AudioProcessor::wrapperType_VST3);
    f.mapParameter (1, 7, "0:volume");
    f.mapPadSelect (1, 8, 3);
    bool selected = false;
    Object observer;
    f.mapper().padSelected.connect (&observer, [&] (int) { selected = true; });

    EXPECT_FALSE (f.mapper().areControllersEnabled());
    f.play ({ cc (1, 7, 127), cc (1, 8, 127) });
    // A pad report would arrive through the message loop, so checking `selected` without running
    // it would prove nothing.
    test::runMessageLoopFor (40);
    EXPECT_EQ (f.value ("0:volume"), 0.0f);
    EXPECT_FALSE (selected);
}

TEST (EventMapper, LearnTargetTakesTheEventsAndNothingPlays)
{
    struct Case { Wrapper type; bool controllersLearned; };
    for (auto c : { Case { juce::AudioProcessor::wrapperType_Standalone, true },
                    Case { juce::AudioProcessor::wrapperType_VST3, false } })
    {
        MapperFixture f (c.type);
        f.mapParameter (2, 7, "0:volume");
        auto receiver = std::make_shared<RecordingReceiver>();
        f.mapper().setLearnTarget (receiver);

        // JUCE treats a note-on with velocity 0 as a note-off, so of the three note events just
        // the first can be learned.
        auto& left = f.play ({ juce::MidiMessage::noteOn (1, 38, (juce::uint8) 90),
                               juce::MidiMessage::noteOn (1, 39, (juce::uint8) 0), juce::MidiMessage::noteOff (1, 38),
                               cc (2, 7, 127) });
        // The VST3 case empties the buffer too, although its controller is not learned.
        EXPECT_TRUE (left.isEmpty()) << c.type;
        EXPECT_EQ (f.value ("0:volume"), 0.0f) << "learning does not drive parameters";

        ASSERT_EQ (receiver->events.size(), c.controllersLearned ? 2u : 1u) << c.type;
        const auto& note = receiver->events[0];
        EXPECT_EQ (note.type, Keys::triggerMap);
        EXPECT_EQ (note.note, 38);
        // Fields that do not apply to the kind of event are left at -1.
        EXPECT_EQ (note.channel, -1);
        EXPECT_EQ (note.controller, -1);
        if (c.controllersLearned)
        {
            const auto& controller = receiver->events[1];
            EXPECT_EQ (controller.type, Keys::parameterMap);
            EXPECT_EQ (controller.channel, 2);
            EXPECT_EQ (controller.controller, 7);
            EXPECT_EQ (controller.note, -1);
        }

        // Ending learning hands the events back to playing, and the mapper lets go of the target.
        f.mapper().setLearnTarget (nullptr);
        // One remaining owner, the local pointer, shows that the mapper drops its reference at
        // once, without waiting for another block.
        EXPECT_EQ (receiver.use_count(), 1);
        EXPECT_EQ (f.play ({ juce::MidiMessage::noteOn (1, 38, (juce::uint8) 90) }).getNumEvents(), 1);
        EXPECT_EQ (receiver->events.size(), c.controllersLearned ? 2u : 1u);
    }
}

TEST (EventMapper, OnScreenChangesOfMappedParametersAreSentAsControllers)
{
    // Collects the pending feedback as channel, controller and value. Collecting also uses it up,
    // so a second call is empty unless something has changed in between.
    auto feedback = [] (MapperFixture& f) {
        RealtimeMidiBuffers bounds (4096);
        auto& out = bounds.input();
        f.mapper().collectOutgoing (out, bounds);
        std::vector<std::array<int, 3>> messages;
        for (const auto m : out)
        {
            const auto message = m.getMessage();
            EXPECT_EQ (m.samplePosition, 0);
            messages.push_back ({ message.getChannel(), message.getControllerNumber(), message.getControllerValue() });
        }
        return messages;
    };
    using Messages = std::vector<std::array<int, 3>>;

    MapperFixture f;
    f.mapParameter (3, 74, "1:volume");
    f.mapParameter (1, 10, "1:tuning");
    f.mapParameter (2, 5, "1:tuning"); // key order puts channel 1 controller 10 first

    auto& state = f.processor->getParameterState();
    state.getParameter ("1:volume")->setValueNotifyingHost (0.5f);
    state.getParameter ("1:tuning")->setValueNotifyingHost (1.0f);
    state.getParameter ("1:shape")->setValueNotifyingHost (0.2f); // not mapped
    // Volume at 0.5 falls between 63/127 and 64/127 and is sent as 63. Tuning has two controllers
    // but is sent to one, the lower key: 10 for channel 1 controller 10, against 128 + 5 = 133.
    EXPECT_EQ (feedback (f), (Messages { { 3, 74, 63 }, { 1, 10, 127 } }));
    EXPECT_TRUE (feedback (f).empty());

    // A change made on another thread, as a controller on the audio thread makes, is not echoed.
    std::thread other ([&] { state.getParameter ("1:volume")->setValueNotifyingHost (0.25f); });
    other.join();
    EXPECT_TRUE (feedback (f).empty());

    // The standalone processor sends feedback after the unfiltered input.
    state.getParameter ("1:volume")->setValueNotifyingHost (1.0f);
    auto& out = f.play ({ cc (9, 1, 1) });
    // One event is the controller just played, the other the feedback for the volume change; the
    // block has collected it, so nothing is left afterwards.
    EXPECT_EQ (out.getNumEvents(), 2);
    EXPECT_TRUE (feedback (f).empty());

    MapperFixture plugin (juce::AudioProcessor::wrapperType_VST3);
    plugin.mapParameter (3, 74, "1:volume");
    plugin.processor->getParameterState().getParameter ("1:volume")->setValueNotifyingHost (0.5f);
    EXPECT_TRUE (feedback (plugin).empty());
}

TEST (EventMapper, MapsFollowTheMappingTree)
{
    MapperFixture f;
    auto& mapper = f.mapper();
    EXPECT_EQ (mapper.latestNoteMap()->getNote (0), 36) << "the default chromatic mapping";

    // The audio thread keeps the map it has until its next block.
    auto triggerMap = f.list (Keys::triggerMap);
    triggerMap.getChild (0).setProperty (Keys::midiNote, 70, nullptr);
    // The latest map is rebuilt as soon as the tree changes, before any block runs.
    EXPECT_EQ (mapper.latestNoteMap()->padForNote (70), 0);
    // An empty block is enough for the audio side to take over the new map.
    f.play ({});
    EXPECT_EQ (mapper.noteMap()->padForNote (70), 0);

    // A controller mapped later starts to work; one removed stops.
    f.mapParameter (1, 1, "6:shape");
    f.play ({ cc (1, 1, 0) });
    EXPECT_EQ (f.value ("6:shape"), 0.0f);
    f.list (Keys::parameterMap).removeAllChildren (nullptr);
    f.play ({ cc (1, 1, 127) });
    // Had the mapping survived, 127 would have moved the shape to the top of its range.
    EXPECT_EQ (f.value ("6:shape"), 0.0f);

    // Replacing every child, as applying a preset does.
    auto mapping = f.mapping();
    // From here on `triggerMap` refers to a detached tree, and edits through it no longer reach
    // the mapping.
    mapping.removeAllChildren (nullptr);
    juce::ValueTree whiteKeys (Keys::triggerMap);
    whiteKeys.appendChild (makeItem ({ { Keys::midiNote, 48 }, { Keys::slot, 1 } }), nullptr);
    mapping.appendChild (whiteKeys, nullptr);
    EXPECT_EQ (mapper.latestNoteMap()->padForNote (48), 1);
    EXPECT_EQ (mapper.latestNoteMap()->getNote (0), -1);

    // Under the General MIDI preset the active trigger map is a copy of the kit's one: a
    // change to the kit's assignment alone (a pad exchange) leaves the notes with their slots.
    auto generalMidi = juce::ValueTree (Keys::generalMidiMapping);
    // A tree node can have one parent, and `whiteKeys` already belongs to the active mapping, so
    // the kit needs a copy.
    generalMidi.appendChild (whiteKeys.createCopy(), nullptr);
    f.processor->getStateTree().appendChild (generalMidi, nullptr);
    mapping.setProperty (Keys::preset, "generalMidiMapping", nullptr);
    // ValueTree equality means the same underlying node, so this finds the very tree added above
    // and not just one with equal content.
    EXPECT_EQ (mapper.getGeneralMidiMapping(), generalMidi);
    generalMidi.getChild (0).getChild (0).setProperty (Keys::slot, 2, nullptr);
    EXPECT_EQ (mapper.latestNoteMap()->padForNote (48), 1);
}
