/*
 * Describes the four parameters by list index and turns their values into normalised biquad
 * coefficients. The index is only a position in the list; each entry's id picks the slot in Params
 * that design() reads.
 */
#include "engine/Dsp/BandShelf.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace korvel::Dsp::RBJ::Design
{

ParamInfo BandShelf::getParamInfo (int index) noexcept
{
    switch (index)
    {
    case 0:
        return { idSampleRate, "Fs", "Sample Rate", 11025.0, 192000.0, 44100.0, false };
    case 1:
        return { idFrequency, "Fc", "Center Frequency", 10.0, 22040.0, 2000.0, false };
    case 2:
        return { idGain, "Gain", "Gain", -24.0, 24.0, -6.0, false };
    case 3:
        return { idBandwidth, "BW", "Bandwidth (Octaves)", -4.0, 4.0, 1.0, true };
    default:
        return {};
    }
}

Biquad BandShelf::design (const Params& params) noexcept
{
    return design (params[idSampleRate], params[idFrequency], params[idGain], params[idBandwidth]);
}

Biquad BandShelf::design (double sampleRate, double centreHz, double gainDb, double bandwidthOctaves) noexcept
{
    // The ceiling follows the rate: at 44100 Hz it is 19845 Hz, so a centre of 22040 Hz is lowered
    // to that.
    const auto centre = std::min (centreHz, highestCentre * sampleRate);
    // The square root of the linear gain: at the centre the response is (alpha * a) / (alpha / a)
    // = a * a, so -6 dB gives 0.708 here and 0.501 there.
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto w0 = 2.0 * juce::MathConstants<double>::pi * centre / sampleRate;
    const auto sn = std::sin (w0), cs = std::cos (w0);
    const auto alpha = sn * std::sinh (std::log (2.0) / 2.0 * bandwidthOctaves * w0 / sn);

    return Biquad::fromUnnormalised (1.0 + alpha / a, -2.0 * cs, 1.0 - alpha / a, 1.0 + alpha * a, -2.0 * cs,
                                     1.0 - alpha * a);
}

} // namespace korvel::Dsp::RBJ::Design
