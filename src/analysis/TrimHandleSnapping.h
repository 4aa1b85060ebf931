#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace korvel
{

class SliceHints;
class ZeroCrossingFinder;

/** Where a dragged trim handle lands: on a detected hit near it, else on the nearest zero
    crossing, or, with Shift held, exactly under the mouse. */
namespace TrimHandleSnapping
{
/** A hit this close to the handle (in pixels) catches it. */
constexpr double hintReachPixels = 5.0;
/** Search radius, in samples, of the zero-crossing finder used when no hit catches. */
constexpr int zeroCrossingRadius = 200;

/** The viewer's conversions between pixels and sample positions (in playing order). */
struct PixelMapping
{
    std::function<double (int sample)> pixelForSample;
    std::function<int (double pixel)> sampleForPixel;
};

struct Result
{
    int position = 0;
    double pixel = 0.0;
    /** The position is a detected hit: the end handle marks the sound `sliced` exactly then. */
    bool fromSliceHint = false;
};

/** The `snapToSliceHints` setting of `viewState`; absent counts as true. */
bool snapsToSliceHints (const juce::ValueTree& viewState);

/** Snaps a handle dragged to `handlePixel`. `hints` may be null; `reversed` says whether
    the sound plays reversed; `finder` should search zeroCrossingRadius samples. */
Result snap (double handlePixel, bool shiftHeld, bool snapToSliceHints, const SliceHints* hints, bool reversed,
             const PixelMapping& mapping, const ZeroCrossingFinder& finder);
} // namespace TrimHandleSnapping

} // namespace korvel
