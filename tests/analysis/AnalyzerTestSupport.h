/*
 * Gives the analyzer tests their input signals and a way to await results. A test connects
 * Publications to an analyzer, starts the analysis, then runs the message loop in waitFor until
 * the signal has been counted. Regions hold the address of a test's buffer, which must outlive the
 * analysis.
 */
#pragma once

#include "analysis/AnalysisRegion.h"
#include "analysis/SampleAnalyzer.h"
#include "support/MessageLoop.h"

#include <cmath>
#include <functional>

namespace korvel::test
{

/** Counts an analyzer's publications and checks that they arrive on the message thread. */
class Publications : public Object
{
public:
    // Construct it before starting the analysis, so that no publication is missed. The handler
    // keeps this object's address, so it must stay where it was built.
    explicit Publications (SampleAnalyzer& analyzer)
    {
        analyzer.resultChanged.connect (this,
                                        [this]
                                        {
                                            const auto* messages = juce::MessageManager::getInstance();
                                            onMessageThread = onMessageThread && messages->isThisTheMessageThread();
                                            ++count;
                                        });
    }

    /** Runs the message loop until `n` publications have arrived. */
    bool waitFor (int n) { return runMessageLoopUntil ([this, n] { return count >= n; }, 60000); }

    int count = 0;
    // Once false it stays false, so later deliveries cannot hide one on a wrong thread.
    bool onMessageThread = true;
};

/** A mono buffer filled by a function of the frame index. */
inline juce::AudioBuffer<float> makeSignal (int frames, const std::function<float (int)>& sampleAt)
{
    juce::AudioBuffer<float> buffer (1, frames);
    // Each frame is asked for once, in rising order, so a seeded random generator gives a
    // repeatable signal.
    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, sampleAt (i));
    return buffer;
}

inline juce::AudioBuffer<float> makeConstant (int frames, float level)
{
    return makeSignal (frames, [level] (int) { return level; });
}

inline juce::AudioBuffer<float> makeSine (int frames, double hz, double sampleRate, float amplitude)
{
    const auto step = juce::MathConstants<double>::twoPi * hz / sampleRate;
    return makeSignal (frames, [=] (int i) { return amplitude * (float) std::sin (step * i); });
}

inline AnalysisRegion wholeOf (const juce::AudioBuffer<float>& buffer)
{
    return { &buffer, 0, buffer.getNumSamples() };
}

inline double decibels (double gain) { return 20.0 * std::log10 (gain); }

} // namespace korvel::test
