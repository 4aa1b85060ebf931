/*
 * Renders the start of a voice ahead of time in pieces of 512 frames, running the same stages as a
 * playing voice, and saves the state of the stages before each piece. The size is worked out from
 * the inputs first, so that unsuitable or oversized renders are turned down before memory is
 * taken. A later tuning change can then resume from the nearest earlier state.
 */
#include "engine/RenderedVoiceSource.h"

#include "engine/SampleRegionSource.h"

#include <cmath>

namespace korvel
{

bool RenderedVoiceSource::Inputs::operator== (const Inputs& other) const noexcept
{
    return start == other.start && outputSampleRate == other.outputSampleRate && cents == other.cents &&
           numChannels == other.numChannels && endPosition == other.endPosition;
}

double RenderedVoiceSource::Inputs::ratio() const noexcept
{
    return VoiceSourceStages::ratioFor (start.sampleRate, outputSampleRate, cents);
}

bool RenderedVoiceSource::isWorthRendering (const Inputs& inputs) noexcept
{
    // A tuned pad at the output's own rate passes through the last test, since its ratio is not 1.
    return inputs.start.sample != nullptr && inputs.outputSampleRate > 0.0 && inputs.ratio() > 0.0 &&
           (inputs.start.sampleRate != inputs.outputSampleRate || inputs.ratio() != 1.0);
}

int RenderedVoiceSource::framesFor (const Inputs& inputs) noexcept
{
    // A voice gives at most one frame more than the region holds at its ratio; a few
    // more cost little and are the same as computed (silence read past the region).
    const auto frames = (inputs.endPosition - (double)inputs.start.regionStart) / inputs.ratio();
    // A region of 1000 frames at ratio 2 gives 500 + 8 = 508. A ratio of zero yields infinity or
    // NaN, which fails the comparisons and gives 0, so render() may call this before it has
    // checked the inputs.
    return frames > 0.0 && frames < 1.0e9 ? (int)std::ceil (frames) + 8 : 0;
}

size_t RenderedVoiceSource::bytesFor (const Inputs& inputs) noexcept
{
    const auto frames = (size_t)framesFor (inputs);
    // For 1024 frames this counts 3 states where render() stores 2, so the estimate is not below
    // what is used.
    const auto checkpoints = frames / checkpointInterval + 1;
    return frames * (size_t)inputs.numChannels * sizeof (float) + checkpoints * sizeof (VoiceResampler::Checkpoint);
}

std::unique_ptr<RenderedVoiceSource> RenderedVoiceSource::render (const Inputs& inputs,
                                                                  const std::function<bool()>& shouldStop)
{
    const auto numFrames = framesFor (inputs);
    if (!isWorthRendering (inputs) || numFrames <= 0 || bytesFor (inputs) > maximumBytes || inputs.numChannels < 1 ||
        inputs.numChannels > VoiceResampler::Checkpoint::maxChannels)
        return nullptr;

    std::unique_ptr<RenderedVoiceSource> result (new RenderedVoiceSource (inputs));
    result->frames.setSize (inputs.numChannels, numFrames);
    result->checkpoints.resize ((size_t)(numFrames + checkpointInterval - 1) / checkpointInterval);

    // What a voice does: start the stages, set the tuning, render.
    SampleRegionSource source;
    VoiceSourceStages stages (source, inputs.numChannels);
    stages.prepare (inputs.outputSampleRate, checkpointInterval);
    stages.start (inputs.start);
    stages.setCents (inputs.cents);
    stages.setReadsAhead (false);

    for (int done = 0, index = 0; done < numFrames; done += checkpointInterval, ++index)
    {
        if (shouldStop && shouldStop())
            return nullptr;
        // Saved before the piece is rendered: state i belongs to the moment just before frame i *
        // 512.
        if (!stages.saveCheckpoint (result->checkpoints[(size_t)index]))
            return nullptr;
        const auto count = std::min (checkpointInterval, numFrames - done);
        // Refers to the result's own memory at offset `done`, so the stages write in place.
        juce::AudioBuffer<float> piece (result->frames.getArrayOfWritePointers(), inputs.numChannels, done, count);
        stages.render (piece, count);
    }

    return result;
}

const VoiceResampler::Checkpoint& RenderedVoiceSource::checkpointBefore (juce::int64 frame) const noexcept
{
    // Frame 1300 gives index 2, the state before frame 1024. Negative frames use the first state
    // and frames past the end the last; render() makes at least one.
    const auto index = std::min ((size_t)std::max ((juce::int64)0, frame) / checkpointInterval, checkpoints.size() - 1);
    return checkpoints[index];
}

} // namespace korvel
