#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace korvel
{

class VoiceDispatcher;

/** The pads' parameter values in document form: a copy of the live `sounds` whose
    `sound` children each carry a `parameters` child with one node per parameter. */
namespace PadParameterNodes
{
/** The document node for one parameter value (`volume` {`db`}, `shape` {`macro`}, `pan`
    {`position`} …), without detail children. `mute` and `solo` give an empty node only when
    the value is above 0.5 and an invalid tree otherwise; unknown names give an invalid tree. */
juce::ValueTree create (const juce::Identifier& name, double value);

/** Copies `sounds` and gives each `sound` the values of `parameterBlock` (a `parameters`
    tree of `PARAM` {`id`, `value`}) for its slot. With a dispatcher, `shape`, `compression`
    and `tone` also get the detail children of the pad's sound models. */
juce::ValueTree collect (const juce::ValueTree& sounds, const juce::ValueTree& parameterBlock,
                         const VoiceDispatcher* dispatcher);
} // namespace PadParameterNodes

} // namespace korvel
