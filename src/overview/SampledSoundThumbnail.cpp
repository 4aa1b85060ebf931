/*
 * Feeds the covered frames of a sound's first channel to the anti-aliased thumbnail. The
 * constructor only fixes the range and direction; the samples are read at the first summarise.
 */
#include "overview/SampledSoundThumbnail.h"

#include "engine/SampledSound.h"

namespace korvel
{

namespace
{
/** Frames [first, first + count) of the stored sample that the thumbnail covers. */
juce::Range<int> coveredFrames (const SampledSound* sound, bool trimmedRange)
{
    if (sound == nullptr || !sound->isLoaded () || sound->getSampleBuffer ().getNumChannels () == 0)
        return {};

    // The smaller of the two lengths keeps every later index inside the buffer.
    const int length = std::min (sound->getLengthInSamples (), sound->getSampleBuffer ().getNumSamples ());
    if (!trimmedRange)
        return {0, length};

    const auto region = sound->effectiveRegion ();
    const int start = juce::jlimit (0, length, region.start);
    const int end = juce::jlimit (start, length, region.end);
    // The region counts in playing order, so it is mirrored into stored order: 100 … 300 of 1000
    // frames becomes 700 … 900.
    if (sound->isReversed ())
        return {length - end, length - start};
    return {start, end};
}
} // namespace

// The base is initialised first, while s still holds the sound; only then is s moved into the
// member.
SampledSoundThumbnail::SampledSoundThumbnail (std::shared_ptr<SampledSound> s, int resolution, bool trimmedRange)
    : AntiAliasedThumbnail (resolution, coveredFrames (s.get (), trimmedRange).getLength ())
    , sound (std::move (s))
{
    const auto frames = coveredFrames (sound.get (), trimmedRange);
    firstFrame = frames.getStart ();
    numFrames = frames.getLength ();
    setReversed (sound != nullptr && sound->isReversed ());
}

void SampledSoundThumbnail::summarise ()
{
    // The flag keeps a second call from adding the frames twice. With no frames the sound, which
    // may be null, is not touched.
    if (summarised || numFrames == 0)
        return;
    summarised = true;
    addFrames (sound->getSampleBuffer ().getReadPointer (0, firstFrame), numFrames);
}

} // namespace korvel
