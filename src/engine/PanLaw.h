#pragma once

namespace korvel
{

/** The pads' pan law over a position q from 0 (hard left) to 1 (hard right): left gain
    1.1 - 1.1 q^2.9 and right gain 1.1 - 1.1 (1 - q)^2.9, so the centre gives 0.953 on
    both sides and a hard-panned side 1.1. Read from 512-point tables built at program
    start, with linear interpolation; positions outside 0 … 1 are clamped. */
class PanLaw
{
public:
    static float left (float position) noexcept;
    static float right (float position) noexcept;
};

} // namespace korvel
