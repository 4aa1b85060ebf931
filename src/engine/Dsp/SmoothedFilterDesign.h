#pragma once

#include "engine/Dsp/FilterDesign.h"

#include <algorithm>
#include <limits>

namespace korvel::Dsp
{

/** A FilterDesign whose parameters glide to new values over a transition length instead
    of jumping. While they move, the coefficients follow them sample by sample; the first
    parameters after construction or reset() apply at once. */
template <class DesignClass, int Channels, class StateType>
class SmoothedFilterDesign : public FilterDesign<DesignClass, Channels, StateType>
{
    using Base = FilterDesign<DesignClass, Channels, StateType>;

public:
    explicit SmoothedFilterDesign (int transitionSamples)
        : transitionLength (std::max (0, transitionSamples))
    {
        current = this->params;
        remaining = -1;
    }

    void reset() override
    {
        Base::reset();
        remaining = -1;
    }

    void process (int numSamples, float* const* channels) override { run (numSamples, channels); }
    void process (int numSamples, double* const* channels) override { run (numSamples, channels); }

    const Params& getCurrentParams() const noexcept { return current; }
    int getTransitionLength() const noexcept { return transitionLength; }
    int getRemainingTransition() const noexcept { return remaining; }

    /** True when process() would filter with the target's coefficients throughout. */
    bool isSettled() const noexcept { return remaining <= 0 || current == this->params; }

    /** What process() does besides filtering, after a settled stretch of numSamples was
        filtered frame by frame with the target's coefficients. */
    void finishSettledRun (int numSamples) noexcept
    {
        if (remaining > 0)
            remaining -= std::min (numSamples, remaining);
        this->flushTinyStates();
    }

protected:
    void doSetParams (const Params& newParams) override
    {
        // Voices set the same parameters again for every block: only a target that moves
        // is designed again and starts a new transition, so that a change arrives within
        // the transition length and costs nothing afterwards.
        const bool targetMoved = newParams != designedTarget;
        if (targetMoved)
        {
            Base::doSetParams (newParams);
            designedTarget = newParams;
        }

        if (remaining < 0)
        {
            current = newParams;
            remaining = 0;
        }
        else if (targetMoved)
        {
            remaining = transitionLength;
        }
    }

private:
    template <typename Sample> void run (int numSamples, Sample* const* channels) noexcept
    {
        const auto& target = this->params;
        auto moving = remaining > 0 ? std::min (numSamples, remaining) : 0;

        // A transition restarted on the parameters where they already are moves nothing,
        // and the target's coefficients are the ones it would recompute.
        if (moving > 0 && current == target)
        {
            remaining -= moving;
            moving = 0;
        }

        if (moving > 0)
        {
            Params step;
            for (int i = 0; i < DesignClass::getNumParams(); ++i)
            {
                const auto id = DesignClass::getParamInfo (i).id;
                step[id] = (target[id] - current[id]) / remaining;
            }

            for (int s = 0; s < moving; ++s)
            {
                for (int i = 0; i < DesignClass::getNumParams(); ++i)
                {
                    const auto id = DesignClass::getParamInfo (i).id;
                    current[id] += step[id];
                }

                // Designing is costly; parameters that did not move (a zero step, or
                // one below their rounding) give the same coefficients as before.
                if (current != designedFor)
                {
                    designedFor = current;
                    movingCoefficients = DesignClass::design (current);
                }

                this->runRange (s, s + 1, channels, movingCoefficients);
            }

            remaining -= moving;
            if (remaining == 0)
                current = target;
        }

        this->runRange (moving, numSamples, channels, this->coefficients);
        this->flushTinyStates();
    }

    int transitionLength = 0;
    int remaining = -1;
    Params current;
    Params designedFor = nanParams();
    Params designedTarget = nanParams();
    Biquad movingCoefficients;

    static Params nanParams() noexcept
    {
        Params p;
        p.values.fill (std::numeric_limits<double>::quiet_NaN());
        return p;
    }
};

} // namespace korvel::Dsp
