#pragma once

#include "common/Object.h"
#include "engine/CompressionStage.h"
#include "engine/PanRamp.h"
#include "engine/SampleRegionSource.h"
#include "engine/ToneProcessor.h"
#include "engine/VoiceGain.h"
#include "engine/VoiceSourceStages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace korvel
{

class MuteState;
class SampledSound;

/** Plays one triggered pad: reads the pad's sound over its region through the shape,
    fade, make-up and resampling stages, then applies velocity, compression, tone, volume
    and pan and adds the result to the output. Lives in the dispatcher's pool; every call
    runs on the audio thread except prepare(). */
class SampledVoice : public Object
{
public:
    /** How a note was started; all zero for an ordinary trigger. */
    struct TriggerData
    {
        bool preview = false;
        /** 0 normal; 1 preview reporting the play position; other values: preview. */
        int mode = 0;
        /** Frames to play instead of the trim; equal values mean no range. */
        int rangeStart = 0;
        int rangeEnd = 0;
    };

    SampledVoice (int numChannels, const MuteState* muteState);
    ~SampledVoice() override;

    juce::String getClassName() const override { return "SampledVoice"; }

    /** Message thread, with rendering stopped. */
    void prepare (double outputSampleRate, int maximumBlockSize);

    void start (const std::shared_ptr<SampledSound>& sound, float velocity, const TriggerData& trigger) noexcept;

    /** What the front of a voice starts with for a loaded sound, a trigger, the pad's
        shape value and the shape make-up gain; `endPosition` receives where it ends. */
    static VoiceSourceStages::StartParameters sourceParametersFor (const SampledSound& sound,
                                                                   const TriggerData& trigger, float shapeValue,
                                                                   float makeupGain, double& endPosition) noexcept;
    /** The same for one of the pad's layers: its sample and region, the pad's settings. */
    static VoiceSourceStages::StartParameters sourceParametersFor (const SampledSound& pad, const SampledSound& layer,
                                                                   const TriggerData& trigger, float shapeValue,
                                                                   float makeupGain, double& endPosition) noexcept;

    /** Adds up to `numFrames` frames of the voice to `output` from frame `offset`, using
        `scratch` (at least numFrames long, voice's channel count) as working space. */
    void render (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>& scratch, int offset,
                 int numFrames) noexcept;

    /** Ends the voice within 10 ms of sample time with a 5 ms fade. */
    void choke() noexcept;

    bool hasSound() const noexcept { return sound != nullptr; }
    const std::shared_ptr<SampledSound>& getSound() const noexcept { return sound; }
    /** The layer of the sound the voice plays (the sound itself for its first layer). */
    const SampledSound* getLayer() const noexcept { return layer; }
    bool isActive() const noexcept { return active; }
    bool isFadingOut() const noexcept { return fadingOut; }
    int getNumChannels() const noexcept { return numChannels; }
    const TriggerData& getTriggerData() const noexcept { return triggerData; }
    double getEndPosition() const noexcept { return endPosition; }
    const VoiceSourceStages& getStages() const noexcept { return stages; }

    /** Dispatcher bookkeeping (audio thread). `startOffset` is the frame of the current
        block from which the voice has still to be rendered: where its note lies when it
        started in the block, else where an event of the block last left it. */
    unsigned int startSerial = 0;
    int startOffset = 0;

private:
    void finish() noexcept;
    /** Applies volume (times `extraGain`) and pan and adds the frames to the output. */
    void mixInto (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>& scratch, int offset, int numFrames,
                  float extraGain, float panPosition) noexcept;
    bool isMuted() const noexcept;
    float parameter (std::atomic<float>* value, float fallback) const noexcept;

    const int numChannels;
    const MuteState* muteState;
    double outputSampleRate = 44100.0;

    std::shared_ptr<SampledSound> sound;
    // `sound`, or one of its layers, which `layers` keeps alive (its sound keeps every set
    // of layers a voice may hold, so that letting go here frees nothing).
    const SampledSound* layer = nullptr;
    std::shared_ptr<const void> layers;
    TriggerData triggerData;
    bool active = false, fadingOut = false;
    double endPosition = 0.0;

    SampleRegionSource source;
    VoiceSourceStages stages { source, numChannels };
    VoiceGain gain;
    CompressionStage compression;
    ToneProcessor tone;
    PanRamp pan;

    JUCE_DECLARE_NON_COPYABLE (SampledVoice)
};

static_assert (sizeof (SampledVoice::TriggerData) == 16, "trigger data travels in a fixed 16-byte payload");

} // namespace korvel
