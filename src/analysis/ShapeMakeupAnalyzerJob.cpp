/*
 * Builds the envelope for the entry's shape over the region's length in seconds and passes it as a
 * callback to the region's level measurement.
 */
#include "analysis/ShapeMakeupAnalyzerJob.h"
#include "engine/ShapeEnvelope.h"

namespace korvel
{

ShapeMakeupAnalyzerJob::ShapeMakeupAnalyzerJob (ShapeMakeupAnalyzer::Entry& entryToWrite, float* inputRmsToWrite,
                                                const AnalysisRegion& regionToRead, double rate)
    : SampleAnalyzer::Job ("ShapeMakeupAnalyzerJob")
    , entry (entryToWrite)
    , inputRms (inputRmsToWrite)
    , region (regionToRead)
    , sampleRate (rate)
{
}

bool ShapeMakeupAnalyzerJob::compute()
{
    const auto envelope = buildShapeEnvelope (entry.shape, region.length / sampleRate);
    // Frame offsets become seconds: at 48000 Hz, 480 samples at offset 4800 span 0.1 to 0.11.
    const auto applyEnvelope = [&] (float* samples, int count, int offset)
    { envelope.process (samples, count, offset / sampleRate, (offset + count) / sampleRate); };

    return region.measureLevel (*this, applyEnvelope, entry.shapedRms, inputRms);
}

} // namespace korvel
