#pragma once

#include "engine/Compressor.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel
{

/** A voice's compressor driven by the `compression` macro. The macro amount glides over
    5 ms of output samples, one step per rendered block; an amount of exactly 0 leaves the
    signal untouched. */
class CompressionStage
{
public:
    /** Message or audio thread, before the first start. */
    void prepare (double outputSampleRate) noexcept;

    /** Voice start: the amount applies at once and the detector starts from silence. */
    void start (float amount) noexcept;

    /** One rendered block. `settingsFor` maps an amount to CompressorSettings (the
        sound's compressorSettingsFor); it is called once per block. */
    template <typename SettingsFor>
    void process (juce::AudioBuffer<float>& buffer, int numFrames, float targetAmount, SettingsFor&& settingsFor)
    {
        amount.setTargetValue (targetAmount);
        compressor.setSettings (settingsFor (amount.getNextValue()));

        if (targetAmount != 0.0f)
            compressor.process (buffer, numFrames);
    }

    float getCurrentAmount() const noexcept { return amount.getCurrentValue(); }
    const Compressor& getCompressor() const noexcept { return compressor; }

private:
    Compressor compressor;
    juce::SmoothedValue<float> amount;
};

} // namespace korvel
