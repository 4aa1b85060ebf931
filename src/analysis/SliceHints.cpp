/*
 * Runs one onset extraction for a sound, keeps the hits it delivers, and turns them into start
 * positions or adjoining regions, mirrored when the sound plays reversed.
 */
#include "analysis/SliceHints.h"
#include "analysis/OnsetExtractor.h"
#include "engine/SampledSound.h"

#include <algorithm>

namespace korvel
{

SliceHints::SliceHints (juce::ThreadPool& poolToUse, std::shared_ptr<SampledSound> soundToAnalyse)
    : pool (&poolToUse)
    , sound (std::move (soundToAnalyse))
    // Zero while the sound loads; extract() reads it again.
    , length (sound != nullptr ? sound->getLengthInSamples() : 0)
{
}

SliceHints::SliceHints (std::vector<int> positions, int sampleLength)
    : length (sampleLength)
    , started (true)
    , onsetPositions (std::move (positions))
{
}

SliceHints::~SliceHints() { extractor.reset(); }

void SliceHints::extract (bool wait)
{
    // A call made before the sound has loaded leaves started unset, so a later one can still
    // extract. A snapshot has no sound and stops here.
    if (sound == nullptr || ! sound->isLoaded() || started)
        return;

    started = true;
    length = sound->getLengthInSamples();
    extractor = std::make_unique<OnsetExtractor> (*pool, sound);
    extractor->resultReady.connect (this, &SliceHints::deliver);
    extractor->start (wait);
}

void SliceHints::deliver()
{
    onsetPositions = extractor->getOnsets();
    extractor.reset();
    // Emitted last, so listeners find the new hits and isExtracting() already false.
    hintsChanged.emit();
}

std::vector<int> SliceHints::positions (int mode) const
{
    auto result = onsetPositions;
    if (result.empty() || mode != reversedMode)
        return result;

    // With length 100, hits 0, 20, 50 become 50, 80, 100; adding 0 in front and dropping the last
    // gives 0, 50, 80.
    std::reverse (result.begin(), result.end());
    for (auto& p : result)
        p = length - p;
    result.insert (result.begin(), 0);
    result.pop_back();
    return result;
}

std::vector<SliceHints::Region> SliceHints::regions (int mode) const
{
    const auto starts = positions (mode);
    std::vector<Region> result;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        const auto end = i + 1 < starts.size() ? starts[i + 1] : length;
        result.emplace_back (starts[i], std::max (starts[i], end));
    }
    return result;
}

} // namespace korvel
