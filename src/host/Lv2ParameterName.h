#pragma once

#include <juce_core/juce_core.h>

namespace korvel
{

/** The name the LV2 build publishes a parameter under. The LV2 wrapper builds each
    parameter's URI from its id, and a pad id ("3:volume") starts with a digit and holds a
    colon, both of which the wrapper folds to '_' so that pads 0…9 would share one URI. The
    LV2 wrapper alone sees pad ids rewritten as "pad3_volume"; the ids themselves (saved
    states, kit files, the other formats) are untouched. */
struct Lv2ParameterName
{
    /** "pad<p>_<name>" for a pad parameter id "<p>:<name>"; any other text unchanged. */
    static juce::String fromParameterId (const juce::String& id);
};

} // namespace korvel
