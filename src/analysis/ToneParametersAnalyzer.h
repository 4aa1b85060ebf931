#pragma once

#include "analysis/AnalysisJobSet.h"
#include "analysis/AnalysisRegion.h"
#include "analysis/SampleAnalyzer.h"

namespace korvel
{

/** Finds the corner frequencies that the tone macro works between, from where the
    region's spectrum rises above and falls below fixed levels relative to its peak. */
class ToneParametersAnalyzer : public SampleAnalyzer
{
public:
    /** The corners in Hz; a sound without a result uses the defaults. */
    struct Result
    {
        double lowCorner = 40.0;
        double midLow = 400.0;
        double midHigh = 4000.0;
        double highCorner = 10000.0;
    };

    explicit ToneParametersAnalyzer (JobQueue& pool);
    ~ToneParametersAnalyzer() override;

    juce::String getClassName() const override { return "ToneParametersAnalyzer"; }

    /** Supersedes the running analysis with one of the region. Message thread. A corner
        that a run does not find keeps its previous value. */
    void analyse (const AnalysisRegion& region, double sampleRate);
    void start (const SampledSound& sound) override;

    /** Valid once hasResult() is true. */
    Result getResult() const noexcept { return result; }

private:
    Result result;
    AnalysisJobSet jobs; // after the result, which its jobs write

    JUCE_DECLARE_NON_COPYABLE (ToneParametersAnalyzer)
};

} // namespace korvel
