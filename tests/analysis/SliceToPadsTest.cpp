/*
 * Checks how SliceToPads turns one pad's `sound` node and a list of regions into a node per slice,
 * and how those nodes then take over pads in a processor's state. The helpers build input nodes
 * and flatten results into vectors that compare with ==. The first test runs buildSlices on a
 * detached node; the second passes its output through padsFilled and perform, then checks both the
 * tree and the parameters.
 */
#include "analysis/SliceToPads.h"
#include "engine/AudioProcessor.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"
#include "support/ProcessorFixture.h"

using namespace korvel;

namespace
{
using Regions = std::vector<SliceHints::Region>;

/** A `sound` node of a pad whose choke group names the pad itself and pad 3. */
juce::ValueTree padNode (int slot, const juce::String& name)
{
    juce::ValueTree node (Keys::sound);
    node.setProperty (Keys::slot, slot, nullptr);
    node.setProperty (Keys::name, name, nullptr);
    node.setProperty (Keys::location, "file:///nowhere/" + name + ".wav", nullptr);
    node.setProperty (Keys::md5, "0123456789abcdef0123456789abcdef", nullptr);
    // Set so that the tests can tell a slice, which must lose this property, from the source node,
    // which must keep it.
    node.setProperty (Keys::newSample, true, nullptr);
    auto choke = node.getOrCreateChildWithName (Keys::chokeGroup, nullptr);
    for (int index : { slot, 3 })
    {
        juce::ValueTree item (Keys::item);
        // setProperty returns the tree it was called on, so the item is filled in and appended in
        // one expression.
        choke.appendChild (item.setProperty (Keys::index, index, nullptr), nullptr);
    }
    return node;
}

// Keeps child order, so a comparison also checks the order of the items. A node without a choke
// group gives an empty vector.
std::vector<int> chokeIndices (const juce::ValueTree& node)
{
    std::vector<int> indices;
    for (const auto& item : node.getChildWithName (Keys::chokeGroup))
        indices.push_back (item[Keys::index]);
    return indices;
}

std::vector<std::pair<int, int>> trims (const std::vector<juce::ValueTree>& slices)
{
    std::vector<std::pair<int, int>> result;
    for (const auto& s : slices)
        result.emplace_back (s[Keys::sampleStart], s[Keys::sampleEnd]);
    return result;
}

/** Counts the change gestures of one parameter. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
    int begun = 0, ended = 0;
};
} // namespace

// Runs one pad through several trims. With trims 1200 to 4500, the region 0 to 1000 drops out,
// 1000 to 2500 starts at 1200 and 4000 to 6000 ends at 4500.
TEST (SliceToPads, SlicesAreTheRegionsInsideTheTrimsOnConsecutivePads)
{
    const auto node = padNode (5, "loop");
    // Regions are start and end pairs, not lengths, and each ends where the next begins.
    const Regions regions { { 0, 1000 }, { 1000, 2500 }, { 2500, 4000 }, { 4000, 6000 } };

    struct Case
    {
        const char* what;
        SliceHints::Region trims;
        std::vector<std::pair<int, int>> expected;
    };
    const Case cases[] = {
        { "the whole sample", { 0, 6000 }, { { 0, 1000 }, { 1000, 2500 }, { 2500, 4000 }, { 4000, 6000 } } },
        { "trims cut the outer slices", { 1200, 4500 }, { { 1200, 2500 }, { 2500, 4000 }, { 4000, 4500 } } },
        { "a region that only touches the trims is left out", { 1000, 4000 }, { { 1000, 2500 }, { 2500, 4000 } } },
        { "trims inside one region", { 1100, 2400 }, { { 1100, 2400 } } },
        { "trims past every region", { 7000, 8000 }, {} },
    };

    for (const auto& c : cases)
    {
        const auto slices = SliceToPads::buildSlices (node, 5, c.trims, regions);
        EXPECT_EQ (trims (slices), c.expected) << c.what;
        // A single slice is not enough: canSlice must be true only from two slices up.
        EXPECT_EQ (SliceToPads::canSlice (slices), c.expected.size() > 1) << c.what;
        for (size_t k = 0; k < slices.size(); ++k)
        {
            EXPECT_EQ ((int) slices[k][Keys::slot], 5 + (int) k) << c.what;
            EXPECT_TRUE ((bool) slices[k][Keys::sliced]) << c.what;
            EXPECT_FALSE (slices[k].hasProperty (Keys::newSample)) << c.what;
            // The pad's reference to itself moves with the slice while pad 3 stays: the third
            // slice, on pad 7, lists 7 and 3.
            EXPECT_EQ (chokeIndices (slices[k]), (std::vector<int> { 5 + (int) k, 3 })) << c.what;
        }
    }

    // ValueTree copies share their data, so slices made without a deep copy would have changed
    // this node too.
    EXPECT_EQ (chokeIndices (node), (std::vector<int> { 5, 3 })) << "the pad's own node is left alone";
    EXPECT_TRUE (node.hasProperty (Keys::newSample));
}

// Four slices starting at pad 14 fill only pads 14 and 15; the last two are dropped. Pad 13 gets
// the same settings beforehand and serves as the control.
TEST (SliceToPads, FourSlicesFromPadFourteenReplaceOnlyPadsFourteenAndFifteen)
{
    auto processor = test::makeProcessor();
    auto& parameters = processor->getParameterState();
    // A handle to the processor's own node, so children appended here become part of its state.
    auto sounds = processor->getStateTree().getChildWithName (Keys::sounds);
    for (int pad : { 13, 14, 15 })
        sounds.appendChild (padNode (pad, "pad" + juce::String (pad)), nullptr);
    // ValueTree equality compares the underlying node, so the later check proves that this very
    // node stayed, not a lookalike.
    const auto padThirteen = sounds.getChild (0);

    const auto set = [&] (int pad, const juce::Identifier& name, float value)
    {
        // The host-facing setter takes a normalised value, hence the conversion; the getter below
        // reads real units such as -12.
        auto* parameter = parameters.getParameter (parameterId (pad, name));
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    const auto value = [&] (int pad, const juce::Identifier& name)
    { return parameters.getRawParameterValue (parameterId (pad, name))->load(); };
    for (int pad : { 13, 14, 15 })
    {
        set (pad, Keys::volume, -12.0f);
        set (pad, Keys::shape, 0.4f);
        set (pad, Keys::pan, 20.0f);
        set (pad, Keys::mute, 1.0f);
        set (pad, Keys::reserved3, 1.0f);
    }

    GestureCounter gestures;
    // Attached after the setup above, so that only perform's gestures are counted.
    parameters.getParameter ("15:reserved1")->addListener (&gestures);

    const Regions regions { { 0, 1000 }, { 1000, 2500 }, { 2500, 4000 }, { 4000, 6000 } };
    const auto slices = SliceToPads::buildSlices (sounds.getChild (1), 14, { 0, 6000 }, regions);
    ASSERT_EQ (slices.size(), 4u);
    EXPECT_EQ (SliceToPads::padsFilled (slices), (std::vector<int> { 14, 15 }));

    SliceToPads::perform (sounds, slices, parameters);
    // The listener is a local object and must be detached before it goes out of scope.
    parameters.getParameter ("15:reserved1")->removeListener (&gestures);

    ASSERT_EQ (sounds.getNumChildren(), 3);
    EXPECT_EQ (sounds.getChild (0), padThirteen);
    // Looked up by slot, so the test does not depend on the child order perform leaves. Three
    // entries for three children also prove that no slot occurs twice.
    std::map<int, juce::ValueTree> bySlot;
    for (const auto& node : sounds)
        bySlot[(int) node[Keys::slot]] = node;
    ASSERT_EQ (bySlot.size(), 3u);
    EXPECT_EQ (bySlot[14], slices[0]);
    EXPECT_EQ (bySlot[15], slices[1]);
    for (int pad : { 14, 15 })
    {
        const auto& node = bySlot[pad];
        // Both names come from the sliced pad: pad 15 becomes "pad14 2", not a variant of its
        // former "pad15".
        EXPECT_EQ (node[Keys::name].toString(), "pad14 " + juce::String (pad - 13)) << "named after the sample and its number";
        EXPECT_EQ (node[Keys::md5].toString(), "0123456789abcdef0123456789abcdef");
        EXPECT_TRUE ((bool) node[Keys::sliced]);
        EXPECT_EQ (chokeIndices (node), (std::vector<int> { pad, 3 }));
    }
    EXPECT_EQ (trims ({ bySlot[14], bySlot[15] }), (std::vector<std::pair<int, int>> { { 0, 1000 }, { 1000, 2500 } }));

    for (int pad : { 14, 15 })
        for (const auto& name : ParameterIds::mainParameterNames())
        {
            auto* parameter = parameters.getParameter (parameterId (pad, name));
            // Both sides are normalised, so no conversion is needed.
            EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << pad << ":" << name.toString();
        }
    EXPECT_EQ (value (14, Keys::reserved3), 0.0f);
    EXPECT_EQ (value (13, Keys::volume), -12.0f) << "pad 13 keeps its settings";
    EXPECT_EQ (value (13, Keys::mute), 1.0f);
    EXPECT_EQ (value (13, Keys::reserved3), 1.0f);
    // One begin matched by one end: the reset reaches the host as a single complete gesture.
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
}
