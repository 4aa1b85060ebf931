#pragma once

#include "engine/FadeAudioSource.h"
#include "engine/SampleRegionSource.h"
#include "engine/VoiceResampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace korvel
{

class RenderedVoiceSource;

/** The front of a voice: the region source, the shape envelope, the fade at a region end
    inside the sample, the shape make-up gain, and the resampler for tuning and for the
    difference between the sample's and the output's rate. Everything is sized in
    prepare(); starting and rendering never allocate. */
class VoiceSourceStages
{
public:
    /** What a voice start needs to know about the sound and the pad. */
    struct StartParameters
    {
        const juce::AudioBuffer<float>* sample = nullptr;
        double sampleRate = 44100.0;
        bool reversed = false;
        juce::int64 regionStart = 0, regionEnd = 0;
        /** True when the sound's region ends before the sample does. */
        bool fadeAtEnd = false;
        double shape = 0.5;
        /** The shape make-up gain for the pad's shape value (1 without analysis). */
        float makeupGain = 1.0f;
        /** Seconds to the sample's last frame above 0.01; not above 0 when unknown. */
        double tailTime = -1.0;

        bool operator== (const StartParameters& other) const noexcept;
    };

    /** The source is not owned; the voice keeps it (it may hold the sound). */
    VoiceSourceStages (SampleRegionSource& source, int numChannels);

    /** Message thread. Sizes the resampler for blocks up to maximumBlockSize at every
        ratio a sample of up to 192 kHz tuned an octave up can need; larger ratios are
        rendered in smaller pulls. */
    void prepare (double outputSampleRate, int maximumBlockSize);

    /** Audio thread. With a rendered source made for the same parameters, output rate
        and channel count, the frames are copied from it for as long as the ratio stays
        the one it was rendered at; from the first block at another ratio (or past its
        end) they are computed again, going on from its saved state exactly as if they
        had been computed all along. */
    void start (const StartParameters& parameters,
                std::shared_ptr<const RenderedVoiceSource> rendered = nullptr) noexcept;

    /** Tuning in cents: the rate factor 2^(cents/1200) rounded to six decimal places,
        times the sample-to-output rate ratio. */
    void setCents (double cents) noexcept;

    static double rateFactorForCents (double cents) noexcept;
    /** The ratio setCents() sets for a sample rate, output rate and tuning. */
    static double ratioFor (double sampleRate, double outputSampleRate, double cents) noexcept;

    /** Writes numFrames resampled frames, times `gain`, to the start of `destination`. */
    void render (juce::AudioBuffer<float>& destination, int numFrames, float gain = 1.0f) noexcept;

    /** Stops reading the sample and the rendered source (the voice releases the sound
        after this). */
    void release() noexcept;

    double getBaseRatio() const noexcept { return baseRatio; }
    double getRatio() const noexcept { return ratio; }
    double getDuration() const noexcept { return duration; }
    /** The sample frame the source would read next: while frames are copied, where it
        would be had they been computed. */
    juce::int64 getReadPosition() const noexcept;
    bool isReadingRenderedSource() const noexcept { return rendered != nullptr; }

    /** For rendering ahead: read no further ahead than needed, and save the state. */
    void setReadsAhead (bool shouldReadAhead) noexcept { resampler.setReadsAhead (shouldReadAhead); }
    bool saveCheckpoint (VoiceResampler::Checkpoint& checkpoint) const noexcept
    {
        return resampler.saveCheckpoint (checkpoint);
    }
    bool hasEndFade() const noexcept { return makeupStage.getInput() == &endFadeStage; }

    const FadeAudioSource<4>& getShapeStage() const noexcept { return shapeStage; }
    const FadeAudioSource<3>& getEndFadeStage() const noexcept { return endFadeStage; }
    const FadeAudioSource<4>& getMakeupStage() const noexcept { return makeupStage; }

private:
    static MSEGEnvelope<3> endFadeFor (double duration) noexcept;
    /** Moves the computation to where it stands after the frames copied so far. */
    void leaveRenderedSource (juce::AudioBuffer<float>& workspace) noexcept;
    static MSEGEnvelope<4> makeupFor (float gain, double tailTime, double duration) noexcept;

    SampleRegionSource& source;
    FadeAudioSource<4> shapeStage { &source };
    FadeAudioSource<3> endFadeStage { &shapeStage };
    FadeAudioSource<4> makeupStage { &shapeStage };
    VoiceResampler resampler;

    double outputSampleRate = 44100.0;
    double baseRatio = 1.0, ratio = 1.0, duration = 0.0;

    std::shared_ptr<const RenderedVoiceSource> rendered;
    juce::int64 renderedFrame = 0;
    double renderedRatio = 0.0;
};

} // namespace korvel
