/*
 * Turns detected hit regions into trimmed copies of a pad's sound node, then puts those copies on
 * consecutive pads. buildSlices gives out pad numbers without regard to the last pad, so the same
 * vector can feed padsFilled and placementNotice before perform commits anything. A slice's
 * destination travels in its slot property, and isPad decides in both padsFilled and perform
 * whether that pad exists. perform swaps the nodes and resets the parameters pad by pad.
 */
#include "analysis/SliceToPads.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"

namespace korvel::SliceToPads
{

namespace
{
bool isPad (int slot) noexcept { return slot >= 0 && slot < ParameterIds::numPads; }

// Redirects the choke-group items whose index is the source pad: with from 4 and to 6, an item
// with index 4 becomes 6 and one with index 2 stays. Without a chokeGroup child, the lookup gives
// an invalid tree and the loop has nothing to visit.
void renameChokeItem (juce::ValueTree slice, int from, int to)
{
    for (auto item : slice.getChildWithName (Keys::chokeGroup))
        if (item.hasType (Keys::item) && (int) item.getProperty (Keys::index, -1) == from)
            item.setProperty (Keys::index, to, nullptr);
}

void resetParameter (juce::RangedAudioParameter* parameter)
{
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture();
    // getDefaultValue and setValueNotifyingHost both use the normalised 0 to 1 scale, so no
    // conversion is needed.
    parameter->setValueNotifyingHost (parameter->getDefaultValue());
    parameter->endChangeGesture();
}
} // namespace

std::vector<juce::ValueTree> buildSlices (const juce::ValueTree& soundNode, int slot, SliceHints::Region trimRange,
                                          const std::vector<SliceHints::Region>& regions)
{
    const auto [trimStart, trimEnd] = trimRange;
    const auto sampleName = soundNode[Keys::name].toString();
    std::vector<juce::ValueTree> slices;

    for (const auto& [regionStart, regionEnd] : regions)
    {
        // Both ranges are half-open, so a region that merely touches the trim is skipped: with a
        // trim of [100, 500), region [0, 100) fails because 100 < 100 is false.
        if (! (regionStart < trimEnd && trimStart < regionEnd))
            continue;

        // Counting the slices kept so far, not the regions visited, means a skipped region leaves
        // no empty pad between slices.
        const auto pad = slot + (int) slices.size();
        const auto start = juce::jmax (trimStart, regionStart);
        // With a trim of [100, 500), region [400, 700) gives start 400 and end 500. The outer jmax
        // keeps the end from falling before the start.
        const auto end = juce::jmax (start, juce::jmin (regionEnd, trimEnd));

        // A deep copy leaves the source node untouched and has no parent, as appendChild expects.
        // The edits below pass no undo manager because the copy is not yet part of the sounds
        // tree.
        auto slice = soundNode.createCopy();
        slice.removeProperty (Keys::newSample, nullptr);
        slice.setProperty (Keys::slot, pad, nullptr);
        slice.setProperty (Keys::sampleStart, start, nullptr);
        slice.setProperty (Keys::sampleEnd, end, nullptr);
        slice.setProperty (Keys::sliced, true, nullptr);
        slice.setProperty (Keys::name, sliceName (sampleName, (int)slices.size() + 1), nullptr);
        renameChokeItem (slice, slot, pad);
        slices.push_back (slice);
    }
    return slices;
}

std::vector<juce::ValueTree> buildSlices (const SampledSound& sound, const SliceHints& hints)
{
    // The regions must be in the same playing order as the trims, hence the mode chosen from
    // isReversed.
    const auto trims = sound.getTrimRange();
    const auto mode = sound.isReversed() ? SliceHints::reversedMode : 0;
    return buildSlices (sound.getTree(), sound.getSlot(), { trims.start, trims.end }, hints.regions (mode));
}

// Keeps the order of the slices, which placementNotice relies on to read the first and last pad. A
// slice without a slot reads as -1 and is left out.
std::vector<int> padsFilled (const std::vector<juce::ValueTree>& slices)
{
    std::vector<int> pads;
    for (const auto& slice : slices)
        if (const auto slot = (int) slice.getProperty (Keys::slot, -1); isPad (slot))
            pads.push_back (slot);
    return pads;
}

juce::String sliceName (const juce::String& sampleName, int number)
{
    return (sampleName.isNotEmpty() ? sampleName + " " : juce::String()) + juce::String (number);
}

juce::String placementNotice (const std::vector<juce::ValueTree>& slices)
{
    const auto pads = padsFilled (slices);
    const auto total = (int)slices.size();
    const auto placed = (int)pads.size();
    // There is also no notice when no slice has a pad, which keeps front() and back() below from
    // reading an empty vector.
    if (placed >= total || pads.empty())
        return {};
    // Slots count from 0 and the text from 1. With 16 pads, five slices from slot 14 give "2 of 5
    // slices were placed on pads 15–16. The other 3 need free pads".
    const auto first = pads.front() + 1, last = pads.back() + 1;
    const auto where = first == last ? "on pad " + juce::String (first)
                                     : "on pads " + juce::String (first) +
                                           juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93")) + juce::String (last);
    const auto others = total - placed;
    return juce::String (placed) + " of " + juce::String (total) + " slices " + (placed == 1 ? "was" : "were") +
           " placed " + where + ". The other " + juce::String (others) +
           (others == 1 ? " needs a free pad" : " need free pads") +
           ": load the sample on an earlier pad to place every slice.";
}

void perform (juce::ValueTree sounds, const std::vector<juce::ValueTree>& slices,
              juce::AudioProcessorValueTreeState& parameters, juce::UndoManager* undoManager)
{
    for (const auto& slice : slices)
    {
        const auto slot = (int) slice.getProperty (Keys::slot, -1);
        if (! isPad (slot))
            continue;

        // Walking backwards keeps the indices still to be visited valid after a removal, and
        // clears every node on this slot if there are several.
        for (int i = sounds.getNumChildren(); --i >= 0;)
        {
            const auto child = sounds.getChild (i);
            if (child.hasType (Keys::sound) && (int)child.getProperty (Keys::slot, -1) == slot)
                sounds.removeChild (i, undoManager);
        }
        // Appending puts the new node last, so the order of children does not follow pad order;
        // nodes are found by their slot property.
        sounds.appendChild (slice, undoManager);
        resetPadParameters (parameters, slot);
    }
}

void resetPadParameters (juce::AudioProcessorValueTreeState& parameters, int pad)
{
    for (const auto& name : ParameterIds::mainParameterNames())
        resetParameter (parameters.getParameter (parameterId (pad, name)));
    for (const auto& name : ParameterIds::reservedParameterNames())
        resetParameter (parameters.getParameter (parameterId (pad, name)));
}

} // namespace korvel::SliceToPads
