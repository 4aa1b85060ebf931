#pragma once

#include "common/Object.h"
#include "overview/AntiAliasedThumbnail.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace korvel
{

class OverviewShapeViewer;
class SampledSound;

/** Draws a sound's region as the voice plays it at one `shape` value: the region in
    playing order times the shape envelope and the relative shape make-up, summarised at
    the viewer's width. Runs on the UI pool, deletes itself, and hands its thumbnail to
    the viewer on the message thread if the viewer still exists. */
class ShapeVisualisationJob : public juce::ThreadPoolJob, public Object
{
public:
    ShapeVisualisationJob (OverviewShapeViewer& viewer, std::shared_ptr<SampledSound> sound, int width, float shape);

    juce::String getClassName () const override { return "ShapeVisualisationJob"; }
    JobStatus runJob () override;

    /** The shaped thumbnail; null when `shouldExit` answered true at a block boundary. */
    static std::shared_ptr<AntiAliasedThumbnail> compute (const SampledSound& sound, int width, float shape,
                                                          const std::function<bool ()>& shouldExit);

    /** Selects the jobs started by one viewer. */
    class Selector : public juce::ThreadPool::JobSelector
    {
    public:
        explicit Selector (const OverviewShapeViewer* v)
            : viewer (v)
        {
        }
        bool isJobSuitable (juce::ThreadPoolJob*) override;

    private:
        const OverviewShapeViewer* viewer;
    };

private:
    const OverviewShapeViewer* owner;
    juce::Component::SafePointer<OverviewShapeViewer> viewer;
    std::shared_ptr<SampledSound> sound;
    int width;
    float shape;
};

} // namespace korvel
