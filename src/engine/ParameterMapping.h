#pragma once

#include "engine/ControlChangeMap.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace korvel
{

/** A controller's hold on one parameter: the normalised parameter value for each of the
    128 controller values. The table is linear except around the parameter's default,
    where one controller value lands on the default exactly. */
class ParameterMapping
{
public:
    using Table = std::array<float, 128>;

    /** `rawValue` is the parameter state's denormalised value the engine reads; may be null. */
    explicit ParameterMapping (juce::RangedAudioParameter& target, std::atomic<float>* rawValue = nullptr);

    /** The table for a parameter whose normalised default is `normalisedDefault`. */
    static Table makeTable (float normalisedDefault);

    juce::RangedAudioParameter& getParameter() const noexcept { return *parameter; }
    std::atomic<float>* getRawValue() const noexcept { return rawValue; }

    /** Normalised value for a controller value; values past 127 count as 127. */
    float valueFor (int controllerValue) const noexcept
    {
        return table[(size_t) juce::jlimit (0, 127, controllerValue)];
    }

    const Table& getTable() const noexcept { return table; }

private:
    juce::RangedAudioParameter* parameter;
    std::atomic<float>* rawValue;
    Table table;
};

/** Controllers that drive parameters. */
using ParameterMap = ControlChangeMap<std::shared_ptr<ParameterMapping>>;

} // namespace korvel
