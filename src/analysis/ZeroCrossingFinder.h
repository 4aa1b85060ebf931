#pragma once

#include "common/Object.h"

#include <memory>

namespace korvel
{

class SampledSound;

/** Finds the sign change of a sound's first channel nearest to a position, so that trims
    cut the waveform where it crosses zero. Positions are in playing order: for a reversed
    sound they count from the end of the stored sample. */
class ZeroCrossingFinder : public Object
{
public:
    ZeroCrossingFinder (std::shared_ptr<SampledSound> sound, int searchRadius);

    juce::String getClassName() const override { return "ZeroCrossingFinder"; }

    int getSearchRadius() const noexcept { return searchRadius; }

    /** The position of the nearest sign change within the search radius, with `found`
        set; otherwise `found` is false and the position comes back (clamped to the
        sample). Message thread. */
    int find (int position, bool& found) const;

private:
    std::shared_ptr<SampledSound> sound;
    int searchRadius;
};

} // namespace korvel
