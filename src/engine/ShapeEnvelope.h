#pragma once

#include "engine/MSEGEnvelope.h"

namespace korvel
{

/** The amplitude envelope of a pad: four points at seconds from the voice start. */
using ShapeEnvelope = MSEGEnvelope<4>;

/** Turns the `shape` macro (0 … 1) and a region duration in seconds into the pad's
    amplitude envelope: low values cut the sound short after a brief hold, 0.5 plays the
    region unchanged, high values fade in (over the whole region at 1). The points are
    start, end of attack, end of hold, end of decay. */
ShapeEnvelope buildShapeEnvelope (double shape, double duration) noexcept;

} // namespace korvel
