#pragma once

#include "common/Object.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** The framework's progress bar bound to a progress value of its own. */
class ProgressBar : public juce::ProgressBar, public Object
{
public:
    ProgressBar() : juce::ProgressBar (progress) {}

    juce::String getClassName() const override { return "ProgressBar"; }

    /** 0…1, or a value outside that range for an endless bar. */
    void setProgress (double newProgress) noexcept { progress = newProgress; }
    double getProgress() const noexcept { return progress; }

private:
    double progress = 0.0;
};

} // namespace korvel
