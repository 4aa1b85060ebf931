/*
 * Plays one pad hit from start to finish. start() picks the layer, works out the region and primes
 * the stages; render() then runs each block through source, compression, tone, gain and pan, and
 * adds it to the output. Positions and endPosition are counted in source frames, block lengths in
 * output frames, and the ratio from the stages converts between them. The pad supplies the
 * settings and notifications, while the layer supplies the sample, its region and its own cents
 * and gain. A voice ends only inside render(), which calls finish() once no frames remain; choke()
 * merely brings that end closer.
 */
#include "engine/SampledVoice.h"
#include "engine/CompressorSettings.h"
#include "engine/MuteState.h"
#include "engine/SampledSound.h"

namespace korvel
{

namespace
{
/** What the voice reads of a sound's analyses. */
struct SoundAnalyses
{
    static CompressorSettings compressorSettings (const SampledSound& sound, double amount) noexcept
    {
        return sound.currentCompressorSettingsFor (amount);
    }

    static float shapeMakeup (const SampledSound& sound, double shape) noexcept
    {
        return sound.shapeMakeupGain (shape);
    }

    static void startTone (ToneProcessor& tone, const SampledSound& sound, float value) noexcept
    {
        // The named local holds the result until startVoice returns, since the tone processor is
        // handed only a raw pointer.
        const auto result = sound.currentToneResult();
        tone.startVoice (result.get(), value);
    }
};
} // namespace

SampledVoice::SampledVoice (int channels, const MuteState* mute) : numChannels (channels), muteState (mute) {}

SampledVoice::~SampledVoice() = default;

// Everything after the source works on frames already resampled, so each stage is set to the
// output rate and not to a sample's own rate.
void SampledVoice::prepare (double newOutputSampleRate, int maximumBlockSize)
{
    outputSampleRate = newOutputSampleRate;
    stages.prepare (newOutputSampleRate, maximumBlockSize);
    gain.prepare (newOutputSampleRate);
    compression.prepare (newOutputSampleRate);
    tone.prepare (newOutputSampleRate, maximumBlockSize, numChannels);
    pan.prepare (newOutputSampleRate);
}

float SampledVoice::parameter (std::atomic<float>* value, float fallback) const noexcept
{
    // A sound may have no such parameter, in which case the fallback stands in. The relaxed load
    // gives an untorn value but no ordering with other data.
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

bool SampledVoice::isMuted() const noexcept
{
    // The mute follows the pad's slot, whichever of its layers is playing. With no mute state or
    // no sound the voice counts as unmuted.
    return muteState != nullptr && sound != nullptr && muteState->isMuted (sound->getSlot());
}

VoiceSourceStages::StartParameters SampledVoice::sourceParametersFor (const SampledSound& sound,
                                                                      const TriggerData& trigger, float shapeValue,
                                                                      float makeupGain, double& endPosition) noexcept
{
    // The sound stands in as both pad and layer, so its own sample, region and direction are used.
    return sourceParametersFor (sound, sound, trigger, shapeValue, makeupGain, endPosition);
}

VoiceSourceStages::StartParameters SampledVoice::sourceParametersFor (const SampledSound& pad,
                                                                      const SampledSound& sound,
                                                                      const TriggerData& trigger, float shapeValue,
                                                                      float makeupGain, double& endPosition) noexcept
{
    const auto length = (juce::int64)sound.getLengthInSamples();
    const auto effective = sound.effectiveRegion();
    juce::int64 start = effective.start, end = effective.end;

    // A range replaces the trim and is clamped to the sound. With a length of 1000, a range of -20
    // to 1500 becomes 0 to 1000; a backwards range of 500 to 100 becomes 500 to 500, which is
    // empty.
    if (trigger.rangeStart != trigger.rangeEnd)
    {
        start = std::max (0, trigger.rangeStart);
        end = std::max (start, std::min ((juce::int64)trigger.rangeEnd, std::max ((juce::int64)0, length)));
    }

    const auto bufferLength = (juce::int64)sound.getSampleBuffer().getNumSamples();
    // Only frames the buffer really holds are offered to the source, while endPosition keeps the
    // requested end. With an end of 1000 and 800 buffered frames, regionEnd is 800 and endPosition
    // 1000.
    const auto regionEnd = std::min (end, bufferLength);
    endPosition = (double)end;

    VoiceSourceStages::StartParameters p;
    p.sample = &sound.getSampleBuffer();
    p.sampleRate = sound.getSampleRate();
    p.reversed = pad.isReversed();
    // A start beyond the buffered frames is pulled back to regionEnd, so the region can be empty
    // but never negative.
    p.regionStart = std::min (start, regionEnd);
    p.regionEnd = regionEnd;
    p.fadeAtEnd = effective.end < length;
    // Any mode other than 0 ignores the pad's shape and uses 0.5, the same value start() falls
    // back to when there is no shape parameter.
    p.shape = trigger.mode == 0 ? shapeValue : 0.5;
    p.makeupGain = makeupGain;
    p.tailTime = sound.getTailTime();
    return p;
}

void SampledVoice::start (const std::shared_ptr<SampledSound>& newSound, float velocity,
                          const TriggerData& trigger) noexcept
{
    // The rendered source goes before the sound that keeps it alive.
    stages.release();
    sound = newSound;
    triggerData = trigger;
    active = false;
    fadingOut = false;

    layer = nullptr;
    layers.reset();
    int layerIndex = -1;
    // Previews play the pad's own sample: their ranges are frames of it.
    if (sound != nullptr && (trigger.preview || trigger.mode != 0))
    {
        layer = sound.get();
        layerIndex = 0;
    }
    else if (sound != nullptr)
    {
        // Velocity is mapped to 1..127 before the choice: 0.25 gives 31.75, rounded to 32, and 0
        // is raised to 1.
        auto choice = sound->chooseLayerToPlay (juce::jlimit (1, 127, juce::roundToInt (velocity * 127.0f)));
        layer = choice.layer;
        layerIndex = choice.index;
        layers = std::move (choice.layers);
    }

    // Pad and layer must both be loaded. Otherwise the voice keeps the sound but stays inactive,
    // and the next render() with frames to fill finishes it without adding audio.
    if (layer != nullptr && sound->isLoaded() && layer->isLoaded())
    {
        // Comes before the make-up gain, rendered source and tone result are read below.
        sound->takePendingAnalyses();
        const bool normal = trigger.mode == 0;
        const float shapeValue = parameter (sound->getShape(), 0.5f);
        const auto p = sourceParametersFor (*sound, *layer, trigger, shapeValue,
                                            SoundAnalyses::shapeMakeup (*sound, shapeValue), endPosition);
        // The pad's rendered front serves only the layer it was made for (the parameters
        // name the sample) at the ratio it was made at.
        stages.start (p, sound->currentRenderedSource());
        sound->notePlayedLayer (layerIndex);

        active = true;
        // Maps the pad's pan onto the 0..1 scale of the ramp: -50 gives 0, 0 gives 0.5 and 50
        // gives 1. render() uses the same mapping.
        pan.start ((parameter (sound->getPan(), 0.0f) + 50.0f) / 100.0f);
        compression.start (normal ? parameter (sound->getCompression(), 0.0f) : 0.0f);
        SoundAnalyses::startTone (tone, *sound, normal ? parameter (sound->getTone(), 0.5f) : 0.5f);
        gain.start (velocity, parameter (sound->getVolume(), 0.0f), isMuted());
    }

    // Sent even when nothing could be loaded, because finish() sends the matching end notification
    // for such a voice too.
    if (sound != nullptr)
    {
        if (trigger.preview)
            sound->notifyPreviewStarted();
        else
            sound->notifyVoiceStarted();
    }
}

void SampledVoice::render (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>& scratch, int offset,
                           int numFrames) noexcept
{
    // An empty block must not reach the end test below: zero frames against zero remaining would
    // finish the voice.
    if (sound == nullptr || numFrames <= 0)
        return;

    juce::int64 remaining = 0;

    if (active || fadingOut)
    {
        sound->takePendingAnalyses();
        const bool normal = triggerData.mode == 0;
        if (triggerData.mode == 1)
            sound->getPlayPosition().store ((int) stages.getReadPosition());

        // Set before the ratio is read, so that tuning changes count in this block's length. The
        // layer is non-null here, as start() sets active only with a layer and finish() clears
        // both flags with it.
        stages.setCents (normal ? parameter (sound->getTuning(), 0.0f) + layer->getLayerCents() : 0.0);
        const auto ratio = stages.getRatio();
        const auto left = endPosition - (double) stages.getReadPosition();
        // Converts what is left into output frames: 1000 source frames at a ratio of 2 last 500
        // output frames. A zero ratio or a passed end gives 0, which ends the voice.
        remaining = ratio > 0.0 && left > 0.0 ? (juce::int64) (left / ratio) : 0;

        if (remaining > 0)
        {
            const int m = (int) std::min ((juce::int64) numFrames, remaining);
            // The velocity gain must come before a working compressor (it is applied as the
            // front's frames are written); otherwise every stage after the source is linear
            // and it joins the final gain.
            const auto& s = *sound;
            const float compressionAmount = normal ? parameter (s.getCompression(), 0.0f) : 0.0f;
            const bool velocityFirst = compressionAmount != 0.0f;
            const auto layerGain = normal ? layer->getLayerGain() : 1.0f;
            // Velocity and layer gain are applied exactly once, here or in mixInto(). With 0.5 and
            // 0.8, a compressed voice gets 0.4 here and 1 there; an uncompressed one gets 1 here
            // and 0.4 there.
            stages.render (scratch, m, velocityFirst ? gain.getVelocityGain() * layerGain : 1.0f);
            compression.process (scratch, m, compressionAmount,
                                 [&s] (float amount) { return SoundAnalyses::compressorSettings (s, amount); });

            const float toneValue = normal ? parameter (s.getTone(), 0.5f) : 0.5f;
            tone.getState().value = toneValue;
            tone.process (scratch, m, toneValue == 0.5f);

            // During a choke the volume is left alone, so that a parameter or mute change cannot
            // replace the fade's target.
            if (! fadingOut)
                gain.setVolume (parameter (s.getVolume(), 0.0f), isMuted());
            mixInto (output, scratch, offset, m, velocityFirst ? 1.0f : gain.getVelocityGain() * layerGain,
                     (parameter (s.getPan(), 0.0f) + 50.0f) / 100.0f);
        }
    }

    // Also true when the end falls exactly on the block's edge. With 500 frames remaining and a
    // block of 512, 500 are mixed and the voice is released at once.
    if (numFrames >= remaining)
        finish();
}

void SampledVoice::mixInto (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>& scratch, int offset,
                            int numFrames, float extraGain, float panPosition) noexcept
{
    const bool panned = output.getNumChannels() > 1 && numChannels > 1;
    const int channels = std::min (output.getNumChannels(), numChannels);
    float sideGains[2] = { 1.0f, 1.0f };

    // Settled volume and pan: one pass adds the voice with all its gains at once.
    if (! gain.isGliding() && (! panned || pan.getSteadyGains (panPosition, sideGains[0], sideGains[1])))
    {
        const auto level = gain.getSettledVolumeGain() * extraGain;
        if (level == 0.0f)
            return;
        // Pan affects only the first two channels; further ones get the plain level. A level of
        // 0.5 with a side gain of 0.8 adds that channel at 0.4.
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::addWithMultiply (output.getWritePointer (ch, offset), scratch.getReadPointer (ch),
                                                          level * (ch < 2 ? sideGains[ch] : 1.0f), numFrames);
        return;
    }

    gain.applyVolume (scratch, numFrames, extraGain);
    if (panned)
        pan.process (scratch, numFrames, panPosition);
    for (int ch = 0; ch < channels; ++ch)
        output.addFrom (ch, offset, scratch, ch, 0, numFrames);
}

void SampledVoice::choke() noexcept
{
    // A voice already fading is no longer active, so a second choke neither restarts the fade nor
    // moves the end.
    if (! active || sound == nullptr)
        return;

    // Counted in the layer's own frames, like the read position: at 48000 Hz the end moves to at
    // most 480 frames ahead, which last 240 output frames at a ratio of 2. The minimum keeps an
    // earlier natural end.
    endPosition = std::min (endPosition, (double)stages.getReadPosition() + 0.01 * layer->getSampleRate());
    gain.fadeOut();
    active = false;
    fadingOut = true;
}

// Needs a non-null sound, which render() has checked. The notification goes out while the sound is
// still held.
void SampledVoice::finish() noexcept
{
    if (triggerData.preview)
        sound->notifyPreviewEnded();
    else
        sound->notifyVoiceEnded();

    active = false;
    fadingOut = false;
    // The stages were given a pointer to the layer's sample buffer, so they let go before the
    // layer handle and the sound are dropped.
    stages.release();
    layer = nullptr;
    layers.reset();
    // The dispatcher's sound slots or the sound's deferred deleter keep this from
    // freeing anything on the audio thread.
    sound.reset();
}

} // namespace korvel
