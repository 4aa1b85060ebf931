#pragma once

#include "engine/Dsp/BandShelf.h"
#include "engine/Dsp/DirectFormII.h"
#include "engine/Dsp/Filter.h"
#include "engine/Dsp/PassFilterPair.h"
#include "engine/Dsp/SmoothedFilterDesign.h"
#include "engine/ToneModel.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace korvel
{

/** A voice's tone stage: low-pass, high-pass and band shelf set by the `tone` macro
    through the ToneModel. Tone changes glide over 20 ms, with the filters reset to the
    moving value every millisecond. In bypass the filters keep running on a copy so that
    leaving bypass continues from a settled state. */
class ToneProcessor
{
public:
    /** The tone value to apply, written by the voice before each block. */
    struct State : public juce::dsp::ProcessorState
    {
        using Ptr = juce::ReferenceCountedObjectPtr<State>;
        float value = 0.5f;
    };

    ToneProcessor();
    ~ToneProcessor();

    /** Message thread. Sizes everything for blocks up to maximumBlockSize. */
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    /** Voice start: the analysed corners (or the defaults) and the tone value apply at
        once and every filter starts from silence. */
    void startVoice (double lowCorner, double midLow, double midHigh, double highCorner, float value) noexcept;

    /** Voice start from an analysis result with the fields lowCorner, midLow, midHigh
        and highCorner; null uses the defaults. */
    template <typename Result> void startVoice (const Result* result, float value) noexcept
    {
        if (result != nullptr)
            startVoice (result->lowCorner, result->midLow, result->midHigh, result->highCorner, value);
        else
            startVoice (ToneModel::defaultLowCorner, ToneModel::defaultMidLow, ToneModel::defaultMidHigh,
                        ToneModel::defaultHighCorner, value);
    }

    /** Filters the first numFrames of the buffer; with `bypass` they pass unchanged. */
    void process (juce::AudioBuffer<float>& buffer, int numFrames, bool bypass) noexcept;

    State& getState() noexcept { return *state; }
    const ToneModel& getModel() const noexcept { return model; }
    const Dsp::Filter* getBandShelf() const noexcept { return bandShelf.get(); }

    /** Cutoffs of the pass filters are kept below this fraction of the sample rate. */
    static constexpr float highestCutoff = 0.499f;

private:
    template <int Channels>
    using SmoothedBandShelf = Dsp::SmoothedFilterDesign<Dsp::RBJ::Design::BandShelf, Channels, Dsp::DirectFormII>;

    void resetFilters() noexcept;
    void filter (float* const* channels, int numChannels, int numFrames) noexcept;
    void filterStereo (float* left, float* right, int numFrames) noexcept;
    void setPassCutoffs (float lowPassHz, float highPassHz) noexcept;

    State::Ptr state;
    double sampleRate = 44100.0;
    float lastStateValue = 0.5f;
    int subBlockLength = 44;
    int numPreparedChannels = 0;
    bool wasBypassed = false;
    ToneModel model;
    juce::SmoothedValue<float> tone;
    Dsp::PassFilterPair passes;
    std::unique_ptr<Dsp::Filter> bandShelf;
    /** The shelf when it runs on two channels (owned by bandShelf), else null. */
    SmoothedBandShelf<2>* stereoShelf = nullptr;
};

} // namespace korvel
