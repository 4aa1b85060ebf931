#include "engine/NoteNameForHost.h"
#include "kit/Keys.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"
#include "support/RealtimeGuard.h"

#include <thread>

using namespace korvel;

TEST (AudioProcessor, PublishesSixteenStereoOutputsAndNoInputs)
{
    auto p = test::makeProcessor();
    EXPECT_EQ (p->getBusCount (true), 0);
    ASSERT_EQ (p->getBusCount (false), 16);
    for (int i = 0; i < 16; ++i)
    {
        auto* bus = p->getBus (false, i);
        EXPECT_EQ (bus->getName(), "Output #" + juce::String (i + 1));
        EXPECT_TRUE (bus->isEnabledByDefault());
        EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo());
    }
    EXPECT_EQ (p->getParameters().size(), 192);
    EXPECT_EQ (p->getName(), "Korvel");
}

TEST (AudioProcessor, BusLayoutRules)
{
    using Set = juce::AudioChannelSet;
    auto layout = [] (std::initializer_list<Set> outs) {
        juce::AudioProcessor::BusesLayout l;
        for (auto& s : outs)
            l.outputBuses.add (s);
        return l;
    };
    std::vector<Set> rest15 (15, Set::disabled());
    auto stereoThenDisabled = layout ({ Set::stereo() });
    for (auto& s : rest15)
        stereoThenDisabled.outputBuses.add (s);

    struct Case { const char* what; juce::AudioProcessor::BusesLayout l; bool plain, proTools; };
    const Case cases[] = {
        { "no outputs", layout ({}), false, false },
        { "stereo", layout ({ Set::stereo() }), true, true },
        { "mono", layout ({ Set::mono() }), false, true },
        { "stereo then mono", layout ({ Set::stereo(), Set::mono() }), false, false },
        { "stereo then 15 disabled", stereoThenDisabled, true, true },
        { "two stereo", layout ({ Set::stereo(), Set::stereo() }), true, true },
        { "5.1", layout ({ Set::create5point1() }), false, false },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (AudioProcessor::isLayoutSupported (c.l, false), c.plain) << c.what;
        EXPECT_EQ (AudioProcessor::isLayoutSupported (c.l, true), c.proTools) << c.what;
    }
}

TEST (AudioProcessor, StandaloneDropsNoteOnsOfMaskedChannelsOnly)
{
    auto p = test::makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    p->setTriggerChannelMask (0x0001);
    p->prepareToPlay (48000, 256);

    juce::AudioBuffer<float> buffer (32, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (3072);
    midi.addEvent (juce::MidiMessage::noteOn (3, 36, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOff (3, 36), 1);
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 7, 64), 2);
    midi.addEvent (juce::MidiMessage::noteOn (3, 38, (juce::uint8) 0), 3);
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90), 4);

    juce::MidiBuffer passed;
    AudioProcessor::filterTriggerChannels (midi, passed, p->getTriggerChannelMask());
    std::vector<int> positions;
    for (const auto m : passed)
        positions.push_back (m.samplePosition);
    EXPECT_EQ (positions, (std::vector<int> { 1, 2, 3, 4 }));

    // The standalone MIDI output is the unfiltered input.
    p->processBlock (buffer, midi);
    EXPECT_EQ (midi.getNumEvents(), 5);
}

TEST (AudioProcessor, ProcessBlockWritesSilenceWithoutTouchingTheHeap)
{
    for (auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone })
    {
        auto p = test::makeProcessor (type);
        p->setTriggerChannelMask (0x0001);
        p->prepareToPlay (48000, 512);
        juce::AudioBuffer<float> buffer (32, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (3072);

        for (int block = 0; block < 8; ++block)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, buffer.getNumSamples());
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1 + block % 4, 36 + block, (juce::uint8) 100), block);
            midi.addEvent (juce::MidiMessage::controllerEvent (2, 1, block), block + 1);

            test::RealtimeGuard guard;
            p->processBlock (buffer, midi);
            EXPECT_EQ (guard.getNumHeapCalls(), 0) << "wrapper " << (int) type << " block " << block;
        }
        EXPECT_EQ (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f);
    }
}

TEST (RealtimeGuard, SeesHeapUse)
{
    test::RealtimeGuard guard;
    auto* p = new int (3);
    delete p;
    EXPECT_GE (guard.getNumHeapCalls(), 2);
}

TEST (AudioProcessor, ProgramNameFollowsKitLabel)
{
    auto p = test::makeProcessor();
    EXPECT_EQ (p->getProgramName (0), "");
    p->setKitLabel ("Vodoz 808");
    EXPECT_EQ (p->getProgramName (0), "Vodoz 808");
    EXPECT_EQ (p->getNumPrograms(), 1);
}

TEST (AudioProcessor, LiveTreeHoldsTheParameterBlock)
{
    auto p = test::makeProcessor();
    auto& tree = p->getStateTree();
    EXPECT_TRUE (tree.hasType (Keys::state));
    EXPECT_TRUE (tree.getChildWithName (Keys::sounds).isValid());
    EXPECT_EQ (tree.getChildWithName (Keys::mapping)[Keys::preset].toString(), "chromatic");
    EXPECT_EQ (tree.getChildWithName (Keys::mapping).getChildWithName (Keys::triggerMap).getNumChildren(), 16);

    auto block = tree.getChildWithName (Keys::parameters);
    ASSERT_EQ (block.getNumChildren(), 192);
    p->getParameterState().getParameter ("4:volume")->setValueNotifyingHost (0.25f);
    // The parameter state writes values into its tree on the message thread.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] {
        return std::abs ((double) block.getChildWithProperty (Keys::id, "4:volume")[Keys::value] + 43.5) < 1e-3;
    }));
}

TEST (AudioProcessor, RestoredBlockIsCompletedFromCurrentValues)
{
    auto p = test::makeProcessor();
    auto* pan = p->getParameterState().getParameter ("2:reserved0");
    pan->setValueNotifyingHost (pan->convertTo0to1 (-20.0f));

    // An older state without pan and tone entries.
    juce::ValueTree block (Keys::parameters);
    for (auto id : { "2:volume", "2:shape" })
    {
        juce::ValueTree param (Keys::PARAM);
        param.setProperty (Keys::id, id, nullptr);
        param.setProperty (Keys::value, 0.25, nullptr);
        block.appendChild (param, nullptr);
    }
    auto& tree = p->getStateTree();
    tree.removeChild (tree.getChildWithName (Keys::parameters), nullptr);
    tree.appendChild (block, nullptr);

    EXPECT_EQ (block.getNumChildren(), 192);
    EXPECT_NEAR ((double) block.getChildWithProperty (Keys::id, "2:reserved0")[Keys::value], -20.0, 1e-4);
    EXPECT_NEAR ((double) block.getChildWithProperty (Keys::id, "2:reserved1")[Keys::value], 0.5, 1e-6);
    EXPECT_NEAR (p->getParameterState().getRawParameterValue ("2:shape")->load(), 0.25f, 1e-6);
}

TEST (AudioProcessor, StateFromAnotherThreadIsAppliedOnTheMessageThread)
{
    auto source = test::makeProcessor();
    source->getParameterState().getParameter ("1:tuning")->setValueNotifyingHost (0.75f);
    juce::MemoryBlock blob;
    source->getStateInformation (blob);

    auto p = test::makeProcessor();
    std::thread host ([&] { p->setStateInformation (blob.getData(), (int) blob.getSize()); });
    host.join();
    auto* tuning = p->getParameterState().getRawParameterValue ("1:tuning");
    EXPECT_EQ (tuning->load(), 0.0f);
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return tuning->load() == 600.0f; }));

    // A processor gone before the posted call runs is left alone.
    auto doomed = test::makeProcessor();
    std::thread late ([&] { doomed->setStateInformation (blob.getData(), (int) blob.getSize()); });
    late.join();
    doomed.reset();
    test::runMessageLoopFor (30);
}

TEST (AudioProcessor, GarbageStateIsRefusedWithoutHarm)
{
    auto p = test::makeProcessor();
    const char garbage[] = "\x01\x02not xml at all";
    p->setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_NE (p->getLoadResult().code, 0);
    EXPECT_EQ (p->getStateTree().getChildWithName (Keys::parameters).getNumChildren(), 192);
}

TEST (NoteNameForHost, UsesTheHostsMiddleCOctave)
{
    using H = juce::PluginHostType;
    struct Case { H::HostType host; const char* exe; bool standalone; int octave; };
    const Case cases[] = {
        { H::CakewalkByBandlab, "", false, 5 }, { H::FruityLoops, "", false, 5 },  { H::Reaper, "", false, 4 },
        { H::TracktionWaveform, "", false, 4 }, { H::UnknownHost, "Mixcraft9", false, 4 },
        { H::UnknownHost, "MuLab", false, 4 },  { H::UnknownHost, "mulab", false, 3 }, { H::Ardour, "", false, 3 },
        { H::Reaper, "", true, 3 },
    };
    for (auto& c : cases)
        EXPECT_EQ (hostMiddleCOctave (c.host, c.exe, c.standalone), c.octave) << c.exe << " " << (int) c.host;

    EXPECT_EQ (noteNameForHost (60, 3), "C3");
    EXPECT_EQ (noteNameForHost (61, 5), "C#5");
    EXPECT_EQ (noteNameForHost (36, 4), "C2");
    EXPECT_EQ (noteNameForHost (128, 3), "");
    EXPECT_EQ (noteNameForHost (-1, 3), "");
}

TEST (AudioProcessor, MappedControllersAndFeedbackStayOffTheHeap)
{
    auto p = test::makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    ASSERT_TRUE (p->isStandaloneWrapper());
    auto mapping = p->getStateTree().getChildWithName (Keys::mapping);
    auto parameterMap = mapping.getChildWithName (Keys::parameterMap);
    juce::ValueTree padSelectMap (Keys::padSelectMap);
    mapping.appendChild (padSelectMap, nullptr);
    const std::pair<int, const char*> mapped[] = { { 1, "0:volume" }, { 2, "0:mute" }, { 3, "5:reserved1" } };
    for (auto [controller, id] : mapped)
    {
        juce::ValueTree item (Keys::item);
        item.setProperty (Keys::channel, 1, nullptr).setProperty (Keys::midiCC, controller, nullptr);
        parameterMap.appendChild (item.setProperty (Keys::id, id, nullptr), nullptr);
    }
    juce::ValueTree select (Keys::item);
    select.setProperty (Keys::channel, 1, nullptr).setProperty (Keys::midiCC, 4, nullptr);
    padSelectMap.appendChild (select.setProperty (Keys::slot, 7, nullptr), nullptr);

    p->prepareToPlay (48000, 512);
    juce::AudioBuffer<float> buffer (32, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (3072);

    // The host's audio thread: the maps, the mute table and the feedback are all taken over here.
    auto block = [&] (int index) {
        int heapCalls = -1;
        std::thread audio ([&] {
            midi.clear();
            for (int controller = 1; controller <= 4; ++controller)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, 127 - index), controller);
            midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 5);
            test::RealtimeGuard guard;
            p->processBlock (buffer, midi);
            heapCalls = guard.getNumHeapCalls();
        });
        audio.join();
        return heapCalls;
    };

    auto& state = p->getParameterState();
    for (int index = 0; index < 8; ++index)
    {
        state.getParameter ("5:reserved1")->setValueNotifyingHost ((float) index / 8.0f); // on screen: feedback
        EXPECT_EQ (block (index), 0) << "block " << index;
        EXPECT_EQ (midi.getNumEvents(), 6) << "the input plus one feedback controller";
        test::runMessageLoopFor (20);
    }
    EXPECT_NEAR (state.getRawParameterValue ("0:volume")->load(), -60.0f + 66.0f * 120.0f / 127.0f, 1e-4f);

    // The mute set by a controller reaches the audio side by way of the message thread.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] {
        block (0);
        return p->getMuteState().isMuted (0);
    }));
}

TEST (AudioProcessor, EventMapperFollowsARestoredMapping)
{
    auto source = test::makeProcessor();
    auto triggerMap = source->getStateTree().getChildWithName (Keys::mapping).getChildWithName (Keys::triggerMap);
    triggerMap.getChild (4).setProperty (Keys::midiNote, 90, nullptr);
    juce::MemoryBlock blob;
    source->getStateInformation (blob);

    auto p = test::makeProcessor();
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (p->getEventMapper().latestNoteMap()->padForNote (90), 4);

    // The mapper now follows the restored node.
    p->getStateTree().getChildWithName (Keys::mapping).getChildWithName (Keys::triggerMap).getChild (4).setProperty (
        Keys::midiNote, 91, nullptr);
    EXPECT_EQ (p->getEventMapper().latestNoteMap()->padForNote (91), 4);
}
