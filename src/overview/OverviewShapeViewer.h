#pragma once

#include "analysis/UIProcessingThreadPool.h"
#include "common/Object.h"
#include "common/SharedSingleton.h"
#include "overview/AntiAliasedThumbnail.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace korvel
{

class AudioProcessor;
class SampledSound;

/** Pictures the `shape` macro of a pad: the amplitude envelope over the trimmed region
    and the region's waveform as the voice plays it. The shaped waveform comes from a
    ShapeVisualisationJob on the UI pool, started at the first paint after a change, so a
    hidden viewer computes nothing. Intercepts no mouse clicks. */
class OverviewShapeViewer : public juce::Component,
                            public juce::Value::Listener,
                            public juce::AsyncUpdater,
                            public Object
{
public:
    explicit OverviewShapeViewer (AudioProcessor& processor);
    ~OverviewShapeViewer () override;

    juce::String getClassName () const override { return "OverviewShapeViewer"; }

    /** The pad's sound (null for none): watches its pad's `shape` and its trims. */
    void setSound (std::shared_ptr<SampledSound> sound);
    /** The unshaped trimmed-range waveform, drawn faintly behind. */
    void setThumbnail (std::shared_ptr<AntiAliasedThumbnail> dry);
    /** A finished job's result. Message thread. */
    void setShapedThumbnail (std::shared_ptr<AntiAliasedThumbnail> shaped);

    std::shared_ptr<AntiAliasedThumbnail> getShapedThumbnail () const { return shapedThumbnail; }
    bool isVisualisationDirty () const noexcept { return visualisationDirty; }

    void paint (juce::Graphics&) override;
    /** A fade blends the kept picture again; the picture stays. */
    void alphaChanged () override;

    /** The envelope curve as drawn in a width x height viewer: width + 1 values of the
        envelope over 0 … L (its last point, both ends included), placed over the first
        L / duration of the width, gain 1 at the top edge and 0 at the bottom. */
    static std::vector<juce::Point<float>> envelopeCurve (double shape, double duration, int width, int height);

private:
    void valueChanged (juce::Value&) override;
    void handleAsyncUpdate () override;
    void startVisualisation ();
    void removeJobs ();

    AudioProcessor& processor;
    SharedSingleton<UIProcessingThreadPool> pool;
    juce::Value shapeValue, startValue, endValue, reversedValue;
    std::shared_ptr<SampledSound> sound;
    std::shared_ptr<AntiAliasedThumbnail> dryThumbnail, shapedThumbnail;
    bool visualisationDirty = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverviewShapeViewer)
};

} // namespace korvel
