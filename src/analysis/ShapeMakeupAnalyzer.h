#pragma once

#include "analysis/AnalysisJobSet.h"
#include "analysis/AnalysisRegion.h"
#include "analysis/SampleAnalyzer.h"
#include "engine/MSEGEnvelope.h"

#include <array>

namespace korvel
{

/** Measures how much the shape envelope lowers the region's RMS level at ten values of the
    shape macro, and turns that into a make-up gain curve over the shape value that keeps a
    shortened or faded sound as loud as the whole region. Each value is one job, so the
    pool measures them in parallel. */
class ShapeMakeupAnalyzer : public SampleAnalyzer
{
public:
    static constexpr int numEntries = 10;

    /** One measured shape value. */
    struct Entry
    {
        float shape = 0.0f;
        double shapedRms = 0.0;
    };

    using Curve = MSEGEnvelope<10>;

    explicit ShapeMakeupAnalyzer (JobQueue& pool);
    ~ShapeMakeupAnalyzer() override;

    juce::String getClassName() const override { return "ShapeMakeupAnalyzer"; }

    /** Supersedes the running analysis with one of the region. Message thread. */
    void analyse (const AnalysisRegion& region, double sampleRate);
    void start (const SampledSound& sound) override;

    /** Gain over the shape value at 0, 0.1, … 0.9; higher values take the last point's
        gain. Valid once hasResult() is true. */
    Curve getResult() const noexcept { return result; }

private:
    void buildResult();

    float inputRms = 0.0f;
    std::array<Entry, numEntries> entries {};
    Curve result;
    AnalysisJobSet jobs; // after the fields its jobs write

    JUCE_DECLARE_NON_COPYABLE (ShapeMakeupAnalyzer)
};

} // namespace korvel
