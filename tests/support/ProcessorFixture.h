#pragma once

#include "engine/AudioProcessor.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace korvel::test
{

/** Makes processors as a given plug-in wrapper would (both the host-type detection and the
    processor's own wrapperType), and restores the previous setting after. */
class ScopedWrapperType
{
public:
    explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type)
        : previous (juce::PluginHostType::jucePlugInClientCurrentWrapperType)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    }
    ~ScopedWrapperType()
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }

private:
    juce::AudioProcessor::WrapperType previous;
};

inline std::unique_ptr<AudioProcessor> makeProcessor (juce::AudioProcessor::WrapperType type
                                                      = juce::AudioProcessor::wrapperType_VST3)
{
    ScopedWrapperType wrapper (type);
    return std::make_unique<AudioProcessor> (false, false);
}

/** What the guard saw while one block rendered on a thread of its own, as a host's audio
    thread: `fill` writes the block's MIDI first. */
struct GuardedBlock
{
    int heapCalls = -1, lockCalls = -1;
};

inline GuardedBlock renderOnAudioThread (AudioProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                         const std::function<void (juce::MidiBuffer&)>& fill)
{
    GuardedBlock result;
    std::thread audio ([&] {
        midi.clear();
        fill (midi);
        RealtimeGuard guard;
        p.processBlock (buffer, midi);
        result.heapCalls = guard.getNumHeapCalls();
        result.lockCalls = guard.getNumLockCalls();
    });
    audio.join();
    return result;
}

} // namespace korvel::test
