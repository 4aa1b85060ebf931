/*
 * Walks outwards from a position in both directions until the sign differs, and compares the
 * distances to choose a side. The walk is over stored frames, so a reversed sound's position is
 * mirrored on the way in and out.
 */
#include "analysis/ZeroCrossingFinder.h"
#include "engine/SampledSound.h"

#include <cfloat>
#include <cmath>

namespace korvel
{

namespace
{
// Values this close to zero form a sign of their own, so entering or leaving silence counts as a
// change.
int signOf (float value) noexcept
{
    if (std::abs (value) < FLT_EPSILON)
        return 0;
    return value > 0.0f ? 1 : -1;
}
} // namespace

ZeroCrossingFinder::ZeroCrossingFinder (std::shared_ptr<SampledSound> soundToSearch, int radius)
    : sound (std::move (soundToSearch))
    , searchRadius (radius)
{
}

int ZeroCrossingFinder::find (int position, bool& found) const
{
    found = false;
    const auto& buffer = sound->getSampleBuffer();
    const auto length = sound->isLoaded() && buffer.getNumChannels() > 0
                            ? juce::jmin (sound->getLengthInSamples(), buffer.getNumSamples())
                            : 0;

    if (position < 0 || position >= length)
        return juce::jlimit (0, length, position);

    const auto reversed = sound->isReversed();
    // Position 0 of a reversed sound lies past the last stored frame: look from that frame.
    const auto centre = juce::jmin (length - 1, reversed ? length - position : position);
    const auto* samples = buffer.getReadPointer (0);
    const auto sign = signOf (samples[centre]);

    const auto lower = juce::jmax (0, centre - searchRadius);
    auto before = centre;
    while (before >= lower && signOf (samples[before]) == sign)
        --before;

    const auto upper = juce::jmin (length, centre + searchRadius);
    auto after = centre;
    // `upper` can equal `length`, so the second test keeps the read inside the sample.
    while (after <= upper && after < length && signOf (samples[after]) == sign)
        ++after;
    const auto foundAfter = after <= upper && after < length;
    if (! foundAfter)
        after = upper + 1;

    const auto distanceBefore = centre - before, distanceAfter = after - centre;
    if (distanceBefore == searchRadius && distanceAfter == searchRadius)
        return position;

    // A walk that used up the full radius gives searchRadius + 1, which is never less than
    // distanceAfter, so only running off the sample's start (-1) needs a test.
    if (distanceBefore < distanceAfter && before != -1)
    {
        found = true;
        return reversed ? length - before : before;
    }

    if (foundAfter)
    {
        found = true;
        // Both branches give the frame just before the change: with 1000 frames and a change
        // between 400 and 401, either side yields 400, or 600 when reversed.
        return reversed ? length - after + 1 : after - 1;
    }

    return juce::jlimit (0, length, position);
}

} // namespace korvel
