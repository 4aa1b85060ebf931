#pragma once

#include "engine/Dsp/ParamInfo.h"
#include "engine/Dsp/Params.h"

#include <juce_core/juce_core.h>

namespace korvel::Dsp
{

/** A filter whose design and channel count are hidden behind its parameters. */
class Filter
{
public:
    virtual ~Filter() = default;

    virtual juce::String getName() const = 0;
    virtual int getNumParams() const = 0;
    virtual ParamInfo getParamInfo (int index) const = 0;
    virtual int getNumChannels() const = 0;

    /** The design's defaults for every parameter it uses. */
    Params getDefaultParams() const
    {
        Params defaults;
        for (int i = 0; i < getNumParams(); ++i)
            defaults[getParamInfo (i).id] = getParamInfo (i).defaultValue;
        return defaults;
    }

    const Params& getParams() const noexcept { return params; }

    /** A parameter by its index in the design's list (not by ParamId). */
    double getParam (int index) const { return params[getParamInfo (index).id]; }

    void setParam (int index, double value)
    {
        auto changed = params;
        changed[getParamInfo (index).id] = value;
        setParams (changed);
    }

    void setParams (const Params& newParams)
    {
        params = newParams;
        doSetParams (newParams);
    }

    /** Clears the channel states. */
    virtual void reset() = 0;

    /** Filters numSamples of each of getNumChannels() channels in place. */
    virtual void process (int numSamples, float* const* channels) = 0;
    virtual void process (int numSamples, double* const* channels) = 0;

protected:
    virtual void doSetParams (const Params& newParams) = 0;

    Params params;
};

} // namespace korvel::Dsp
