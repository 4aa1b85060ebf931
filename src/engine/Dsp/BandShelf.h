#pragma once

#include "engine/Dsp/Biquad.h"
#include "engine/Dsp/ParamInfo.h"
#include "engine/Dsp/Params.h"

namespace korvel::Dsp::RBJ::Design
{

/** A peaking band that boosts or cuts around a centre frequency, with its width in
    octaves (the RBJ cookbook's peaking equaliser). Parameters: sample rate, centre
    frequency, gain in dB, bandwidth in octaves. */
class BandShelf
{
public:
    static const char* getName() noexcept { return "RBJ Band Shelf"; }
    static int getNumParams() noexcept { return 4; }
    static ParamInfo getParamInfo (int index) noexcept;

    static Biquad design (const Params& params) noexcept;
    static Biquad design (double sampleRate, double centreHz, double gainDb, double bandwidthOctaves) noexcept;

    /** Centres closer to the Nyquist frequency are lowered to this fraction of the
        sample rate: nearer, the bandwidth term grows without bound and the poles reach
        the unit circle. */
    static constexpr double highestCentre = 0.45;
};

} // namespace korvel::Dsp::RBJ::Design
