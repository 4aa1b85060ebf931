/*
 * Measures the distance to each hit in pixels, so the reach in samples follows the mapping's zoom,
 * and asks the finder for a zero crossing when no hit catches.
 */
#include "analysis/TrimHandleSnapping.h"
#include "analysis/SliceHints.h"
#include "analysis/ZeroCrossingFinder.h"
#include "kit/Keys.h"

#include <cmath>

namespace korvel::TrimHandleSnapping
{

bool snapsToSliceHints (const juce::ValueTree& viewState) { return (bool) viewState.getProperty (Keys::snapToSliceHints, true); }

Result snap (double handlePixel, bool shiftHeld, bool snapToSliceHints, const SliceHints* hints, bool reversed,
             const PixelMapping& mapping, const ZeroCrossingFinder& finder)
{
    Result result;
    const auto plain = mapping.sampleForPixel (handlePixel);
    result.position = plain;

    if (! shiftHeld)
    {
        auto nearest = hintReachPixels;
        auto caught = false;

        if (snapToSliceHints && hints != nullptr)
        {
            for (const auto hint : hints->positions (reversed ? SliceHints::reversedMode : 0))
            {
                const auto distance = std::abs (mapping.pixelForSample (hint) - handlePixel);
                // The limit is inclusive for the first catch, and on a tie the hint visited first
                // stays: with the handle at pixel 100, hints at 95 and 105 give 95 if it comes
                // first.
                if (distance <= nearest && ! (caught && distance == nearest))
                {
                    nearest = distance;
                    result.position = hint;
                    caught = true;
                }
            }
        }

        if (caught)
        {
            result.fromSliceHint = true;
        }
        else
        {
            bool found = false;
            result.position = finder.find (plain, found);
        }
    }

    // Mapped back from the final position, so the handle sits on a whole sample, also with Shift
    // held.
    result.pixel = mapping.pixelForSample (result.position);
    return result;
}

} // namespace korvel::TrimHandleSnapping
