#pragma once

#include "analysis/UIProcessingThreadPool.h"
#include "common/Object.h"
#include "common/SharedSingleton.h"
#include "overview/AntiAliasedThumbnail.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace korvel
{

class AudioProcessor;
class SampledSound;

/** Pictures the `compression` macro of a pad: the gain the compressor applies along the
    trimmed region (unity at the top edge) and the compressed, shaped waveform. Both come
    from a CompressionVisualisationJob on the UI pool, started at the first paint after a
    change. Intercepts no mouse clicks. */
class OverviewCompressionViewer : public juce::Component,
                                  public juce::Value::Listener,
                                  public juce::AsyncUpdater,
                                  public Object
{
public:
    explicit OverviewCompressionViewer (AudioProcessor& processor);
    ~OverviewCompressionViewer () override;

    juce::String getClassName () const override { return "OverviewCompressionViewer"; }

    void setSound (std::shared_ptr<SampledSound> sound);
    /** The uncompressed trimmed-range waveform, drawn faintly behind. */
    void setThumbnail (std::shared_ptr<AntiAliasedThumbnail> dry);
    /** A finished job's results. Message thread. */
    void setCompressedThumbnail (std::shared_ptr<AntiAliasedThumbnail> compressed);
    /** Takes a gain path of (block, gain) points and stores it in pixels (gain 1 at the
        top edge, 0 at the bottom). */
    void setAppliedGainPath (std::shared_ptr<juce::Path> gainPath);

    std::shared_ptr<AntiAliasedThumbnail> getCompressedThumbnail () const { return compressedThumbnail; }
    std::shared_ptr<juce::Path> getAppliedGainPath () const { return appliedGainPath; }
    bool isVisualisationDirty () const noexcept { return visualisationDirty; }

    void paint (juce::Graphics&) override;
    /** A fade blends the kept picture again; the picture stays. */
    void alphaChanged () override;

private:
    void valueChanged (juce::Value&) override;
    void handleAsyncUpdate () override;
    void startVisualisation ();
    void removeJobs ();

    AudioProcessor& processor;
    SharedSingleton<UIProcessingThreadPool> pool;
    juce::Value shapeValue, compressionValue, startValue, endValue, reversedValue;
    std::shared_ptr<SampledSound> sound;
    std::shared_ptr<AntiAliasedThumbnail> dryThumbnail, compressedThumbnail;
    std::shared_ptr<juce::Path> appliedGainPath;
    bool visualisationDirty = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverviewCompressionViewer)
};

} // namespace korvel
