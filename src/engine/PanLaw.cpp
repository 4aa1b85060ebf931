#include "engine/PanLaw.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace korvel
{

namespace
{
constexpr size_t tableSize = 512;

float sideGain (float distance) { return 1.1f - 1.1f * std::pow (distance, 2.9f); }

// Built during static initialisation so that no audio thread ever builds them.
const juce::dsp::LookupTableTransform<float> leftTable { [] (float q) { return sideGain (q); }, 0.0f, 1.0f, tableSize };
const juce::dsp::LookupTableTransform<float> rightTable { [] (float q) { return sideGain (1.0f - q); }, 0.0f, 1.0f,
                                                        tableSize };
} // namespace

float PanLaw::left (float position) noexcept { return leftTable.processSample (position); }

float PanLaw::right (float position) noexcept { return rightTable.processSample (position); }

} // namespace korvel
