#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace korvel
{

/** A waveform summary for drawing at a fixed resolution: one (minimum, maximum) pair per
    column, or the frames themselves when there are fewer frames than columns. Frames are
    added in order with addFrames(); a subclass may instead summarise its source lazily in
    summarise(), which draw() calls while the thumbnail is still empty. */
class AntiAliasedThumbnail
{
public:
    /** A summary of `numFrames` frames at `resolution` columns. */
    AntiAliasedThumbnail (int resolution, int numFrames);
    virtual ~AntiAliasedThumbnail () = default;

    /** Frames per column: numFrames / resolution rounded to the nearest integer; 0 in
        per-frame mode. */
    int getFramesPerColumn () const noexcept { return framesPerColumn; }
    /** Number of (min, max) columns, or of frames in per-frame mode. */
    int getNumColumns () const noexcept { return numColumns; }
    bool isPerFrame () const noexcept { return framesPerColumn == 0; }
    /** True once every column has been filled. */
    bool isComplete () const noexcept { return columnsDone == numColumns; }

    float getMin (int column) const noexcept { return minima[(size_t)column]; }
    float getMax (int column) const noexcept { return maxima[(size_t)column]; }

    /** Adds the next `count` frames in order; frames beyond the last column are ignored. */
    void addFrames (const float* frames, int count) noexcept;

    void setReversed (bool shouldBeReversed) noexcept { reversed = shouldBeReversed; }
    bool isReversed () const noexcept { return reversed; }

    /** Draws the waveform into `area`: a filled band with a 0.7 px outline, or a 2 x 2 px
        square per frame, mirrored horizontally when reversed. Bands thinner than 0.7 px
        are widened (and kept widened) so that quiet passages stay visible. */
    void draw (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

    /** The filled band of draw() in band mode (empty in per-frame mode), mirrored when
        reversed; widens thin columns as draw() does. */
    juce::Path getBandPath (juce::Rectangle<float> area);

protected:
    /** Fills the columns from the source, for thumbnails that know their frames. */
    virtual void summarise () {}

private:
    void ensureSummarised ();

    int framesPerColumn = 0;
    int numColumns = 0;
    int columnsDone = 0;
    int framesInColumn = 0;
    bool reversed = false;
    std::vector<float> minima, maxima;
};

} // namespace korvel
