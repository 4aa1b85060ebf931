#pragma once

#include "engine/VoiceSourceStages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace korvel
{

/** The front of a voice (region, reverse, shape, fades, make-up and resampling) rendered
    once ahead of time for one set of inputs, with the very code a voice runs, so that a
    voice started with the same inputs can copy its frames instead of computing them. Saved
    states every `checkpointInterval` frames let a voice take over the computation at any
    frame when the tuning moves while it plays. Made on a background thread, read on the
    audio thread, never changed once made. */
class RenderedVoiceSource
{
public:
    /** Everything the rendered frames depend on. */
    struct Inputs
    {
        VoiceSourceStages::StartParameters start;
        double outputSampleRate = 0.0;
        /** The pad's tuning. */
        double cents = 0.0;
        int numChannels = 2;
        /** Where the voice ends in sample frames (the region end). */
        double endPosition = 0.0;

        /** Input frames per output frame, as the voice works it out. */
        double ratio() const noexcept;

        bool operator== (const Inputs& other) const noexcept;
        bool operator!= (const Inputs& other) const noexcept { return !operator== (other); }
    };

    static constexpr int checkpointInterval = 512;
    /** Larger renders are not made: such pads compute as they play. */
    static constexpr size_t maximumBytes = 4u << 20;

    /** True when the inputs need a render at all: the sample's rate differs from the
        output's or the pad is tuned. */
    static bool isWorthRendering (const Inputs& inputs) noexcept;

    /** The bytes a render of these inputs takes (frames and saved states). */
    static size_t bytesFor (const Inputs& inputs) noexcept;

    /** Renders the inputs, asking `shouldStop` between pieces; null when stopped, when the
        render would exceed maximumBytes or when the inputs give nothing to render. */
    static std::unique_ptr<RenderedVoiceSource> render (const Inputs& inputs, const std::function<bool()>& shouldStop);

    const Inputs& getInputs() const noexcept { return inputs; }
    int getNumFrames() const noexcept { return frames.getNumSamples(); }
    const float* getChannel (int channel) const noexcept { return frames.getReadPointer (channel); }

    /** The saved state at the latest checkpoint at or before an output frame. */
    const VoiceResampler::Checkpoint& checkpointBefore (juce::int64 frame) const noexcept;

private:
    explicit RenderedVoiceSource (const Inputs& inputsToKeep)
        : inputs (inputsToKeep)
    {
    }
    static int framesFor (const Inputs& inputs) noexcept;

    Inputs inputs;
    juce::AudioBuffer<float> frames;
    std::vector<VoiceResampler::Checkpoint> checkpoints;
};

} // namespace korvel
