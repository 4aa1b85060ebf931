#pragma once

#include <vector>

namespace korvel::Dsp
{

/** A state-variable low-pass followed by a state-variable high-pass (trapezoidal
    integrators, with the framework's StateVariableTPTFilter coefficients), run as one
    pass over the block. Each filter's step is written as the two new integrator states
    and the output as sums over the input and the old states: the same filter, but a
    short chain of dependent operations per sample instead of a long one (its results
    differ from the framework's in the last bits). With two channels, the four recursions
    (two filters, two channels) share the lanes of one vector. */
class PassFilterPair
{
public:
    /** Message thread: allocates the states. */
    void prepare (double sampleRate, int numChannels, float resonance);
    void reset () noexcept;

    /** Recomputes the coefficients of a filter whose cutoff moved. */
    void setCutoffs (float lowPassHz, float highPassHz) noexcept;
    float getLowPassCutoff () const noexcept { return low.cutoff; }
    float getHighPassCutoff () const noexcept { return high.cutoff; }

    /** Filters frames [start, start + numFrames) of the first numChannels (at most the
        prepared count) in place. */
    void process (float* const* channels, int numChannels, int start, int numFrames) noexcept;

private:
    /** out = o[0] x + o[1] s1 + o[2] s2; s1' and s2' the same with n1 and n2. */
    struct Section
    {
        float cutoff = -1.0f;
        float o[3]{}, n1[3]{}, n2[3]{};
    };

    struct ChannelState
    {
        float low1 = 0.0f, low2 = 0.0f, high1 = 0.0f, high2 = 0.0f;
    };

    void design (Section& section, float cutoff, bool highPass) const noexcept;
    inline float lowStep (float x, ChannelState& state) const noexcept;
    inline float highStep (float x, ChannelState& state) const noexcept;
    void processStereo (float* left, float* right, int numFrames) noexcept;

    double sampleRate = 44100.0;
    float resonance = 0.70710678f;
    Section low, high;
    std::vector<ChannelState> states;
};

} // namespace korvel::Dsp
