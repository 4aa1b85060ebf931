#pragma once

#include <array>
#include <cstddef>

namespace korvel::Dsp
{

/** Identifiers of filter parameters: the index of each in Params. */
enum ParamId
{
    idSampleRate = 0,
    idFrequency = 1,
    idQ = 2,
    idBandwidth = 3,
    idBandwidthHz = 4,
    idGain = 5,
    idSlope = 6,
    idOrder = 7
};

/** A filter's parameter values, indexed by ParamId; a design reads the ones it uses. */
struct Params
{
    static constexpr int maxParams = 8;

    double& operator[] (int id) noexcept { return values[(std::size_t) id]; }
    double operator[] (int id) const noexcept { return values[(std::size_t) id]; }

    bool operator== (const Params& other) const noexcept { return values == other.values; }
    bool operator!= (const Params& other) const noexcept { return values != other.values; }

    std::array<double, maxParams> values {};
};

} // namespace korvel::Dsp
