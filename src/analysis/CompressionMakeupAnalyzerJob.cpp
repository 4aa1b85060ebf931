/*
 * Measures one point of the make-up curve by compressing the region chunk by chunk and taking the
 * level of the outcome. An interrupted run leaves the entry's level as it was.
 */
#include "analysis/CompressionMakeupAnalyzerJob.h"

namespace korvel
{

CompressionMakeupAnalyzerJob::CompressionMakeupAnalyzerJob (CompressionMakeupAnalyzer::Entry& entryToWrite,
                                                            float* inputRmsToWrite, const AnalysisRegion& regionToRead,
                                                            double sampleRate)
    : SampleAnalyzer::Job ("CompressionMakeupAnalyzerJob")
    , entry (entryToWrite)
    , inputRms (inputRmsToWrite)
    , region (regionToRead)
{
    compressor.setSampleRate (sampleRate);
    compressor.setSettings (settingsFor (entry));
}

CompressorSettings CompressionMakeupAnalyzerJob::settingsFor (const CompressionMakeupAnalyzer::Entry& e) noexcept
{
    CompressorSettings settings;
    settings.thresholdDb = e.thresholdDb;
    settings.ratio = e.ratio;
    settings.attackSeconds = 0.002;
    settings.releaseSeconds = 0.01;
    settings.kneeDb = 6.0f;
    // Unity gain keeps the measured level down to the compression alone.
    settings.makeupGain = 1.0f;
    return settings;
}

bool CompressionMakeupAnalyzerJob::compute()
{
    // Reset once per run, not per chunk, so that chunk borders do not restart the compressor.
    compressor.reset();
    // Works in place on the scratch copy, whose squares measureLevel sums afterwards.
    const auto compress = [this] (float* samples, int count, int) { compressor.process (&samples, 1, count); };
    return region.measureLevel (*this, compress, entry.compressedRms, inputRms);
}

} // namespace korvel
