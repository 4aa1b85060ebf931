#pragma once

#include "common/Signal.h"
#include "engine/VoiceDispatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace korvel
{

class AudioProcessor;
class AssignmentDispatcher;

/** The parameter panel of the selected pad: its overview and its six knobs. */
class SampledSoundEditor : public juce::Component, public Object
{
public:
    SampledSoundEditor (AudioProcessor&, VoiceDispatcher::SoundPointer sound, int padIndex,
                        std::shared_ptr<AssignmentDispatcher>);
    ~SampledSoundEditor() override;

    juce::String getClassName() const override { return "SampledSoundEditor"; }

    int getPadIndex() const noexcept { return padIndex; }

    /** A pad index: the panel asks for a sample to be chosen for that pad. */
    Signal<int> sampleRequested;

private:
    AudioProcessor& processor;
    const int padIndex;
    VoiceDispatcher::SoundPointer sound;
    std::shared_ptr<AssignmentDispatcher> dispatcher;
};

} // namespace korvel
