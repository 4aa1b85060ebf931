#pragma once

#include "engine/Dsp/Filter.h"

namespace korvel::Dsp
{

/** A Filter that describes itself through a design class (name and parameter table). */
template <class DesignClass> class FilterDesignBase : public Filter
{
public:
    juce::String getName() const override { return DesignClass::getName(); }
    int getNumParams() const override { return DesignClass::getNumParams(); }
    ParamInfo getParamInfo (int index) const override { return DesignClass::getParamInfo (index); }
};

} // namespace korvel::Dsp
