#pragma once

namespace korvel
{

/** Finds the corner frequencies that the tone macro works between. */
class ToneParametersAnalyzer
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
};

} // namespace korvel
