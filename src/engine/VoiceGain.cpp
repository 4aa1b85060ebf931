/*
 * Scales a voice's audio in two steps: a fixed gain taken from the velocity at the start, and a
 * volume gain that glides towards a target. prepare() sets the glide length, start() sets both
 * gains, and setVolume() and fadeOut() move the target that applyVolume() follows.
 */
#include "engine/VoiceGain.h"

#include <algorithm>
#include <cmath>

namespace korvel
{

float VoiceGain::gainForVolume (float volumeDb, bool muted) noexcept
{
    if (muted || volumeDb <= -60.0f)
        return 0.0f;
    return std::pow (10.0f, volumeDb / 20.0f);
}

// The ramp is 240 steps long at 48000 Hz.
void VoiceGain::prepare (double outputSampleRate) noexcept { volume.reset (outputSampleRate, 0.005); }

void VoiceGain::start (float velocity, float volumeDb, bool muted) noexcept
{
    velocityGain = gainForVelocity (velocity);
    fadingOut = false;
    // Sets current and target value together, so a glide left from the last note ends here.
    volume.setCurrentAndTargetValue (gainForVolume (volumeDb, muted));
}

void VoiceGain::applyVelocity (juce::AudioBuffer<float>& buffer, int numFrames) const noexcept
{
    numFrames = std::min (numFrames, buffer.getNumSamples());
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), velocityGain, numFrames);
}

void VoiceGain::setVolume (float volumeDb, bool muted) noexcept
{
    if (! fadingOut)
        volume.setTargetValue (gainForVolume (volumeDb, muted));
}

void VoiceGain::fadeOut() noexcept
{
    // Stays set until the next start(), so a later setVolume() cannot bring the fading voice back.
    fadingOut = true;
    volume.setTargetValue (0.0f);
}

void VoiceGain::applyVolume (juce::AudioBuffer<float>& buffer, int numFrames, float extraGain) noexcept
{
    numFrames = std::min (numFrames, buffer.getNumSamples());
    const auto numChannels = buffer.getNumChannels();
    auto* const* channels = buffer.getArrayOfWritePointers();
    int i = 0;

    // Per-frame gains only while gliding; the rest of the block takes the settled gain.
    for (; i < numFrames && volume.isSmoothing(); ++i)
    {
        // One step per frame, shared by the channels, keeps them at equal gain.
        const auto gain = volume.getNextValue() * extraGain;
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= gain;
    }

    if (i < numFrames)
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply (channels[ch] + i, volume.getTargetValue() * extraGain, numFrames - i);
}

} // namespace korvel
