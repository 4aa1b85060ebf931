#pragma once

#include "common/Object.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel
{

/** Plays a region of a decoded sample once, forwards or reversed, mapped onto the
    channels it is asked for. Region positions count in playing direction: when reversed,
    position p reads frame length - 1 - p. A sample with more channels than the output is
    folded down: output channel i receives the sound channels i, i + outputs, …, each
    scaled by outputs / sound channels (for a mono output: the average of all channels). */
class SampleRegionSource : public juce::PositionableAudioSource, public Object
{
public:
    juce::String getClassName() const override { return "SampleRegionSource"; }

    /** The sample is not owned and must outlive its use; null plays silence. */
    void setSample (const juce::AudioBuffer<float>* newSample, bool shouldBeReversed) noexcept;
    const juce::AudioBuffer<float>* getSample() const noexcept { return sample; }
    bool isReversed() const noexcept { return reversed; }

    /** Sets the region and moves the read position to its start. The end is limited to
        the sample's length and the start to the end. */
    void setRegion (juce::int64 start, juce::int64 end) noexcept;
    juce::Range<juce::int64> getRegion() const noexcept { return region; }

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override { return position; }
    juce::int64 getTotalLength() const override;
    bool isLooping() const override { return false; }

private:
    void copyFrames (float* destination, int soundChannel, int count) const noexcept;
    void addFrames (float* destination, int soundChannel, int count, float gain) const noexcept;

    const juce::AudioBuffer<float>* sample = nullptr;
    bool reversed = false;
    juce::Range<juce::int64> region;
    juce::int64 position = 0;
};

} // namespace korvel
