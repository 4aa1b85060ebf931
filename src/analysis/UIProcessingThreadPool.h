#pragma once

#include "common/Object.h"

#include <juce_core/juce_core.h>

namespace korvel
{

/** The process-wide pool for work the editor waits on (onset extraction, folder search,
    visualisations), so that it never queues behind sample loads or analyses. Holders
    share one instance through SharedSingleton<UIProcessingThreadPool>. */
class UIProcessingThreadPool : public Object, public juce::ThreadPool
{
public:
    UIProcessingThreadPool () = default;
    juce::String getClassName () const override { return "UIProcessingThreadPool"; }
};

} // namespace korvel
