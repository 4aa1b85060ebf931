#pragma once

#include "engine/Dsp/Biquad.h"
#include "engine/Dsp/FilterDesignBase.h"

#include <array>

namespace korvel::Dsp
{

/** A biquad design running on a fixed number of channels, each with its own state. */
template <class DesignClass, int Channels, class StateType> class FilterDesign : public FilterDesignBase<DesignClass>
{
    static_assert (Channels >= 1, "a filter needs at least one channel");

public:
    FilterDesign() { this->setParams (this->getDefaultParams()); }

    int getNumChannels() const override { return Channels; }

    void reset() override
    {
        for (auto& state : states)
            state.reset();
    }

    void process (int numSamples, float* const* channels) override { run (numSamples, channels); }
    void process (int numSamples, double* const* channels) override { run (numSamples, channels); }

    const Biquad& getCoefficients() const noexcept { return coefficients; }

    /** The channel states, for loops that run the filter a frame at a time with
        getCoefficients(); such a loop ends with flushTinyStates(), as process() does. */
    std::array<StateType, (size_t) Channels>& getStates() noexcept { return states; }

    void flushTinyStates() noexcept
    {
        for (auto& state : states)
            state.flushTinyState();
    }

protected:
    void doSetParams (const Params& newParams) override { coefficients = DesignClass::design (newParams); }

    /** Filters samples [from, to) of every channel with the given coefficients. */
    template <typename Sample> void runRange (int from, int to, Sample* const* channels, const Biquad& biquad) noexcept
    {
        if constexpr (Channels == 2)
        {
            // Both recursions in one loop overlap; each channel computes what it would alone.
            auto left = states[0], right = states[1];
            auto* l = channels[0];
            auto* r = channels[1];
            for (int i = from; i < to; ++i)
            {
                l[i] = (Sample) left.process1 (l[i], biquad);
                r[i] = (Sample) right.process1 (r[i], biquad);
            }
            states[0] = left;
            states[1] = right;
            return;
        }

        for (int ch = 0; ch < Channels; ++ch)
        {
            auto& state = states[(size_t) ch];
            auto* samples = channels[ch];
            for (int i = from; i < to; ++i)
                samples[i] = (Sample) state.process1 (samples[i], biquad);
        }
    }

    std::array<StateType, (size_t) Channels> states;
    Biquad coefficients;

private:
    template <typename Sample> void run (int numSamples, Sample* const* channels) noexcept
    {
        runRange (0, numSamples, channels, coefficients);
        flushTinyStates();
    }
};

} // namespace korvel::Dsp
