/*
 * Resolves a sound's effective region into a pointer, an offset and a direction once, so that
 * blocks can then be copied out in playing order. It holds a bare pointer into the sound's buffer,
 * so the sound must outlive it.
 */
#include "overview/VisualisationRegion.h"

#include "engine/SampledSound.h"

#include <algorithm>

namespace korvel
{

VisualisationRegion::VisualisationRegion (const SampledSound& sound)
{
    const auto& buffer = sound.getSampleBuffer ();
    // Leaves zero frames and a null sample pointer; callers must check getNumFrames before they
    // read.
    if (!sound.isLoaded () || buffer.getNumChannels () == 0)
        return;

    const int length = std::min (sound.getLengthInSamples (), buffer.getNumSamples ());
    const auto region = sound.effectiveRegion ();
    const int start = juce::jlimit (0, length, region.start);
    const int end = juce::jlimit (start, length, region.end);

    reversed = sound.isReversed ();
    // Mirrored for a reversed sound: region 100 … 300 of 1000 frames starts at stored frame 700.
    viewStart = reversed ? length - end : start;
    numFrames = end - start;
    samples = buffer.getReadPointer (0);
    sampleRate = sound.getSampleRate ();

    hasEndFade = region.end < sound.getLengthInSamples () && sampleRate > 0.0;
    const double duration = sampleRate > 0.0 ? numFrames / sampleRate : 0.0;
    // A region of 1 s holds full level until 0.98 s and reaches zero at 1 s. One shorter than 20
    // ms fades from its very start.
    endFade = {{0.0, 1.0f, 1.0}, {duration - std::min (duration, 0.02), 1.0f, 2.5}, {duration, 0.0f, 1.0}};
}

void VisualisationRegion::read (float* destination, int done, int count) const noexcept
{
    // Nothing is clamped here: done + count must not exceed numFrames.
    if (!reversed)
    {
        std::copy (samples + viewStart + done, samples + viewStart + done + count, destination);
        return;
    }
    // Playing frame j is stored frame viewStart + numFrames - 1 - j.
    const float* last = samples + viewStart + numFrames - 1 - done;
    for (int i = 0; i < count; ++i)
        destination[i] = *(last - i);
}

float VisualisationRegion::relativeShapeMakeup (const SampledSound& sound, double shape) noexcept
{
    const auto makeup = sound.newestShapeMakeup ();
    if (makeup == nullptr)
        return 1.0f;
    const auto neutral = makeup->valueAt (0.5);
    return neutral != 0.0f ? makeup->valueAt (shape) / neutral : 1.0f;
}

} // namespace korvel
