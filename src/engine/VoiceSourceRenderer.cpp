/*
 * Polls the pads from a timer and compares what a voice would render now with what the sound last
 * published. A pad has at most one job: the pool thread fills its result and sets a flag, and a
 * later update on the message thread collects it, publishes it into the sound, and only then looks
 * at the settings again. A change made during a render is therefore picked up once that render has
 * ended.
 */
#include "engine/VoiceSourceRenderer.h"

#include "engine/SampledSound.h"
#include "engine/SampledVoice.h"

namespace korvel
{

/** One render of a pad's voice front. */
class VoiceSourceRenderer::Job : public juce::ThreadPoolJob
{
public:
    explicit Job (const RenderedVoiceSource::Inputs& inputsToRender)
        : juce::ThreadPoolJob ("Render voice source")
        , inputs (inputsToRender)
    {
    }

    JobStatus runJob() override
    {
        // The callback lets the pool interrupt a long render when the destructor removes the job.
        result = RenderedVoiceSource::render (inputs, [this] { return shouldExit(); });
        // Stored after the result is assigned; the release pairs with the acquire in
        // hasFinished(), so a reader that sees true also sees the result.
        finished.store (true, std::memory_order_release);
        return jobHasFinished;
    }

    bool hasFinished() const noexcept { return finished.load (std::memory_order_acquire); }

    const RenderedVoiceSource::Inputs inputs;
    std::unique_ptr<RenderedVoiceSource> result;

private:
    std::atomic<bool> finished{false};
};

VoiceSourceRenderer::VoiceSourceRenderer (JobQueue& poolToUse, SoundAt soundAtPad)
    : pool (poolToUse)
    , soundAt (std::move (soundAtPad))
{
    startTimer (checkIntervalMs);
}

VoiceSourceRenderer::~VoiceSourceRenderer()
{
    // No update may start another job while the running ones are being removed.
    stopTimer();
    for (auto& pad : pads)
        if (pad.job != nullptr)
            pool.removeJob (pad.job.get(), true, -1);
}

void VoiceSourceRenderer::setOutputFormat (double sampleRate, int numChannels) noexcept
{
    outputSampleRate.store (sampleRate);
    outputChannels.store (numChannels);
}

RenderedVoiceSource::Inputs VoiceSourceRenderer::inputsFor (const SampledSound& sound, double sampleRate,
                                                            int numChannels)
{
    const auto value = [] (std::atomic<float>* parameter, float fallback)
    { return parameter != nullptr ? parameter->load (std::memory_order_relaxed) : fallback; };

    const float shapeValue = value (sound.getShape(), 0.5f);
    const auto makeup = sound.newestShapeMakeup();

    RenderedVoiceSource::Inputs inputs;
    inputs.start = SampledVoice::sourceParametersFor (
        sound, {}, shapeValue, makeup != nullptr ? makeup->valueAt (shapeValue) : 1.0f, inputs.endPosition);
    inputs.outputSampleRate = sampleRate;
    inputs.cents = value (sound.getTuning(), 0.0f);
    inputs.numChannels = numChannels;
    return inputs;
}

void VoiceSourceRenderer::update()
{
    const auto sampleRate = outputSampleRate.load();
    const auto numChannels = outputChannels.load();
    for (int index = 0; index < numPads; ++index)
        updatePad (index, sampleRate, numChannels);
}

void VoiceSourceRenderer::finishJob (Pad& pad)
{
    // The flag is set inside runJob(), so the pool may still be using the job at this point; it
    // must let go before the job is deleted.
    pool.waitForJobToFinish (pad.job.get(), -1);
    if (pad.job->result != nullptr)
        pad.sound->publishRenderedSource (std::move (pad.job->result));
    else
    {
        // Remembers the sound together with the inputs, so the same render is not repeated every
        // 50 ms; a changed setting makes the inputs differ and allows another try.
        pad.refusedSound = pad.sound.get();
        pad.refused = pad.job->inputs;
    }
    // The job goes first: its inputs hold a raw pointer to sample data, which the sound reference
    // keeps alive.
    pad.job.reset();
    pad.sound.reset();
}

void VoiceSourceRenderer::updatePad (int index, double sampleRate, int numChannels)
{
    auto& pad = pads[(size_t)index];
    if (pad.job != nullptr)
    {
        if (!pad.job->hasFinished())
            return;
        finishJob (pad);
    }

    const auto sound = soundAt (index);
    if (sound == nullptr)
        return;
    sound->releaseUnusedRenderedSources();
    // The output rate is 0 until setOutputFormat() is called, so nothing is rendered before that.
    if (!sound->isLoadCompleted() || sound->hasLoadError() || sampleRate <= 0.0)
        return;

    const auto inputs = inputsFor (*sound, sampleRate, numChannels);
    const auto newest = sound->newestRenderedSource();
    if (!enabled || !RenderedVoiceSource::isWorthRendering (inputs))
    {
        if (newest != nullptr)
            sound->publishRenderedSource (nullptr);
        return;
    }
    if ((newest != nullptr && newest->getInputs() == inputs) ||
        (pad.refusedSound == sound.get() && pad.refused == inputs))
        return;

    pad.sound = sound;
    pad.job = std::make_unique<Job> (inputs);
    // With false the pool does not delete the job; the pad owns it.
    pool.addJob (pad.job.get(), false);
}

} // namespace korvel
