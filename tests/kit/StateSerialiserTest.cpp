/*
 * Builds live state trees by hand, passes them through the serialiser, the deserialiser and the
 * pad parameter collector, and compares the resulting trees node by node. Going out, the flat
 * parameter block is first collected into one node for each pad, and the serialiser then places
 * those nodes inside the sounds of the document. Coming back, the deserialiser gathers them into a
 * flat block again. Home folder references are tested with made-up folders handed in and with the
 * running user's own folder. The tests share no trees, since the helpers build new ones on each
 * call.
 */
#include "kit/CollectPadParameters.h"
#include "kit/Keys.h"
#include "kit/MappingPresets.h"
#include "kit/StateDeserialiser.h"
#include "kit/StateSerialiser.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
// Returns a new tree without a parent, so the result can be appended straight away. A ValueTree is
// a handle to shared data and a node can have only one parent, which is why the helpers never hand
// out the same node twice.
juce::ValueTree node (const juce::Identifier& type, std::initializer_list<std::pair<juce::Identifier, juce::var>> properties)
{
    juce::ValueTree tree (type);
    for (auto& [name, value] : properties)
        tree.setProperty (name, value, nullptr);
    return tree;
}

// The id joins slot and parameter name with a colon, so "2:volume" is the volume of pad 2. The
// value stays a number here, as opposed to the text values in the deserialiser test.
juce::ValueTree param (const juce::String& id, double value)
{
    return node (Keys::PARAM, { { Keys::id, id }, { Keys::value, value } });
}

/** A live state with every child a document can hold; pads 7 and 2 (in that order) hold
    samples, pad 2 with a choke group and run-time flags. */
juce::ValueTree makeLiveState()
{
    juce::ValueTree state (Keys::state);
    auto sounds = node (Keys::sounds, { { Keys::multiOut, true } });
    // Slot 7 goes in before slot 2, so the sorting done for a document is visible. Its sliced flag
    // is true and must survive, while the false one of pad 2 must be dropped.
    auto seven = node (Keys::sound, { { Keys::slot, 7 }, { Keys::name, "Snare" }, { Keys::sliced, true },
                                      { Keys::location, "file:///elsewhere/Snare.wav" } });
    auto two = node (Keys::sound, { { Keys::slot, 2 }, { Keys::name, "Kick" }, { Keys::sliced, false },
                                    { Keys::wasTriggered, true }, { Keys::newSample, true },
                                    { Keys::location, "file:///elsewhere/Kick.wav" } });
    // This group stays empty and has to vanish from a document, whereas the choke group below
    // holds one item and has to stay.
    two.appendChild (juce::ValueTree (Keys::triggerGroup), nullptr);
    two.getOrCreateChildWithName (Keys::chokeGroup, nullptr).appendChild (node (Keys::item, { { Keys::index, 5 } }),
                                                                        nullptr);
    sounds.appendChild (seven, nullptr);
    sounds.appendChild (two, nullptr);
    state.appendChild (sounds, nullptr);
    state.appendChild (MappingPresets::createChromaticMapping(), nullptr);

    // Only pad 2 gets a value. It should turn up in the document as db = -6.0 on a volume node
    // inside that pad's sound.
    juce::ValueTree block (Keys::parameters);
    block.appendChild (param ("2:volume", -6.0), nullptr);
    state.appendChild (block, nullptr);

    juce::ValueTree generalMidi (Keys::generalMidiMapping);
    generalMidi.appendChild (juce::ValueTree (Keys::triggerMap), nullptr);
    state.appendChild (generalMidi, nullptr);
    state.appendChild (node (Keys::kit, { { Keys::label, "Mine" }, { Keys::modified, true } }), nullptr);
    // Left without properties on purpose: a plug-in document keeps the empty node, a kit document
    // drops it.
    state.appendChild (juce::ValueTree (Keys::meta), nullptr);
    state.appendChild (node (Keys::viewState, { { Keys::selectedSlot, 2 }, { Keys::indexChangedOverlayObject, 1 } }),
                       nullptr);
    juce::ValueTree history (Keys::importHistory);
    history.appendChild (node (Keys::conversion, { { Keys::version, 4 } }), nullptr);
    state.appendChild (history, nullptr);
    return state;
}

// The type of a ValueTree is fixed when it is made, so turning a state into a kit means copying
// its contents into a new node. The copy is deep, so later changes to the result don't reach the
// live state. The inner kit node goes, because here the top node itself is the kit.
juce::ValueTree asKitNode (const juce::ValueTree& state)
{
    juce::ValueTree kit (Keys::kit);
    kit.copyPropertiesAndChildrenFrom (state, nullptr);
    kit.removeChild (kit.getChildWithName (Keys::kit), nullptr);
    return kit;
}
} // namespace

TEST (StateSerialiser, DocumentsHoldTheNodesOfTheirKind)
{
    const auto live = makeLiveState();
    // The same collected nodes serve all the serialiser calls in this test. The volume check on
    // the second document would therefore fail if the first call had moved the nodes out instead
    // of copying them.
    const auto pads = PadParameterNodes::collect (live.getChildWithName (Keys::sounds),
                                                  live.getChildWithName (Keys::parameters), nullptr);

    struct Case
    {
        const char* what;
        juce::ValueTree state;
        juce::Identifier top;
        bool isKit;
    };
    const Case cases[] = { { "plug-in", live, Keys::state, false }, { "kit", asKitNode (live), Keys::kit, true } };

    for (const auto& c : cases)
    {
        const auto root = StateSerialiser (c.state, pads).serialiseState();
        EXPECT_TRUE (root.hasType (Keys::korvel)) << c.what;
        // Version and creator are spelled out here and again in the XML text test, so a change to
        // either has to be made in both places.
        EXPECT_EQ ((int) root[Keys::version], 5) << c.what;
        EXPECT_EQ (root[Keys::creator].toString(), "Korvel 1.0.9") << c.what;
        // Stops the test here if the count is wrong, since all that follows looks inside this
        // single child.
        ASSERT_EQ (root.getNumChildren(), 1) << c.what;
        const auto top = root.getChild (0);
        EXPECT_TRUE (top.hasType (c.top)) << c.what;

        // The parameter block lives in the pads; the run-time parts stay behind.
        EXPECT_FALSE (top.getChildWithName (Keys::parameters).isValid()) << c.what;
        EXPECT_TRUE (top.getChildWithName (Keys::sounds).isValid()) << c.what;
        EXPECT_TRUE (top.getChildWithName (Keys::generalMidiMapping).isValid()) << c.what;
        // One expectation covers both kinds: each of these five nodes must be present in the
        // plug-in document and absent from the kit.
        for (auto type : { Keys::mapping, Keys::kit, Keys::viewState, Keys::importHistory, Keys::meta })
            EXPECT_EQ (top.getChildWithName (type).isValid(), ! c.isKit) << c.what << " " << type.toString();
        // A kit has no view state, and an invalid tree has no properties, so this holds for both
        // kinds.
        EXPECT_FALSE (top.getChildWithName (Keys::viewState).hasProperty (Keys::indexChangedOverlayObject));
        if (! c.isKit)
        {
            EXPECT_TRUE ((bool) top.getChildWithName (Keys::kit)[Keys::modified]) << "plug-in state keeps modified";
        }

        // Sorted by slot, flags cleaned, empty groups gone.
        const auto sounds = top.getChildWithName (Keys::sounds);
        ASSERT_EQ (sounds.getNumChildren(), 2) << c.what;
        const auto kick = sounds.getChild (0);
        EXPECT_EQ ((int) kick[Keys::slot], 2) << c.what;
        EXPECT_EQ ((int) sounds.getChild (1)[Keys::slot], 7) << c.what;
        EXPECT_TRUE ((bool) sounds.getChild (1)[Keys::sliced]) << c.what;
        // False is expressed by leaving the property out; a missing property reads as false when
        // cast to bool.
        EXPECT_FALSE (kick.hasProperty (Keys::sliced)) << c.what;
        EXPECT_FALSE (kick.hasProperty (Keys::newSample)) << c.what;
        // The two run-time flags differ: newSample is dropped from both documents, wasTriggered
        // only from a kit.
        EXPECT_EQ (kick.hasProperty (Keys::wasTriggered), ! c.isKit) << c.what;
        EXPECT_FALSE (kick.getChildWithName (Keys::triggerGroup).isValid()) << c.what;
        EXPECT_EQ (kick.getChildWithName (Keys::chokeGroup).getNumChildren(), 1) << c.what;
        EXPECT_DOUBLE_EQ ((double) kick.getChildWithName (Keys::parameters).getChildWithName (Keys::volume)[Keys::db],
                          -6.0)
            << c.what;
    }

    // A kit's meta is kept once it says something.
    auto described = asKitNode (live);
    // The temporary handle refers to the data inside described, so setting the property through it
    // changes that tree.
    described.getChildWithName (Keys::meta).setProperty (Keys::creator, "Someone", nullptr);
    const auto kitDocument = StateSerialiser (described, pads).serialiseState().getChild (0);
    EXPECT_EQ (kitDocument.getChildWithName (Keys::meta)[Keys::creator].toString(), "Someone");
}

TEST (StateSerialiser, WritesTheFrameworksDefaultXmlText)
{
    // An empty tree in place of the pad parameters is accepted; the sounds are then written
    // without values.
    const auto root = StateSerialiser (makeLiveState(), {}).serialiseState();
    const auto text = StateSerialiser::toXmlText (root);
    // Only the beginning is compared. It fixes the CRLF line ends, the blank line after the
    // declaration and the order of the attributes, version before creator.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<korvel version=\"5\" creator=\"Korvel 1.0.9\">\r\n"))
        << text;
}

TEST (StateSerialiser, AbbreviatesTheHomeFolderInReferencesOnly)
{
    // The space in the folder name matters: URLs hold it as %20, so the home path has to be
    // matched in its escaped form.
    const auto home = StateSerialiser::HomeFolder::of (juce::File ("/home/some one"));
    const auto other = StateSerialiser::HomeFolder::of (juce::File ("/Users/other"));

    struct Case
    {
        juce::Identifier property;
        const char* live;
        const char* document;
        const char* onOtherMachine;
    };
    const Case cases[] = {
        {Keys::location, "file:///home/some%20one/Samples/Kick.wav", "file://:home:/Samples/Kick.wav",
         "file:///Users/other/Samples/Kick.wav"},
        {Keys::alternate, "kit:///home/some%20one/Kits/Mine.korvel/Samples/Kick.wav",
         "kit://:home:/Kits/Mine.korvel/Samples/Kick.wav", "kit:///Users/other/Kits/Mine.korvel/Samples/Kick.wav"},
        {Keys::origin, "file:///home/some%20one/Samples/Kick.wav", "home:///Samples/Kick.wav",
         "file:///Users/other/Samples/Kick.wav"},
        {Keys::external, "file:///home/some%20one/x.wav", "home:///x.wav", "file:///Users/other/x.wav"},
        // No scheme: written as it is.
        {Keys::location, "/home/some%20one/Samples/Kick.wav", "/home/some%20one/Samples/Kick.wav",
         "/home/some%20one/Samples/Kick.wav"},
        {Keys::external, "../Samples/Kick.wav", "../Samples/Kick.wav", "../Samples/Kick.wav"},
        // Outside the home folder.
        {Keys::location, "file:///srv/Kick.wav", "file:///srv/Kick.wav", "file:///srv/Kick.wav"},
        // The home path as the start of a longer folder name, or further inside a path.
        {Keys::location, "file:///home/some%20one2/Kick.wav", "file:///home/some%20one2/Kick.wav",
         "file:///home/some%20one2/Kick.wav"},
        {Keys::origin, "file:///home/some%20oneself/Kick.wav", "file:///home/some%20oneself/Kick.wav",
         "file:///home/some%20oneself/Kick.wav"},
        {Keys::location, "file:///mnt/home/some%20one/Kick.wav", "file:///mnt/home/some%20one/Kick.wav",
         "file:///mnt/home/some%20one/Kick.wav"},
        {Keys::external, "file:///srv/x/file:///home/some%20one/y.wav", "file:///srv/x/file:///home/some%20one/y.wav",
         "file:///srv/x/file:///home/some%20one/y.wav"},
    };

    for (const auto& c : cases)
    {
        juce::ValueTree state (Keys::state);
        state.getOrCreateChildWithName (Keys::sounds, nullptr)
            .appendChild (node (Keys::sound, { { c.property, c.live } }), nullptr);
        state.appendChild (node (Keys::kit, { { Keys::ref, c.live } }), nullptr);
        // Reads through the state on each call, so it shows the text as the latest step left it.
        // It relies on the sounds being the first child.
        const auto value = [&state, &c] { return state.getChild (0).getChild (0)[c.property].toString(); };

        StateSerialiser::abbreviateHomeFolder (state, home);
        EXPECT_EQ (value(), c.document) << c.live;
        if (c.property != Keys::location && c.property != Keys::alternate)
        {
            EXPECT_EQ (state.getChild (1)[Keys::ref].toString(), c.document) << "kit ref " << c.live;
        }

        // Has to be a real copy, taken before the next line: expanding works in place, and a plain
        // assignment would share the data, leaving no abbreviated text for the second machine.
        auto elsewhere = state.createCopy();
        StateSerialiser::expandHomeFolder (state, home);
        EXPECT_EQ (value(), c.live) << c.live;

        StateSerialiser::expandHomeFolder (elsewhere, other);
        EXPECT_EQ (elsewhere.getChild (0).getChild (0)[c.property].toString(), c.onOtherMachine) << c.live;
    }
}

TEST (StateSerialiser, DocumentsFollowTheCurrentHomeFolder)
{
    // The file need not exist, as only its path is used.
    const auto homeFile = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Samples/Kick.wav");
    const auto location = juce::URL (homeFile).toString (false);
    auto live = makeLiveState();
    // Pad 7 is the first child of the live sounds but the last one in the sorted document, so from
    // here on it is looked up by slot.
    live.getChildWithName (Keys::sounds).getChild (0).setProperty (Keys::location, location, nullptr);

    const auto root = StateSerialiser (live, {}).serialiseState();
    const auto sound = root.getChild (0).getChildWithName (Keys::sounds).getChildWithProperty (Keys::slot, 7);
    EXPECT_EQ (sound[Keys::location].toString(), "file://:home:/Samples/Kick.wav");

    // No home folder is passed to either class; both have to find the current one themselves for
    // the location to come back unchanged.
    const auto back = StateDeserialiser (root).deserialiseState();
    EXPECT_EQ (back.getChildWithName (Keys::sounds).getChildWithProperty (Keys::slot, 7)[Keys::location].toString(),
               location);
}

TEST (PadParameterNodes, GiveEachPadItsValuesInDocumentForm)
{
    juce::ValueTree sounds (Keys::sounds);
    sounds.appendChild (node (Keys::sound, { { Keys::slot, 3 } }), nullptr);
    sounds.appendChild (node (Keys::sound, { { Keys::slot, 12 } }), nullptr);

    juce::ValueTree block (Keys::parameters);
    // The values sit near the decisions: -12.4 becomes the position "12L", -0.0000001 becomes "C"
    // instead of a left position of zero, and 0.3 leaves a switch off while 0.7 turns it on. The
    // last two ids are malformed and must not overwrite the -6.5 of pad 3.
    for (auto [id, value] : std::initializer_list<std::pair<const char*, double>> {
             { "3:volume", -6.5 }, { "3:shape", 0.25 }, { "3:compression", 0.0 }, { "3:tuning", -300.0 },
             { "3:reserved0", -12.4 }, { "3:reserved1", 0.75 }, { "3:mute", 0.3 }, { "3:solo", 1.0 },
             { "3:reserved2", 1.0 }, { "12:reserved0", -0.0000001 }, { "12:mute", 0.7 }, { "5:volume", 3.0 },
             { "x3:volume", 1.0 }, { "3:volume:2", 1.0 } })
        block.appendChild (param (id, value), nullptr);

    const auto pads = PadParameterNodes::collect (sounds, block, nullptr);
    EXPECT_EQ (pads.getNumChildren(), 2) << "no node for pad 5, which has no sound";

    const auto three = pads.getChildWithProperty (Keys::slot, 3).getChildWithName (Keys::parameters);
    struct Expected
    {
        juce::Identifier type, property;
        juce::var value;
    };
    const Expected expected[] = {
        { Keys::volume, Keys::db, -6.5 },     { Keys::shape, Keys::macro, 0.25 },  { Keys::compression, Keys::macro, 0.0 },
        { Keys::tuning, Keys::ct, -300.0 },   { Keys::pan, Keys::position, "12L" }, { Keys::tone, Keys::macro, 0.75 },
    };
    for (const auto& e : expected)
        EXPECT_EQ (three.getChildWithName (e.type)[e.property], e.value) << e.type.toString();
    EXPECT_FALSE (three.getChildWithName (Keys::mute).isValid());
    EXPECT_TRUE (three.getChildWithName (Keys::solo).isValid());
    // Seven are the six nodes listed above plus solo. A switch that is off has no node, and
    // reserved2 is left out even though it is on.
    EXPECT_EQ (three.getNumChildren(), 7) << "reserved switches and bad ids are not written";

    const auto twelve = pads.getChildWithProperty (Keys::slot, 12).getChildWithName (Keys::parameters);
    EXPECT_EQ (twelve.getChildWithName (Keys::pan)[Keys::position].toString(), "C");
    EXPECT_TRUE (twelve.getChildWithName (Keys::mute).isValid());
    // Presence alone says that the switch is on, so the node carries no value.
    EXPECT_EQ (twelve.getChildWithName (Keys::mute).getNumProperties(), 0);
}

TEST (StateDeserialiser, GathersThePadsParametersIntoOneBlock)
{
    juce::ValueTree root (Keys::korvel);
    juce::ValueTree state (Keys::state);
    auto sounds = state.getOrCreateChildWithName (Keys::sounds, nullptr);
    // Slot and values are given as text, the form in which XML attributes are read, and must still
    // produce the id prefix "4:" and plain numbers.
    auto pad = node (Keys::sound, { { Keys::slot, "4" } });
    auto parameters = pad.getOrCreateChildWithName (Keys::parameters, nullptr);
    parameters.appendChild (node (Keys::pan, { { Keys::position, "20r" } }), nullptr);
    parameters.appendChild (node (Keys::volume, { { Keys::db, "-3.5" } }), nullptr);
    // A node without its value is a case of its own: the deserialiser must not make up a number
    // for it.
    parameters.appendChild (node (Keys::tuning, {}), nullptr);
    parameters.appendChild (juce::ValueTree (Keys::mute), nullptr);
    sounds.appendChild (pad, nullptr);
    sounds.appendChild (node (Keys::sound, { { Keys::slot, 20 } }), nullptr);
    root.appendChild (state, nullptr);

    const auto live = StateDeserialiser (root).deserialiseState();
    const auto block = live.getChildWithName (Keys::parameters);
    // An id that is missing from the block gives a void value, which casts to 0.
    const auto value = [&block] (const char* id) { return block.getChildWithProperty (Keys::id, id)[Keys::value]; };

    // Right is positive, so "20r" reads as 20.0; the lower-case letter is accepted. This mirrors
    // the writing side, where a negative value became a position ending in L.
    EXPECT_DOUBLE_EQ ((double) value ("4:reserved0"), 20.0);
    EXPECT_DOUBLE_EQ ((double) value ("4:volume"), -3.5);
    EXPECT_TRUE (value ("4:tuning").isVoid()) << "left for the processor to complete";
    EXPECT_EQ ((int) value ("4:mute"), 1);
    EXPECT_EQ ((int) value ("4:solo"), 0);
    for (auto id : { "4:reserved2", "4:reserved3", "4:reserved4", "4:reserved5" })
        EXPECT_EQ ((int) value (id), 0) << id;
    EXPECT_FALSE (block.getChildWithProperty (Keys::id, "20:reserved2").isValid());
    EXPECT_EQ ((int) value ("20:mute"), 0);

    // Live pads keep their values in the block only.
    EXPECT_FALSE (live.getChildWithName (Keys::sounds).getChild (0).getChildWithName (Keys::parameters).isValid());

    // A root without a child gives an invalid tree instead of an empty state, so callers can tell
    // that there was nothing to load.
    EXPECT_FALSE (StateDeserialiser (juce::ValueTree (Keys::korvel)).deserialiseState().isValid());
    juce::ValueTree kitRoot (Keys::korvel);
    kitRoot.appendChild (juce::ValueTree (Keys::kit), nullptr);
    // The result keeps the type of the document's top node, even for a kit without sounds.
    EXPECT_TRUE (StateDeserialiser (kitRoot).deserialiseState().hasType (Keys::kit));
}
