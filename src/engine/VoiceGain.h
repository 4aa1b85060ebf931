#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel
{

/** A voice's level stages: the velocity gain, applied before compression, and the
    volume gain, applied after tone, which glides over 5 ms when the pad's volume or mute
    changes and fades to silence when the voice is choked. */
class VoiceGain
{
public:
    /** Linear gain of the pad's `volume`: 0 when muted or at -60 dB and below. */
    static float gainForVolume (float volumeDb, bool muted) noexcept;

    /** Velocity (0 … 1) to gain: its square. */
    static float gainForVelocity (float velocity) noexcept { return velocity * velocity; }

    void prepare (double outputSampleRate) noexcept;

    /** Voice start: velocity and volume apply at once. */
    void start (float velocity, float volumeDb, bool muted) noexcept;

    void applyVelocity (juce::AudioBuffer<float>& buffer, int numFrames) const noexcept;

    /** The volume to glide to; ignored once the voice fades out. */
    void setVolume (float volumeDb, bool muted) noexcept;

    /** Glides to silence (at once when no ramp is configured). */
    void fadeOut() noexcept;
    bool isFadingOut() const noexcept { return fadingOut; }

    /** Multiplies by the volume gain (gliding or settled) times `extraGain`. */
    void applyVolume (juce::AudioBuffer<float>& buffer, int numFrames, float extraGain = 1.0f) noexcept;
    /** True while the volume glides; otherwise every frame takes getSettledVolumeGain(). */
    bool isGliding() const noexcept { return volume.isSmoothing(); }
    float getSettledVolumeGain() const noexcept { return volume.getTargetValue(); }

    float getVelocityGain() const noexcept { return velocityGain; }
    float getCurrentVolumeGain() const noexcept { return volume.getCurrentValue(); }

private:
    float velocityGain = 1.0f;
    bool fadingOut = false;
    juce::SmoothedValue<float> volume;
};

} // namespace korvel
