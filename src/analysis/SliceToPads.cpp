/*
 * Cuts a sound into consecutive pads. buildSlices makes one copy of the sound's node per region
 * that overlaps the trim range, and perform puts those copies into the sound list and resets the
 * parameters of the pads they land on. Slices numbered past the last pad are still built, but
 * padsFilled and perform both pass over them.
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

// The copied node still names its old slot in its choke group, so that item must follow the slice
// to its new pad. Without a choke group the loop has nothing to visit.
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
    // The gesture pair lets the host treat the reset as one complete edit. The default is already
    // normalised, as setValueNotifyingHost expects.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->getDefaultValue());
    parameter->endChangeGesture();
}
} // namespace

std::vector<juce::ValueTree> buildSlices (const juce::ValueTree& soundNode, int slot, SliceHints::Region trimRange,
                                          const std::vector<SliceHints::Region>& regions)
{
    const auto [trimStart, trimEnd] = trimRange;
    std::vector<juce::ValueTree> slices;

    for (const auto& [regionStart, regionEnd] : regions)
    {
        if (! (regionStart < trimEnd && trimStart < regionEnd))
            continue;

        // Counts the slices kept so far, so skipped regions leave no empty pads in between.
        const auto pad = slot + (int) slices.size();
        // A trim of 100 to 400 cuts a region of 50 to 150 down to 100 to 150, while a region of 0
        // to 100 was skipped above because ends are exclusive.
        const auto start = juce::jmax (trimStart, regionStart);
        const auto end = juce::jmax (start, juce::jmin (regionEnd, trimEnd));

        auto slice = soundNode.createCopy();
        // Left in place, this flag would make the load job measure leading silence and use it
        // instead of the slice's own sampleStart.
        slice.removeProperty (Keys::newSample, nullptr);
        slice.setProperty (Keys::slot, pad, nullptr);
        slice.setProperty (Keys::sampleStart, start, nullptr);
        slice.setProperty (Keys::sampleEnd, end, nullptr);
        slice.setProperty (Keys::sliced, true, nullptr);
        renameChokeItem (slice, slot, pad);
        slices.push_back (slice);
    }
    return slices;
}

std::vector<juce::ValueTree> buildSlices (const SampledSound& sound, const SliceHints& hints)
{
    const auto trims = sound.getTrimRange();
    const auto mode = sound.isReversed() ? SliceHints::reversedMode : 0;
    return buildSlices (sound.getTree(), sound.getSlot(), { trims.start, trims.end }, hints.regions (mode));
}

std::vector<int> padsFilled (const std::vector<juce::ValueTree>& slices)
{
    std::vector<int> pads;
    for (const auto& slice : slices)
        if (const auto slot = (int) slice.getProperty (Keys::slot, -1); isPad (slot))
            pads.push_back (slot);
    return pads;
}

void perform (juce::ValueTree sounds, const std::vector<juce::ValueTree>& slices,
              juce::AudioProcessorValueTreeState& parameters)
{
    for (const auto& slice : slices)
    {
        const auto slot = (int) slice.getProperty (Keys::slot, -1);
        if (! isPad (slot))
            continue;

        // Runs backwards because removing a child shifts the indices of those after it. The pad's
        // old sounds go before the slice is appended, or the slice would be removed with them.
        for (int i = sounds.getNumChildren(); --i >= 0;)
        {
            const auto child = sounds.getChild (i);
            if (child.hasType (Keys::sound) && (int) child.getProperty (Keys::slot, -1) == slot)
                sounds.removeChild (i, nullptr);
        }
        sounds.appendChild (slice, nullptr);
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
