#pragma once

#include "common/Object.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** A knob bound to one pad parameter. */
class ParameterSlider : public juce::Slider, public Object
{
public:
    ParameterSlider() = default;

    juce::String getClassName() const override { return "ParameterSlider"; }

    /** The host index of the attached parameter; -1 when none is attached. */
    virtual int getParameterIndex() const { return -1; }
};

} // namespace korvel
