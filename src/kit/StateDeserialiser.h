#pragma once

#include "common/Object.h"

#include <juce_data_structures/juce_data_structures.h>

namespace korvel
{

/** Reads a current-version document back into live form: the pads' parameters are
    gathered into one `parameters` block and the home folder is expanded. */
class StateDeserialiser : public Object
{
public:
    explicit StateDeserialiser (const juce::ValueTree& documentRoot);

    juce::String getClassName() const override { return "StateDeserialiser"; }

    /** A live-form copy of the root's `state` (or else `kit`) child with a `parameters`
        block; invalid when the root holds neither. */
    juce::ValueTree deserialiseState() const;

private:
    juce::ValueTree root;
};

} // namespace korvel
