#include "engine/ToneProcessor.h"

#include <algorithm>
#include <cmath>

namespace korvel
{

ToneProcessor::ToneProcessor()
    : state (new State())
{
}

ToneProcessor::~ToneProcessor() = default;

void ToneProcessor::prepare (double newSampleRate, int maximumBlockSize, int numChannels)
{
    sampleRate = newSampleRate;
    numPreparedChannels = std::max (1, numChannels);

    model.setTone (model.toneValue);
    tone.reset (sampleRate, 0.02);
    tone.setCurrentAndTargetValue (model.toneValue);
    subBlockLength = std::max (1, (int) (0.001 * sampleRate));

    juce::ignoreUnused (maximumBlockSize);
    passes.prepare (sampleRate, numPreparedChannels, 1.0f / std::sqrt (2.0f));
    setPassCutoffs (model.lowPassHz, model.highPassHz);

    const auto transition = (int) (0.15 * sampleRate);
    stereoShelf = nullptr;
    if (numPreparedChannels == 1)
    {
        bandShelf = std::make_unique<SmoothedBandShelf<1>> (transition);
    }
    else
    {
        auto stereo = std::make_unique<SmoothedBandShelf<2>> (transition);
        stereoShelf = stereo.get();
        bandShelf = std::move (stereo);
    }
}

void ToneProcessor::resetFilters() noexcept
{
    passes.reset();
    if (bandShelf != nullptr)
        bandShelf->reset();
}

void ToneProcessor::startVoice (double lowCorner, double midLow, double midHigh, double highCorner,
                                float value) noexcept
{
    model.setAnalysis (lowCorner, midLow, midHigh, highCorner);
    resetFilters();
    model.setTone (value);
    tone.setCurrentAndTargetValue (value);
    state->value = value;
    lastStateValue = value;
}

void ToneProcessor::setPassCutoffs (float lowPassHz, float highPassHz) noexcept
{
    const auto limit = highestCutoff * (float) sampleRate;
    passes.setCutoffs (std::min (lowPassHz, limit), std::min (highPassHz, limit));
}

void ToneProcessor::filter (float* const* channels, int numChannels, int numFrames) noexcept
{
    // Buffers carry the prepared channel count; the shelf cannot run on fewer.
    jassert (numChannels >= numPreparedChannels);
    numChannels = std::min (numChannels, numPreparedChannels);
    const auto shelfChannels = bandShelf->getNumChannels();
#if defined(__SSE2__)
    const bool stereo = stereoShelf != nullptr && numChannels == 2;
#else
    const bool stereo = false;
#endif
    float* shelfPointers[2] = { nullptr, nullptr };

    for (int done = 0; done < numFrames;)
    {
        const auto length = tone.isSmoothing() ? std::min (subBlockLength, numFrames - done) : numFrames - done;
        const auto value = tone.getNextValue();
        tone.skip (length);

        // The settings follow from the value alone (the analysis only changes at a voice
        // start, which sets them again): a value that did not move keeps them.
        if (value != model.toneValue)
            model.setTone (value);
        setPassCutoffs (model.lowPassHz, model.highPassHz);

        Dsp::Params shelf;
        shelf[Dsp::idSampleRate] = sampleRate;
        shelf[Dsp::idFrequency] = model.shelfHz;
        shelf[Dsp::idGain] = model.shelfGainDb;
        shelf[Dsp::idBandwidth] = model.shelfBandwidth;
        bandShelf->setParams (shelf);

        if (stereo && stereoShelf->isSettled())
        {
            filterStereo (channels[0] + done, channels[1] + done, length);
        }
        else
        {
            passes.process (channels, numChannels, done, length);

            if (numChannels >= shelfChannels)
            {
                for (int ch = 0; ch < shelfChannels; ++ch)
                    shelfPointers[ch] = channels[ch] + done;
                bandShelf->process (length, shelfPointers);
            }
        }

        done += length;
    }
}

#if defined(__SSE2__)
void ToneProcessor::filterStereo (float* l, float* r, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;

    // The pass filters and a settled shelf in one pass: their recursions overlap instead of
    // the shelf's waiting for the whole block of the pass filters, and each computes what
    // it would on its own. The pass filters give back each frame a frame late.
    auto& shelf = *stereoShelf;
    {
        auto& states = shelf.getStates();
        Dsp::DirectFormII::StereoRun shelfRun (states[0], states[1], shelf.getCoefficients());
        Dsp::PassFilterPair::StereoRun pass (passes, l[0], r[0]);
        // Each frame goes from the pass filters to the shelf in a vector register.
        for (int i = 1; i < numFrames; ++i)
        {
            const auto out = shelfRun.process (pass.push (l[i], r[i]));
            _mm_store_ss (l + i - 1, out);
            _mm_store_ss (r + i - 1, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
        }
        pass.finish (l[numFrames - 1], r[numFrames - 1]);
        shelfRun.process (l[numFrames - 1], r[numFrames - 1]);
    }
    shelf.finishSettledRun (numFrames);
}
#endif

void ToneProcessor::process (juce::AudioBuffer<float>& buffer, int numFrames, bool bypass) noexcept
{
    if (bandShelf == nullptr)
        return;

    numFrames = std::min (numFrames, buffer.getNumSamples());

    if (state->value != lastStateValue)
    {
        lastStateValue = state->value;
        tone.setTargetValue (lastStateValue);
    }

    if (wasBypassed && ! bypass)
        resetFilters();

    if (bypass)
    {
        // The output passes unchanged, and leaving bypass resets every filter and applies
        // the shelf's parameters at once: of all the filtering only the tone value's
        // smoothing carries over, so that is all that runs.
        for (int done = 0; done < numFrames;)
        {
            const auto length = tone.isSmoothing() ? std::min (subBlockLength, numFrames - done) : numFrames - done;
            tone.getNextValue();
            tone.skip (length);
            done += length;
        }
    }
    else
    {
        filter (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numFrames);
    }

    wasBypassed = bypass;
}

} // namespace korvel
