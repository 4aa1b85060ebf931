#pragma once

#include "common/Object.h"
#include "overview/AntiAliasedThumbnail.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace korvel
{

class OverviewCompressionViewer;
class SampledSound;

/** Pictures a sound's compressor at one `compression` amount: runs the unshaped region
    through the voice's compressor in blocks of about one pixel, records the largest gain
    of each block, then shapes and scales the compressed frames as the voice would.
    Runs on the UI pool, deletes itself, and hands thumbnail and gain path to the viewer
    on the message thread if the viewer still exists. */
class CompressionVisualisationJob : public juce::ThreadPoolJob, public Object
{
public:
    CompressionVisualisationJob (OverviewCompressionViewer& viewer, std::shared_ptr<SampledSound> sound, int width,
                                 float amount);

    juce::String getClassName () const override { return "CompressionVisualisationJob"; }
    JobStatus runJob () override;

    struct Result
    {
        std::shared_ptr<AntiAliasedThumbnail> thumbnail;
        /** Point k is (block k, largest gain in the block), joined from (0, 0). */
        std::shared_ptr<juce::Path> gainPath;
        int blockLength = 0;
    };

    /** The picture for a shape value and a compression amount; an empty result when
        `shouldExit` answered true at a block boundary. */
    static Result compute (const SampledSound& sound, int width, float shape, float amount,
                           const std::function<bool ()>& shouldExit);

    /** Selects the jobs started by one viewer. */
    class Selector : public juce::ThreadPool::JobSelector
    {
    public:
        explicit Selector (const OverviewCompressionViewer* v)
            : viewer (v)
        {
        }
        bool isJobSuitable (juce::ThreadPoolJob*) override;

    private:
        const OverviewCompressionViewer* viewer;
    };

private:
    const OverviewCompressionViewer* owner;
    juce::Component::SafePointer<OverviewCompressionViewer> viewer;
    std::shared_ptr<SampledSound> sound;
    int width;
    float amount;
};

} // namespace korvel
