/*
 * Checks how StateLoader brings saved documents into a live juce::ValueTree: round trips, option
 * sets, refusals, damaged input and older versions. Helpers build trees by hand; documentTextOf
 * turns a live tree into XML text, and restoreText feeds text as bytes to a loader bound to a
 * target tree. Tests then compare the target with the source, or with a copy taken beforehand
 * where a refusal is expected. ValueTree handles share their node, so a load changes the caller's
 * target in place, and createCopy has to come before it. Two tests call StateLoaderConversions
 * directly to examine single version steps.
 */
#include "kit/CollectPadParameters.h"
#include "kit/DefaultState.h"
#include "kit/Keys.h"
#include "kit/MappingPresets.h"
#include "kit/StateLoader.h"
#include "kit/StateLoaderConversions.h"
#include "kit/StateSerialiser.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace korvel;

namespace
{
// Builds a detached tree, setting the properties in list order; a name given twice keeps its last
// value. The null undo manager means nothing is recorded for undo.
juce::ValueTree node (const juce::Identifier& type,
                      std::initializer_list<std::pair<juce::Identifier, juce::var>> properties = {})
{
    juce::ValueTree tree (type);
    for (auto& [name, value] : properties)
        tree.setProperty (name, value, nullptr);
    return tree;
}

// The parent handle is passed by value but still refers to the caller's node, so the children are
// added to that node and the returned tree is the same one. The children must not belong to
// another parent yet.
juce::ValueTree withChildren (juce::ValueTree parent, std::initializer_list<juce::ValueTree> children)
{
    for (auto& child : children)
        parent.appendChild (child, nullptr);
    return parent;
}

juce::ValueTree param (const juce::String& id, const juce::var& value)
{
    return node (Keys::PARAM, { { Keys::id, id }, { Keys::value, value } });
}

juce::ValueTree item (const juce::Identifier& property, int value) { return node (Keys::item, { { property, value } }); }

/** A fresh live tree as the processor builds it, with every pad's parameters at a default. */
juce::ValueTree freshTarget()
{
    // The block is seeded with a single PARAM, 0:volume. The round-trip test counts on 3:volume
    // being absent here, since it checks that a load does not add it.
    juce::ValueTree block (Keys::parameters);
    block.appendChild (param ("0:volume", 0.0), nullptr);
    return createDefaultState (block);
}

/** A kit file stand-in for the loader: a path and a location kind. */
class FakeKit : public SampleSource::KitArchive
{
public:
    // Holds a path and touches no disk. Its entry list is empty, yet the tests below expect
    // locations for entries in it, so a location must not depend on the entry being listed.
    explicit FakeKit (const juce::File& f)
        : file (f)
    {
    }
    juce::File getFile() const override { return file; }
    int locationKind() const override { return external; }
    bool load() override { return true; }
    juce::StringArray sampleEntryPaths() const override { return {}; }

private:
    juce::File file;
};

/** Bytes of a document's XML text, as a host or a kit file hands them over. */
juce::MemoryBlock bytesOf (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

// Snapshot of what the loader reported, so that a test can check it after the loader itself is
// gone.
struct Outcome
{
    bool restored;
    int code;
    juce::String message;
};

// Runs one load through the byte overload with a loader of its own. The target shares its node
// with the caller's tree, so the caller sees the result without getting a tree back.
Outcome restoreText (juce::ValueTree target, const juce::String& text,
                     StateLoader::Options options = StateLoader::Options::all())
{
    StateLoader loader (target, nullptr, options);
    // The loader gets a bare pointer and size, so the block has to stay alive in a named variable
    // during the call. The size leaves out the terminating zero.
    const auto bytes = bytesOf (text);
    // The load has to finish before the status is read; the return value is kept first because the
    // code and message describe this call.
    const auto restored = loader.restoreState (bytes.getData(), bytes.getSize(), nullptr);
    return { restored, loader.getStatusCode(), loader.getStatusMessage() };
}

/** A live state whose every part differs from a fresh one. */
juce::ValueTree makeEditedLiveState()
{
    // Serves as the source of round trips and also as the target of refused loads, where a change
    // to one of its many filled parts would show up against the copy.
    auto state = freshTarget();
    auto sounds = state.getChildWithName (Keys::sounds);
    sounds.setProperty (Keys::multiOut, true, nullptr);
    // Slot 9 is appended before slot 1 on purpose of the ordering check: after a round trip the
    // first child is expected to be slot 1.
    auto kick = node (Keys::sound, { { Keys::slot, 9 }, { Keys::name, "Kick" }, { Keys::location, "file:///srv/Kick.wav" },
                                     { Keys::sampleStart, 10 }, { Keys::sampleEnd, 900 }, { Keys::reversed, true },
                                     { Keys::wasTriggered, true } });
    kick.appendChild (withChildren (node (Keys::chokeGroup), { item (Keys::index, 1) }), nullptr);
    kick.appendChild (withChildren (node (Keys::triggerGroup), { item (Keys::index, 4) }), nullptr);
    sounds.appendChild (kick, nullptr);
    sounds.appendChild (node (Keys::sound, { { Keys::slot, 1 }, { Keys::name, "Hat" }, { Keys::location, "file:///srv/Hat.wav" } }),
                        nullptr);

    auto block = state.getChildWithName (Keys::parameters);
    // Removes the seeded 0:volume, so the block holds exactly the values listed next.
    block.removeAllChildren (nullptr);
    // Two entries are not meant to come back. 3:volume has no sound in slot 3, and 9:reserved2 is
    // 1.0 here but expected as 0.0 after the round trip. The parameter ids reserved0 and reserved1
    // correspond to the pan and tone elements of a document.
    const std::pair<const char*, double> values[] = {
        { "9:volume", -7.5 }, { "9:shape", 0.2 },      { "9:compression", 0.6 }, { "9:tuning", 250.0 },
        { "9:mute", 1.0 },    { "9:solo", 0.0 },       { "9:reserved0", -20.0 }, { "9:reserved1", 0.8 },
        { "9:reserved2", 1.0 }, { "1:reserved0", 35.0 }, { "1:solo", 1.0 },      { "3:volume", -30.0 },
    };
    for (auto [id, value] : values)
        block.appendChild (param (id, value), nullptr);

    auto mapping = state.getChildWithName (Keys::mapping);
    mapping.setProperty (Keys::preset, "user:Mine", nullptr);
    // Needs a default trigger map with at least ten items, because getChild past the end returns
    // an invalid tree that cannot take the property.
    mapping.getChildWithName (Keys::triggerMap).getChild (9).setProperty (Keys::midiNote, 77, nullptr);
    mapping.getChildWithName (Keys::parameterMap)
        .appendChild (node (Keys::item, { { Keys::channel, 2 }, { Keys::midiCC, 7 }, { Keys::id, "9:volume" } }), nullptr);
    mapping.appendChild (withChildren (node (Keys::padSelectMap),
                                       { node (Keys::item, { { Keys::channel, 1 }, { Keys::midiCC, 20 }, { Keys::slot, 9 } }) }),
                         nullptr);

    // Maps one note to slot 9. The single item matters to the options test, which counts one child
    // when this mapping is restored.
    state.appendChild (withChildren (node (Keys::generalMidiMapping),
                                     { withChildren (node (Keys::triggerMap),
                                                     { node (Keys::item, { { Keys::midiNote, 36 }, { Keys::slot, 9 } }) }) }),
                       nullptr);
    state.appendChild (node (Keys::kit, { { Keys::label, "Mine" }, { Keys::modified, true }, { Keys::date, "1700000000000" } }),
                       nullptr);
    state.appendChild (node (Keys::meta, { { Keys::creator, "Someone" }, { Keys::description, "Dry kit" } }), nullptr);
    state.appendChild (node (Keys::viewState, { { Keys::selectedSlot, 9 }, { Keys::snapToSliceHints, false } }), nullptr);
    state.appendChild (withChildren (node (Keys::importHistory), { node (Keys::conversion, { { Keys::version, 4 } }) }),
                       nullptr);
    return state;
}

// Produces the document a live tree would be saved as. The pad parameters are first gathered from
// the sounds and the parameter block, then the serialiser combines them with the same live tree;
// taking the two from different trees would mix two states.
juce::String documentTextOf (const juce::ValueTree& live)
{
    const auto pads = PadParameterNodes::collect (live.getChildWithName (Keys::sounds),
                                                  live.getChildWithName (Keys::parameters), nullptr);
    return StateSerialiser::toXmlText (StateSerialiser (live, pads).serialiseState());
}

// Looks a parameter up by its id, such as "9:volume". An id without a node reads as 0.0, because
// an invalid tree returns a void var, so a test that must tell absent from zero has to ask isValid
// on the node.
double valueOf (const juce::ValueTree& state, const char* id)
{
    return (double) state.getChildWithName (Keys::parameters).getChildWithProperty (Keys::id, id)[Keys::value];
}

/** Equal apart from property types: documents hold every value as text. */
bool sameContent (const juce::ValueTree& a, const juce::ValueTree& b)
{
    // With equal counts settled first, the loops can run over the indices of one tree and stay in
    // range for the other.
    if (a.getType() != b.getType() || a.getNumProperties() != b.getNumProperties() || a.getNumChildren() != b.getNumChildren())
        return false;
    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        // Properties are matched by name, so their order does not matter, while children below are
        // matched by index and must be in the same order. As text, the int 9 equals "9" and true
        // equals "1".
        const auto name = a.getPropertyName (i);
        if (a[name].toString() != b[name].toString())
            return false;
    }
    for (int i = 0; i < a.getNumChildren(); ++i)
        if (! sameContent (a.getChild (i), b.getChild (i)))
            return false;
    return true;
}
} // namespace

// Saves the edited state, loads it into a fresh tree with all options on and compares the parts.
// Code 0 with an empty message is what a successful load reports.
TEST (StateLoader, PlugInDocumentRoundTripRestoresEveryPart)
{
    const auto live = makeEditedLiveState();
    auto target = freshTarget();
    const auto outcome = restoreText (target, documentTextOf (live));
    ASSERT_TRUE (outcome.restored);
    EXPECT_EQ (outcome.code, 0);
    EXPECT_EQ (outcome.message, "");

    // These subtrees are expected back unchanged, including the import history: a document of the
    // current version goes through no conversion, so no entry is added to the one already there.
    for (auto type : { Keys::mapping, Keys::generalMidiMapping, Keys::kit, Keys::meta, Keys::viewState, Keys::importHistory })
        EXPECT_TRUE (sameContent (target.getChildWithName (type), live.getChildWithName (type))) << type.toString();

    const auto sounds = target.getChildWithName (Keys::sounds);
    EXPECT_TRUE ((bool) sounds[Keys::multiOut]);
    ASSERT_EQ (sounds.getNumChildren(), 2);
    EXPECT_EQ ((int) sounds.getChild (0)[Keys::slot], 1) << "sorted by slot";
    // The lookup goes by slot rather than by index because the loaded sounds are sorted and the
    // live ones are not. The comparison covers the sample range, the flags and both group
    // children.
    EXPECT_TRUE (sameContent (sounds.getChildWithProperty (Keys::slot, 9),
                              live.getChildWithName (Keys::sounds).getChildWithProperty (Keys::slot, 9)));

    struct Expected
    {
        const char* id;
        double value;
    };
    // Most values equal those in makeEditedLiveState. The ones that were not set there,
    // 9:reserved5 and 1:mute, are expected at 0.0, as is 9:reserved2.
    const Expected expected[] = {
        { "9:volume", -7.5 },  { "9:shape", 0.2 },     { "9:compression", 0.6 }, { "9:tuning", 250.0 },
        { "9:mute", 1.0 },     { "9:solo", 0.0 },      { "9:reserved0", -20.0 }, { "9:reserved1", 0.8 },
        { "9:reserved2", 0.0 }, { "9:reserved5", 0.0 }, { "1:reserved0", 35.0 },  { "1:solo", 1.0 },
        { "1:mute", 0.0 },
    };
    for (const auto& e : expected)
        EXPECT_DOUBLE_EQ (valueOf (target, e.id), e.value) << e.id;
    EXPECT_FALSE (target.getChildWithName (Keys::parameters).getChildWithProperty (Keys::id, "3:volume").isValid())
        << "pads without a sound keep their values";
}

// Loads, changes a parameter in the loaded tree, then saves and loads again. If the first load
// left a copy of the old value that the serialiser preferred to the parameter block, 9:volume
// would come back as -7.5 instead of -1.0.
TEST (StateLoader, SecondRoundTripKeepsValuesChangedAfterTheFirst)
{
    auto target = freshTarget();
    ASSERT_TRUE (restoreText (target, documentTextOf (makeEditedLiveState())).restored);

    target.getChildWithName (Keys::parameters).getChildWithProperty (Keys::id, "9:volume").setProperty (Keys::value, -1.0, nullptr);
    auto again = freshTarget();
    ASSERT_TRUE (restoreText (again, documentTextOf (target)).restored);
    EXPECT_DOUBLE_EQ (valueOf (again, "9:volume"), -1.0);
}

// Loads one document under four option sets and ties each outcome to the flag that governs it, so
// the expectations follow the flags and need no edit when a preset changes.
TEST (StateLoader, OptionsDecideWhatTheTargetTakes)
{
    auto loaded = makeEditedLiveState();
    auto sound = loaded.getChildWithName (Keys::sounds).getChildWithProperty (Keys::slot, 1);
    // Gives the Hat pad an internal reference next to its location, so that the loop can see
    // whether resolving kit locations removes it.
    sound.setProperty (Keys::internal, "Samples/Hat.wav", nullptr);
    // Gives the root an unknown type, which makes the first load of a case succeed or fail
    // according to requireKnownRoot.
    const auto text = documentTextOf (loaded).replace ("<korvel", "<other");

    using Options = StateLoader::Options;
    struct Case
    {
        const char* what;
        Options options;
    };
    const Case cases[] = { { "all", Options::all() },
                           { "open kit", Options::openKit() },
                           { "copy, first pass", Options::copyKitFirstPass() },
                           { "new kit", Options::newKit() } };

    for (const auto& c : cases)
    {
        auto target = freshTarget();
        // An empty mapping node stands in the target beforehand, so a count of one child
        // afterwards can come only from the document.
        target.appendChild (node (Keys::generalMidiMapping), nullptr);
        const auto before = target.createCopy();

        const auto outcome = restoreText (target, text, c.options);
        EXPECT_EQ (outcome.restored, ! c.options.requireKnownRoot) << c.what;
        // A refusal has to leave the target equal to the copy. The case then loads the document
        // with its proper root into the same target, so the checks below run for strict option
        // sets too.
        if (! outcome.restored)
        {
            EXPECT_EQ (outcome.code, 2) << c.what;
            EXPECT_EQ (outcome.message, "The file you tried to load was not recognized.") << c.what;
            EXPECT_TRUE (target.isEquivalentTo (before)) << c.what;
            // The same document under its own root passes.
            ASSERT_TRUE (restoreText (target, documentTextOf (loaded), c.options).restored) << c.what;
        }

        const auto sounds = target.getChildWithName (Keys::sounds);
        // Works as a test of the flag because the edited state sets multiOut; with the flag off,
        // the property is expected to be missing, not false.
        EXPECT_EQ (sounds.hasProperty (Keys::multiOut), c.options.restoreOutputRouting) << c.what;
        // The edited mapping has a changed preset, note and maps, so it equals the target's
        // mapping just when it was taken over.
        EXPECT_EQ (sameContent (target.getChildWithName (Keys::mapping), loaded.getChildWithName (Keys::mapping)),
                   c.options.restoreMapping)
            << c.what;
        // A missing node also counts zero children, so this check alone cannot tell a removed
        // mapping from an empty one. The block after the loop settles that.
        EXPECT_EQ (target.getChildWithName (Keys::generalMidiMapping).getNumChildren(),
                   c.options.restoreGeneralMidiMapping ? 1 : 0)
            << c.what;
        // Without a kit there is nothing to resolve against; the reference is only dropped.
        EXPECT_EQ (sounds.getChildWithProperty (Keys::slot, 1).hasProperty (Keys::internal), ! c.options.resolveKitLocations)
            << c.what;
    }

    auto target = freshTarget();
    target.appendChild (node (Keys::generalMidiMapping), nullptr);
    // Starts from all options and turns off a single flag. The node the target had before is
    // expected to be gone, so switching the flag off does not mean that the old General MIDI
    // mapping is kept.
    auto off = Options::all();
    off.restoreGeneralMidiMapping = false;
    ASSERT_TRUE (restoreText (target, documentTextOf (loaded), off).restored);
    EXPECT_FALSE (target.getChildWithName (Keys::generalMidiMapping).isValid());
}

// Covers the three ways a sound names its sample. An internal entry becomes a kit URL made of the
// kit's path and the entry, an external path is resolved against the kit's folder, and a finished
// location passes through.
TEST (StateLoader, KitReferencesBecomeLocationsInThatKit)
{
    const auto kitFile = juce::File ("/srv/Kits/My Kit.korvel");
    const auto kit = std::make_shared<FakeKit> (kitFile);

    juce::ValueTree kitNode (Keys::kit);
    auto sounds = kitNode.getOrCreateChildWithName (Keys::sounds, nullptr);
    sounds.appendChild (node (Keys::sound, { { Keys::slot, 0 }, { Keys::internal, "Samples/Big Kick.wav" } }), nullptr);
    sounds.appendChild (node (Keys::sound, { { Keys::slot, 1 }, { Keys::external, "../Samples/Snare.wav" } }), nullptr);
    sounds.appendChild (node (Keys::sound, { { Keys::slot, 2 }, { Keys::location, "file:///srv/Hat.wav" } }), nullptr);
    // The sounds sit under a kit node here instead of a state node; the loader has to accept both
    // layouts.
    const auto document = withChildren (node (Keys::korvel, { { Keys::version, 5 } }), { kitNode });

    auto target = freshTarget();
    StateLoader loader (target, nullptr, StateLoader::Options::openKit());
    // Uses the overload that takes a parsed tree, with the kit as the base for its references.
    ASSERT_TRUE (loader.restoreState (document, kit));

    const auto restored = target.getChildWithName (Keys::sounds);
    // Spaces are percent-encoded in both the kit path and the entry path.
    EXPECT_EQ (restored.getChild (0)[Keys::location].toString(), "kit:///srv/Kits/My%20Kit.korvel/Samples/Big%20Kick.wav");
    // The kit lies in /srv/Kits, so "../Samples/Snare.wav" leads to /srv/Samples/Snare.wav.
    EXPECT_EQ (restored.getChild (1)[Keys::location].toString(), "file:///srv/Samples/Snare.wav");
    EXPECT_EQ (restored.getChild (2)[Keys::location].toString(), "file:///srv/Hat.wav");
    // Once resolved, a sound carries just its location; a leftover reference would be a second,
    // competing source.
    for (const auto& sound : restored)
    {
        EXPECT_FALSE (sound.hasProperty (Keys::internal));
        EXPECT_FALSE (sound.hasProperty (Keys::external));
    }
}

// The target uses the preset that points at the kit's own General MIDI mapping. If the loaded
// document brings such a mapping, the preset stays and its items fill the trigger map; if not, the
// preset name has to go, since it would refer to nothing.
TEST (StateLoader, GeneralMidiPresetFollowsTheLoadedKit)
{
    auto withGeneralMidi = freshTarget();
    withGeneralMidi.appendChild (
        withChildren (node (Keys::generalMidiMapping),
                      { withChildren (node (Keys::triggerMap), { node (Keys::item, { { Keys::midiNote, 38 }, { Keys::slot, 0 } }) }) }),
        nullptr);

    for (const bool documentHasIt : { true, false })
    {
        auto source = withGeneralMidi.createCopy();
        // Removes the mapping from a copy, leaving withGeneralMidi intact for comparison between
        // the two rounds.
        if (! documentHasIt)
            source.removeChild (source.getChildWithName (Keys::generalMidiMapping), nullptr);

        auto target = freshTarget();
        // The preset is set on the target, not in the document, so the test shows how an existing
        // choice reacts to a newly loaded kit.
        target.getChildWithName (Keys::mapping).setProperty (Keys::preset, "generalMidiMapping", nullptr);
        ASSERT_TRUE (restoreText (target, documentTextOf (source), StateLoader::Options::openKit()).restored);

        const auto mapping = target.getChildWithName (Keys::mapping);
        EXPECT_EQ (mapping.hasProperty (Keys::preset), documentHasIt);
        // One item is the document's note 38 for slot 0; without it a full map of 16 items is
        // expected.
        EXPECT_EQ (mapping.getChildWithName (Keys::triggerMap).getNumChildren(), documentHasIt ? 1 : 16);
    }
}

// Feeds documents that must be refused and checks code, message and an unchanged target. Code 2
// stands for unreadable text or an unknown root, code 3 for a version that cannot be taken,
// including one whose conversion fails.
TEST (StateLoader, RefusedDocumentsLeaveTheTargetAsItWas)
{
    const juce::String newer = "The project you are trying to open was created with a newer version: Korvel 2.0. Yours is 1.0.9.";
    // Builds the expected message around the creator's name; an empty name leaves "()" in the
    // text.
    const auto unrecognized = [] (const juce::String& creator) {
        return "The project you are trying to open was created with an unrecognized version (" + creator
               + "). Yours is 1.0.9.";
    };

    struct Case
    {
        const char* what;
        juce::String text;
        int code;
        juce::String message;
    };
    // Version 5 is accepted elsewhere, so 6 and 99 count as newer, while a missing or negative
    // version is unrecognized. The last row has a known version, but its pad has no slot to
    // convert; there the message is expected without the creator, although the document names X.
    const Case cases[] = {
        { "not xml", "\x01\x02 not xml at all", 2, "Invalid project format" },
        { "empty", "", 2, "Invalid project format" },
        { "cut off", "<korvel version=\"5\"><state><sounds>", 2, "Invalid project format" },
        { "unknown root", "<project version=\"5\"><state/></project>", 2, "The file you tried to load was not recognized." },
        { "newer", "<korvel version=\"6\" creator=\"Korvel 2.0\"><state/></korvel>", 3, newer },
        { "much newer", "<Korvel version=\"99\" creator=\"Korvel 2.0\"/>", 3, newer },
        { "no version", "<korvel creator=\"Korvel 0.9\"><state/></korvel>", 3, unrecognized ("Korvel 0.9") },
        { "negative version", "<korvel version=\"-1\" creator=\"X\"><state/></korvel>", 3, unrecognized ("X") },
        { "version 4 pad without slot", "<korvel version=\"4\" creator=\"X\"><state><sounds><sound/></sounds></state></korvel>",
          3, unrecognized ("") },
    };

    for (const auto& c : cases)
    {
        // A filled target makes a partial load visible. A fresh one could hide a part that was
        // reset to its default.
        auto target = makeEditedLiveState();
        const auto before = target.createCopy();
        const auto outcome = restoreText (target, c.text);
        EXPECT_FALSE (outcome.restored) << c.what;
        EXPECT_EQ (outcome.code, c.code) << c.what;
        EXPECT_EQ (outcome.message, c.message) << c.what;
        EXPECT_TRUE (target.isEquivalentTo (before)) << c.what;
    }

    // A bare live tree has no version, and without a creator the parentheses stay empty.
    auto target = freshTarget();
    // The live tree goes in directly as a document. The expected message is about the version, so
    // with these options the root type is not what stops it.
    StateLoader loader (target, nullptr, StateLoader::Options::newKit());
    EXPECT_FALSE (loader.restoreState (makeEditedLiveState(), nullptr));
    EXPECT_EQ (loader.getStatusMessage(), unrecognized (""));
}

// A document without a state is valid and replaces the pads with none. This differs from a
// refusal, which would leave the two old pads in place.
TEST (StateLoader, DocumentWithoutStateLeavesNoPads)
{
    auto target = makeEditedLiveState();
    ASSERT_TRUE (restoreText (target, "<korvel version=\"5\"/>").restored);
    EXPECT_EQ (target.getChildWithName (Keys::sounds).getNumChildren(), 0);
}

// Feeds input that is costly to parse and expects the same format error as for plain garbage,
// within a time limit and with the target untouched.
TEST (StateLoader, HostileBytesEndInTheFormatErrorQuickly)
{
    const auto repeat = [] (const juce::String& part, int times) { return juce::String::repeatedString (part, times); };
    // Writes 5000 distinct attribute names, a0 to a4999, on a single element. The text is small,
    // so a limit on size alone would let it through.
    const auto manyNames = [] {
        juce::MemoryOutputStream out;
        out << "<korvel version=\"5\"><state";
        for (int i = 0; i < 5000; ++i)
            out << " a" << i << "=\"\"";
        out << "/></korvel>";
        return out.toString();
    };

    struct Case
    {
        const char* what;
        juce::String text;
    };
    // The third row puts '>' inside an attribute value and an element inside a comment, which
    // would mislead a depth count that takes brackets at face value. In the entity row, a has 10
    // characters, b 80, c 640 and d 5120, so the creator would grow to 40960.
    const Case cases[] = {
        { "deeply nested", "<korvel version=\"5\">" + repeat ("<a>", 200000) },
        { "nested past the limit", "<korvel version=\"5\">" + repeat ("<a>", 70) + repeat ("</a>", 70) + "</korvel>" },
        { "nested in quotes and comments",
          "<korvel version=\"5\">" + repeat ("<a x='>'><!-- <b/> -->", 70) + repeat ("</a>", 70) + "</korvel>" },
        { "too large", "<korvel version=\"5\"><meta description=\"" + repeat ("x", 9 * 1024 * 1024) + "\"/></korvel>" },
        { "many names", manyNames() },
        { "many elements", "<korvel version=\"5\">" + repeat ("<a/>", 200000) + "</korvel>" },
        { "entity expansion",
          "<?xml version=\"1.0\"?><!DOCTYPE korvel [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
          "<korvel version=\"5\" creator=\"&d;&d;&d;&d;&d;&d;&d;&d;\"/>" },
        { "self-referencing entity", "<!DOCTYPE korvel [<!ENTITY a \"&a;\">]><korvel version=\"5\" creator=\"&a;\"/>" },
    };

    for (const auto& c : cases)
    {
        auto target = makeEditedLiveState();
        const auto before = target.createCopy();
        // A steady clock is not affected by changes to the system time, so the measured span is
        // real elapsed time.
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = restoreText (target, c.text);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        EXPECT_FALSE (outcome.restored) << c.what;
        EXPECT_EQ (outcome.code, 2) << c.what;
        EXPECT_EQ (outcome.message, "Invalid project format") << c.what;
        EXPECT_TRUE (target.isEquivalentTo (before)) << c.what;
        // The limit is checked after the call returns; it reports a slow refusal but does not
        // interrupt one.
        EXPECT_LT (seconds, 5.0) << c.what;
    }

    // The limits leave room for real documents: nesting just below the limit still reads.
    const auto deepButFine = "<korvel version=\"5\"><state>" + repeat ("<a>", 60) + repeat ("</a>", 60) + "</state></korvel>";
    // The 60 elements sit inside korvel and state, 62 levels in all, and must parse, while 71
    // levels in the case above must not. A changed depth limit has to stay between these two. The
    // temporary byte block lives until the end of this expression.
    EXPECT_TRUE (StateLoader::parseDocument (bytesOf (deepButFine).getData(), deepButFine.getNumBytesAsUTF8()).isValid());

    // A stream longer than the limit is not read whole.
    juce::MemoryBlock huge (StateLoader::maximumDocumentBytes + 100, true);
    // Passing false makes the stream refer to the block without copying it, so huge has to outlive
    // the stream.
    juce::MemoryInputStream stream (huge, false);
    auto target = freshTarget();
    StateLoader loader (target, nullptr, StateLoader::Options::all());
    EXPECT_FALSE (loader.restoreState (stream, nullptr));
    EXPECT_EQ (loader.getStatusCode(), 2);
}

// Parses the same document in several textual forms and expects equal trees.
TEST (StateLoader, ParsesTheBytesOfTheFrameworksTextForms)
{
    const auto text = documentTextOf (makeEditedLiveState());
    // The tree from the unmodified text is the yardstick. The check after it matters because
    // invalid trees on both sides could otherwise pass as equal.
    const auto expected = StateLoader::parseDocument (bytesOf (text).getData(), text.getNumBytesAsUTF8());
    ASSERT_TRUE (expected.hasType (Keys::korvel));

    // Byte-order marks, foreign encoding declarations and no declaration at all.
    const juce::String variants[] = {
        juce::String::fromUTF8 ("\xef\xbb\xbf") + text,
        text.replace ("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""),
        text.fromFirstOccurrenceOf ("?>", false, false),
    };
    for (const auto& variant : variants)
    {
        // The bytes stay UTF-8 in each variant, even where the declaration says ISO-8859-1, so the
        // parser must not decode by the declared name.
        const auto bytes = bytesOf (variant);
        EXPECT_TRUE (StateLoader::parseDocument (bytes.getData(), bytes.getSize()).isEquivalentTo (expected))
            << variant.substring (0, 60);
    }
}

// Takes a version 0 document through the whole chain of conversions. Pads and parameter ids are
// keyed by MIDI note there, and slot is note minus 36, so note 36 becomes slot 0 and note 51 slot
// 15.
TEST (StateLoader, VersionZeroPadsMoveFromNotesToSlots)
{
    juce::MemoryOutputStream text;
    text << "<Korvel version=\"0\" creator=\"Korvel 0.2\"><sounds>";
    for (int note = 36; note <= 51; ++note)
        text << "<sound note=\"" << note << "\" name=\"Pad " << note << "\"><sampled url=\"file:///srv/" << note
             << ".wav\"/></sound>";
    text << "<sound note=\"60\" name=\"High\"/></sounds><KorvelParams>";
    // The ids use notes as well: "40:reserved1" belongs to slot 4. The view state is nested inside
    // the parameter node in this layout and still has to be found.
    text << "<PARAM id=\"36:volume\" value=\"-4\"/><PARAM id=\"51:reserved0\" value=\"-10\"/>"
            "<PARAM id=\"40:reserved1\" value=\"0.9\"/><PARAM id=\"36:sampleStart\" value=\"100\"/>"
            "<PARAM id=\"37:mute\" value=\"1\"/><ViewState selectedSlot=\"40\"/></KorvelParams></Korvel>";

    auto target = freshTarget();
    StateLoader loader (target, nullptr, StateLoader::Options::all());
    const auto bytes = bytesOf (text.toString());
    ASSERT_TRUE (loader.restoreState (bytes.getData(), bytes.getSize(), nullptr)) << loader.getStatusMessage();
    // Reports the version the document arrived with, not the one reached after conversion.
    EXPECT_EQ (loader.getLoadedVersion(), 0);

    const auto sounds = target.getChildWithName (Keys::sounds);
    ASSERT_EQ (sounds.getNumChildren(), 16) << "the pad on note 60 gets slot 24 and is dropped";
    for (int slot = 0; slot < 16; ++slot)
    {
        // Index and slot coincide because sixteen pads fill slots 0 to 15 and are sorted.
        const auto sound = sounds.getChild (slot);
        EXPECT_EQ ((int) sound[Keys::slot], slot);
        EXPECT_EQ (sound[Keys::name].toString(), "Pad " + juce::String (slot + 36));
        EXPECT_EQ (sound[Keys::location].toString(), "file:///srv/" + juce::String (slot + 36) + ".wav");
        EXPECT_FALSE (sound.hasProperty (Keys::note));
        // Version 4 to 5: every pad cuts its own previous voice.
        EXPECT_TRUE (sound.getChildWithName (Keys::chokeGroup).getChildWithProperty (Keys::index, slot).isValid());
    }

    EXPECT_DOUBLE_EQ (valueOf (target, "0:volume"), -4.0);
    EXPECT_DOUBLE_EQ (valueOf (target, "15:reserved0"), -10.0);
    EXPECT_DOUBLE_EQ (valueOf (target, "4:reserved1"), 0.5) << "version 2 sets the tone to neutral";
    EXPECT_DOUBLE_EQ (valueOf (target, "1:mute"), 1.0);
    // The selection was note 40 and has to move to slot 4 together with the pads.
    EXPECT_EQ ((int) target.getChildWithName (Keys::viewState)[Keys::selectedSlot], 4);
    EXPECT_EQ (target.getChildWithName (Keys::mapping)[Keys::preset].toString(), "chromatic");
    EXPECT_TRUE ((bool) target.getChildWithName (Keys::kit)[Keys::modified]);

    const auto history = target.getChildWithName (Keys::importHistory);
    // Each step from 0 to 4 leaves one entry naming the version it started from, in the order the
    // steps ran.
    ASSERT_EQ (history.getNumChildren(), 5);
    for (int version = 0; version < 5; ++version)
    {
        EXPECT_TRUE (history.getChild (version).hasType (Keys::conversion));
        EXPECT_EQ ((int) history.getChild (version)[Keys::version], version);
    }
}

// Runs the step from 3 to 4 alone. Nodes that sat directly under the root move into a state node,
// some under new names, and the flat parameter list is split up among the pads.
TEST (StateLoaderConversions, VersionThreeMovesLegacyNodesIntoTheStateNode)
{
    // Mixes a property that is renamed, url, with two that are dropped, so the later property
    // count can prove that nothing extra remains.
    const auto sound = node (Keys::sound, { { Keys::slot, 2 }, { Keys::url, "file:///srv/Kick.wav" },
                                            { juce::Identifier ("module"), "x" }, { juce::Identifier ("color"), "red" } });
    auto document = node (Keys::Korvel, { { Keys::version, 3 }, { Keys::creator, "Korvel 0.8" }, { Keys::label, "Old" } });
    document.appendChild (withChildren (node (Keys::sounds),
                                        { withChildren (sound, { withChildren (node (Keys::killGroup), { item (Keys::index, 3) }) }) }),
                          nullptr);
    // Of these, the volume and pan of slot 2 reach its pad. The value 1.0 for 7:volume has no pad
    // to go to.
    document.appendChild (withChildren (node (Keys::KorvelParams), { param ("2:volume", -9.0), param ("2:reserved0", 12.0),
                                                                     param ("2:mute", 0.2), param ("7:volume", 1.0) }),
                          nullptr);
    document.appendChild (node (Keys::ViewState, { { Keys::selectedSlot, 2 } }), nullptr);
    document.appendChild (withChildren (node (Keys::gmMapping), { node (Keys::triggerMap) }), nullptr);

    // Calls the conversion without the loader, so the result is still at version 4 and can be
    // inspected before the next step changes it.
    const auto root = StateLoaderConversions::fromVersion3 (document, nullptr);
    EXPECT_TRUE (root.hasType (Keys::korvel));
    EXPECT_EQ ((int) root[Keys::version], 4);
    EXPECT_EQ (root[Keys::creator].toString(), "Korvel 0.8");

    const auto state = root.getChildWithName (Keys::state);
    // The label moves from the root to the state, while version and creator stay on the root,
    // where the loader reads them.
    EXPECT_EQ (state[Keys::label].toString(), "Old");
    EXPECT_FALSE (state.hasProperty (Keys::version));
    EXPECT_FALSE (state.getChildWithName (Keys::KorvelParams).isValid());
    EXPECT_EQ ((int) state.getChildWithName (Keys::viewState)[Keys::selectedSlot], 2);
    EXPECT_TRUE (state.getChildWithName (Keys::generalMidiMapping).getChildWithName (Keys::triggerMap).isValid());
    EXPECT_EQ ((int) state.getChildWithName (Keys::importHistory).getChild (0)[Keys::version], 3);

    const auto pad = state.getChildWithName (Keys::sounds).getChild (0);
    EXPECT_EQ (pad[Keys::location].toString(), "file:///srv/Kick.wav");
    // The two that remain are slot and location.
    EXPECT_EQ (pad.getNumProperties(), 2) << "url, module and color are gone";
    EXPECT_EQ ((int) pad.getChildWithName (Keys::chokeGroup).getChild (0)[Keys::index], 3);
    const auto parameters = pad.getChildWithName (Keys::parameters);
    EXPECT_EQ (parameters.getNumChildren(), 2) << "volume and pan; the mute below 0.5 is not written";
    EXPECT_EQ ((double) parameters.getChildWithName (Keys::volume)[Keys::db], -9.0);
    // A pan of 12.0 is written as text with its side, "12R".
    EXPECT_EQ (parameters.getChildWithName (Keys::pan)[Keys::position].toString(), "12R");

    // With nothing to move, just the version number changes: no state node appears and the root
    // keeps its old type.
    auto empty = node (Keys::Korvel, { { Keys::version, 3 } });
    EXPECT_TRUE (StateLoaderConversions::fromVersion3 (empty, nullptr).isEquivalentTo (node (Keys::Korvel, { { Keys::version, 4 } })));
}

// Runs the step from 4 to 5 alone, once with the sounds under a state and once under a kit, since
// both kinds of document go through it.
TEST (StateLoaderConversions, VersionFourPadsChokeThemselves)
{
    for (const auto& top : { Keys::state, Keys::kit })
    {
        // This pad already has a choke group with index 2, and the other pad has none, so both
        // extending and creating a group are covered.
        auto pad = withChildren (node (Keys::sound, { { Keys::slot, 6 } }),
                                 { withChildren (node (Keys::chokeGroup), { item (Keys::index, 2) }) });
        const auto document = withChildren (node (Keys::korvel, { { Keys::version, 4 } }),
                                            { withChildren (node (top), { withChildren (node (Keys::sounds),
                                                                                        { pad, node (Keys::sound, { { Keys::slot, 1 } }) }) }) });

        const auto converted = StateLoaderConversions::fromVersion4 (document);
        EXPECT_EQ ((int) converted[Keys::version], 5);
        const auto child = converted.getChildWithName (top);
        const auto sounds = child.getChildWithName (Keys::sounds);
        const auto groupOf = [&sounds] (int index) { return sounds.getChild (index).getChildWithName (Keys::chokeGroup); };
        EXPECT_EQ (groupOf (0).getNumChildren(), 2);
        // The pad's own slot is added after the existing index, giving 2 then 6. The pad in slot
        // 1, which had no group, gets one that holds 1.
        EXPECT_EQ ((int) groupOf (0).getChild (1)[Keys::index], 6);
        EXPECT_EQ ((int) groupOf (1).getChild (0)[Keys::index], 1);
        EXPECT_EQ ((int) child.getChildWithName (Keys::importHistory).getChild (0)[Keys::version], 4);
        // A state document gets a kit node marked as modified; in a kit document the sounds'
        // parent is the kit itself, and no such node is expected inside it.
        EXPECT_EQ (child.getChildWithName (Keys::kit).hasProperty (Keys::modified), top == Keys::state) << top.toString();
        // Walks root, top node, sounds, first pad. One remaining index shows that the conversion
        // worked on a copy.
        EXPECT_EQ (document.getChild (0).getChild (0).getChild (0).getChildWithName (Keys::chokeGroup).getNumChildren(), 1)
            << "the original is left alone";
    }
}

// Damages a valid document at random and loads it 3000 times. Some results may still parse, so the
// test demands consistency from the loader instead of a refusal.
TEST (StateLoader, DamagedDocumentsNeverHarmTheLoader)
{
    const auto text = documentTextOf (makeEditedLiveState());
    const auto original = bytesOf (text);
    // The fixed seed gives the same sequence on each run, so a failing round number can be
    // reproduced.
    juce::Random random (20240611);
    // Favours characters that carry meaning in XML, plus two bytes that break UTF-8.
    const char replacements[] = "<>/\"'=&;![]?-x0 \x80\xff";

    for (int round = 0; round < 3000; ++round)
    {
        // Each round starts from a fresh copy, so damage does not pile up.
        juce::MemoryBlock damaged (original);
        auto* bytes = static_cast<char*> (damaged.getData());
        // Makes one to eight edits, which may hit the same byte twice. Subtracting 1 from sizeof
        // keeps the terminating zero out of the choice.
        for (int edit = 1 + random.nextInt (8); --edit >= 0;)
            bytes[random.nextInt ((int) damaged.getSize())] = replacements[random.nextInt ((int) sizeof (replacements) - 1)];
        // About half the rounds also cut the document to a random shorter length, possibly to
        // nothing.
        if (random.nextBool())
            damaged.setSize ((size_t) random.nextInt ((int) damaged.getSize()));

        auto target = freshTarget();
        StateLoader loader (target, nullptr, StateLoader::Options::all());
        const auto restored = loader.restoreState (damaged.getData(), damaged.getSize(), nullptr);
        // The return value and the status code must agree: true goes with code 0 and false with
        // another code.
        EXPECT_EQ (restored, loader.getStatusCode() == 0) << round;
        // Whether or not the load succeeded, the target must still have its parameter block.
        EXPECT_TRUE (target.getChildWithName (Keys::parameters).isValid()) << round;
    }
}

// Distinguishes two kinds of bad number. A value that is not finite gives the default, so -inf dB
// yields 0.0 and not the lower end; a finite value outside the range goes to the nearest limit, so
// 400 dB yields 6.0 and 99999 ct yields 1200.0.
TEST (StateLoader, NumbersThatAreNotFiniteGiveTheDefaultAndOthersAreClamped)
{
    struct Case
    {
        const char* parameterXml;
        const char* id;
        double expected;
    };
    const Case cases[] = {
        {"<volume db=\"nan\"/>", "0:volume", 0.0},
        {"<volume db=\"-inf\"/>", "0:volume", 0.0},
        {"<volume db=\"400\"/>", "0:volume", 6.0},
        {"<shape macro=\"inf\"/>", "0:shape", 0.5},
        {"<compression macro=\"-3\"/>", "0:compression", 0.0},
        {"<tuning ct=\"inf\"/>", "0:tuning", 0.0},
        {"<tuning ct=\"99999\"/>", "0:tuning", 1200.0},
        {"<pan position=\"nanL\"/>", "0:reserved0", 0.0},
        {"<pan position=\"infR\"/>", "0:reserved0", 0.0},
        {"<tone macro=\"nan\"/>", "0:reserved1", 0.5},
        {"<tone macro=\"0.25\"/>", "0:reserved1", 0.25},
    };
    for (const auto& c : cases)
    {
        auto target = freshTarget();
        const auto text = juce::String ("<korvel version=\"5\"><state><sounds><sound slot=\"0\"><parameters>") +
                          c.parameterXml + "</parameters></sound></sounds></state></korvel>";
        // A bad number does not make the document fail; the load goes on with the replaced value.
        ASSERT_TRUE (restoreText (target, text).restored) << c.parameterXml;
        const auto value = valueOf (target, c.id);
        EXPECT_TRUE (std::isfinite (value)) << c.parameterXml;
        EXPECT_DOUBLE_EQ (value, c.expected) << c.parameterXml;
    }
}

// Checks which internal paths may turn into a location. Accepted paths consist of plain names
// separated by single forward slashes.
TEST (StateLoader, EntryPathsThatNameAnotherFileAreRefused)
{
    struct Case
    {
        const char* internal;
        bool accepted;
    };
    // The refused rows cover parent and current-folder segments, empty segments from a double,
    // leading or trailing slash, and a backslash.
    const Case cases[] = {
        {"Samples/Kick.wav", true},     {"Samples/Kicks/01.wav", true},
        {"Samples/../kit1.xml", false}, {"Samples/./Kick.wav", false},
        {"Samples//Kick.wav", false},   {"/Samples/Kick.wav", false},
        {"Samples\\Kick.wav", false},   {"..", false},
        {"Samples/Kick.wav/", false},
    };
    const auto kit = std::make_shared<FakeKit> (juce::File ("/srv/Kits/Mine.korvel"));
    for (const auto& c : cases)
    {
        juce::ValueTree kitNode (Keys::kit);
        kitNode.getOrCreateChildWithName (Keys::sounds, nullptr)
            .appendChild (node (Keys::sound, {{Keys::slot, 0}, {Keys::internal, c.internal}}), nullptr);
        auto target = freshTarget();
        StateLoader loader (target, nullptr, StateLoader::Options::openKit());
        // The load succeeds even for a refused path; the consequence is just that the sound has no
        // location.
        ASSERT_TRUE (loader.restoreState (withChildren (node (Keys::korvel, {{Keys::version, 5}}), {kitNode}), kit));
        const auto location = target.getChildWithName (Keys::sounds).getChild (0)[Keys::location].toString();
        EXPECT_EQ (location.isNotEmpty(), c.accepted) << c.internal << " gave " << location;
        // Asks the path check directly as well, so that it and the loader cannot drift apart
        // unnoticed.
        EXPECT_EQ (SampleSource::isPlainEntryPath (c.internal), c.accepted) << c.internal;
    }
}
