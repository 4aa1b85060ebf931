/*
 * Builds the table that turns controller values into normalised parameter values, bent so that one
 * of them hits the default.
 */
#include "engine/ParameterMapping.h"

#include <cmath>

namespace korvel
{

ParameterMapping::ParameterMapping (juce::RangedAudioParameter& target, std::atomic<float>* raw)
    : parameter (&target), rawValue (raw), table (makeTable (target.getDefaultValue()))
{
}

ParameterMapping::Table ParameterMapping::makeTable (float normalisedDefault)
{
    Table table;
    for (size_t k = 0; k < table.size(); ++k)
        table[k] = (float) k / 127.0f;

    // A default within one step of either end is already reached (or nearly) by 0 or 127.
    const double dv = normalisedDefault;
    if (dv > 0.007873 && dv < 0.992127)
    {
        // For a default of 0.5, d is 64: entry 64 drops from 0.5039 to 0.5, and entries 63 and 65
        // drop by half that gap, 0.00197.
        const int d = (int) std::ceil (dv * 127.0);
        const auto lowering = (float) (((double) d / 127.0 - dv) / 2.0);
        table[(size_t) d] = normalisedDefault;
        // The two guards keep the neighbours' shift off entries 0 and 127, so both ends of the
        // range stay reachable.
        if (d > 1)
            table[(size_t) d - 1] -= lowering;
        if (d < 126)
            table[(size_t) d + 1] -= lowering;
    }
    return table;
}

} // namespace korvel
