#pragma once

#include "engine/MSEGEnvelope.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace korvel
{

/** A stage of a voice's source chain that multiplies what its input delivers by an
    envelope over seconds since the voice started (counted in the input's frames at the
    sound's sample rate). */
template <int N> class FadeAudioSource : public juce::AudioSource
{
public:
    explicit FadeAudioSource (juce::AudioSource* inputSource = nullptr)
        : input (inputSource)
    {
    }

    /** The input is not owned. */
    void setInput (juce::AudioSource* newInput) noexcept { input = newInput; }
    juce::AudioSource* getInput() const noexcept { return input; }

    /** The rate of the frames this stage sees (the sound's rate). */
    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }

    void setEnvelope (const MSEGEnvelope<N>& newEnvelope) noexcept { envelope = newEnvelope; }
    const MSEGEnvelope<N>& getEnvelope() const noexcept { return envelope; }

    /** Restarts the time counter (at every voice start). */
    void resetPosition() noexcept { position = 0; }
    /** Moves the time counter to a frame (a voice resuming from a saved state). */
    void setPosition (juce::int64 frame) noexcept { position = frame; }
    juce::int64 getPosition() const noexcept { return position; }

    void prepareToPlay (int samplesPerBlockExpected, double rate) override
    {
        if (input != nullptr)
            input->prepareToPlay (samplesPerBlockExpected, rate);
    }

    void releaseResources() override
    {
        if (input != nullptr)
            input->releaseResources();
    }

    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        if (input != nullptr)
            input->getNextAudioBlock (info);
        else
            info.clearActiveBufferRegion();

        // One envelope value per frame for all channels, from the frame's own position, so
        // that how the frames are split into blocks changes nothing; at most two channels
        // reach here.
        float* channels[2] = { nullptr, nullptr };
        const auto numChannels = std::min (2, info.buffer->getNumChannels());
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch] = info.buffer->getWritePointer (ch, info.startSample);
        envelope.processFrames (channels, numChannels, info.numSamples, position, sampleRate);

        for (int ch = 2; ch < info.buffer->getNumChannels(); ++ch)
        {
            float* const more[] = {info.buffer->getWritePointer (ch, info.startSample)};
            envelope.processFrames (more, 1, info.numSamples, position, sampleRate);
        }

        position += info.numSamples;
    }

private:
    juce::AudioSource* input = nullptr;
    double sampleRate = 44100.0;
    juce::int64 position = 0;
    MSEGEnvelope<N> envelope;
};

} // namespace korvel
