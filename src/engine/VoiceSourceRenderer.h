#pragma once

#include "analysis/JobQueue.h"
#include "engine/RenderedVoiceSource.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace korvel
{

class SampledSound;

/** Keeps every pad's rendered voice source in step with the pad: when a loaded pad's
    sample rate differs from the output's or its tuning is not zero, renders the front of
    its voice on a background pool for its present settings and publishes it into the
    sound; renders again when any setting it depends on changes, and withdraws it when
    none is needed. Looks at the pads from a message-thread timer. */
class VoiceSourceRenderer : private juce::Timer
{
public:
    static constexpr int numPads = 16;
    static constexpr int checkIntervalMs = 50;

    using SoundAt = std::function<std::shared_ptr<SampledSound> (int pad)>;

    /** Message thread. */
    VoiceSourceRenderer (JobQueue& pool, SoundAt soundAt);
    /** Stops the renders still running. */
    ~VoiceSourceRenderer() override;

    /** Any thread (the dispatcher's prepare): what the voices render. */
    void setOutputFormat (double sampleRate, int numChannels) noexcept;

    /** Message thread: publishes finished renders and starts the renders now needed. */
    void update();

    /** Message thread. Switched off, it starts no render and withdraws the published ones
        at the next update, so that every voice computes its whole chain (to measure it). */
    void setEnabled (bool shouldRender) noexcept { enabled = shouldRender; }
    bool isEnabled() const noexcept { return enabled; }

    /** What a voice started normally on the sound now would render, from the newest
        analyses. Message thread. */
    static RenderedVoiceSource::Inputs inputsFor (const SampledSound& sound, double outputSampleRate, int numChannels);

private:
    class Job;

    struct Pad
    {
        /** The sound being rendered for, kept until the render has ended. */
        std::shared_ptr<SampledSound> sound;
        std::unique_ptr<Job> job;
        /** The last render that gave nothing (too large), not tried again. */
        const SampledSound* refusedSound = nullptr;
        RenderedVoiceSource::Inputs refused;
    };

    void timerCallback() override { update(); }
    void finishJob (Pad& pad);
    void updatePad (int index, double sampleRate, int numChannels);

    JobQueue& pool;
    SoundAt soundAt;
    std::atomic<double> outputSampleRate{0.0};
    std::atomic<int> outputChannels{2};
    std::array<Pad, numPads> pads;
    bool enabled = true;

    JUCE_DECLARE_NON_COPYABLE (VoiceSourceRenderer)
};

} // namespace korvel
