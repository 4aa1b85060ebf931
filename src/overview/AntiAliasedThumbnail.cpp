/*
 * Reduces a stream of frames to minimum and maximum columns and draws them as a band, or as one
 * square per frame when frames are scarce. The constructor fixes the column layout, addFrames()
 * fills it from left to right, and both drawing methods first give summarise() a chance to supply
 * the frames. Drawing is not read-only: widening thin columns changes the stored values.
 */
#include "overview/AntiAliasedThumbnail.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace korvel
{

namespace
{
constexpr float minimumBandHeight = 0.7f;
}

AntiAliasedThumbnail::AntiAliasedThumbnail (int resolution, int numFrames)
{
    numFrames = std::max (0, numFrames);
    resolution = std::max (1, resolution);

    if (numFrames < resolution)
    {
        framesPerColumn = 0;
        numColumns = numFrames;
    }
    else
    {
        // Rounding means the column count can differ from the resolution: 1000 frames at 300 give
        // 3 frames per column and 333 columns, and the last frame is left out.
        framesPerColumn = std::max (1, (int)std::lround ((double)numFrames / resolution));
        numColumns = numFrames / framesPerColumn;
    }
    minima.assign ((size_t)numColumns, 0.0f);
    maxima.assign ((size_t)numColumns, 0.0f);
}

void AntiAliasedThumbnail::addFrames (const float* frames, int count) noexcept
{
    // In per-frame mode this is 1, so each frame becomes a column whose minimum equals its
    // maximum.
    const int perColumn = std::max (1, framesPerColumn);
    int i = 0;
    while (i < count && columnsDone < numColumns)
    {
        // A column may be filled across several calls; `framesInColumn` carries the part already
        // taken.
        const int n = std::min (count - i, perColumn - framesInColumn);
        const auto range = juce::FloatVectorOperations::findMinAndMax (frames + i, n);
        auto& lo = minima[(size_t)columnsDone];
        auto& hi = maxima[(size_t)columnsDone];
        if (framesInColumn == 0)
        {
            lo = range.getStart ();
            hi = range.getEnd ();
        }
        else
        {
            lo = std::min (lo, range.getStart ());
            hi = std::max (hi, range.getEnd ());
        }
        framesInColumn += n;
        i += n;
        if (framesInColumn == perColumn)
        {
            framesInColumn = 0;
            ++columnsDone;
        }
    }
}

void AntiAliasedThumbnail::ensureSummarised ()
{
    if (columnsDone == 0 && numColumns > 0)
        summarise ();
}

juce::Path AntiAliasedThumbnail::getBandPath (juce::Rectangle<float> area)
{
    ensureSummarised ();

    juce::Path path;
    if (isPerFrame () || numColumns == 0)
        return path;

    const float x = area.getX (), y = area.getY (), w = area.getWidth ();
    // Half the height is one unit of amplitude: 1 lies on the top edge, 0 in the middle and -1 on
    // the bottom edge.
    const float k = area.getHeight () * 0.5f;
    const float pitch = w / (float)numColumns;

    path.startNewSubPath (x, y + k);
    for (int i = 0; i <= numColumns - 2; ++i)
    {
        auto& lo = minima[(size_t)i];
        auto& hi = maxima[(size_t)i];
        // Half of the missing height in pixels. In an area 100 high, a silent column gives 0.35,
        // which is 0.007 in amplitude on each side and 0.7 px in all.
        const float d = (minimumBandHeight - (hi - lo) * k) * 0.5f;
        if (d > 0.0f && k > 0.0f)
        {
            // `lo` and `hi` are references, so getMin() and getMax() also return the widened
            // values from here on.
            lo -= d / k;
            hi += d / k;
        }
        path.lineTo (x + (float)i * pitch, y + k - hi * k);
    }
    // The upper edge ends on the centre line, and the lower edge then runs back from right to
    // left.
    path.lineTo (x + w, y + k);
    for (int i = numColumns - 1; i >= 1; --i)
        path.lineTo (x + (float)i * pitch, y + k - minima[(size_t)i] * k);
    path.closeSubPath ();

    if (reversed)
        path.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f, area.getCentreX (), area.getCentreY ()));
    return path;
}

void AntiAliasedThumbnail::draw (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    ensureSummarised ();
    g.setColour (colour);

    if (!isPerFrame ())
    {
        const auto band = getBandPath (area);
        g.fillPath (band);
        juce::Path outline;
        juce::PathStrokeType (minimumBandHeight).createStrokedPath (outline, band);
        g.fillPath (outline);
        return;
    }

    const float x = area.getX (), y = area.getY (), w = area.getWidth ();
    const float k = area.getHeight () * 0.5f;
    const int m = numColumns;
    for (int i = 0; i < m; ++i)
    {
        // Moving back by 1 centres the 2 px square on its point.
        float px = x + (float)std::lround ((double)i * w / m) - 1.0f;
        if (reversed)
            px = 2.0f * area.getCentreX () - px - 2.0f;
        const float py = y + (float)std::lround (k - k * maxima[(size_t)i]) - 1.0f;
        g.fillRect (px, py, 2.0f, 2.0f);
    }
}

} // namespace korvel
