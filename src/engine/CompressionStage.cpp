/*
 * Sets up and restarts a voice's compression state.
 */
#include "engine/CompressionStage.h"

namespace korvel
{

void CompressionStage::prepare (double outputSampleRate) noexcept
{
    amount.reset (outputSampleRate, 0.005);
    compressor.setSampleRate (outputSampleRate);
}

void CompressionStage::start (float newAmount) noexcept
{
    // Without this, a reused voice would glide from its previous amount.
    amount.setCurrentAndTargetValue (newAmount);
    compressor.reset();
}

} // namespace korvel
