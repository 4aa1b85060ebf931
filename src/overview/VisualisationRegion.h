#pragma once

#include "engine/MSEGEnvelope.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace korvel
{

class SampledSound;

/** The frames a voice plays of a sound (its effective region), read in playing order in
    blocks, and the relative shape make-up the pictures apply. Used by the visualisation
    jobs on the pool; the sound's buffer never changes once loaded. */
class VisualisationRegion
{
public:
    explicit VisualisationRegion (const SampledSound& sound);

    int getNumFrames () const noexcept { return numFrames; }
    double getSampleRate () const noexcept { return sampleRate; }

    /** Copies `count` frames of channel 0 starting `done` frames into the region, in
        playing order (a reversed sound's frames come from the mirrored end, backwards). */
    void read (float* destination, int done, int count) const noexcept;

    /** The fade a voice applies over the last 20 ms of a region that ends before the
        sample does (as the voice's source stages build it), or null when there is none. */
    const MSEGEnvelope<3>* getEndFade () const noexcept { return hasEndFade ? &endFade : nullptr; }

    /** M(shape) / M(0.5) of the sound's newest shape make-up curve, or 1 without one (or
        when M(0.5) is zero): the region as drawn dry corresponds to shape 0.5. */
    static float relativeShapeMakeup (const SampledSound& sound, double shape) noexcept;

private:
    const float* samples = nullptr;
    int viewStart = 0;
    int numFrames = 0;
    bool reversed = false;
    double sampleRate = 0.0;
    bool hasEndFade = false;
    MSEGEnvelope<3> endFade;
};

} // namespace korvel
