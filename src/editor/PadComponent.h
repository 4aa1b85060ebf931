#pragma once

#include "common/Signal.h"
#include "engine/VoiceDispatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

class AudioProcessor;

/** One pad of the pad row: shows one slot of the kit. */
class PadComponent : public juce::Component, public Object
{
public:
    PadComponent (AudioProcessor&, int index);

    juce::String getClassName() const override { return "PadComponent"; }

    int getIndex() const noexcept { return index; }
    VoiceDispatcher::SoundPointer getSound() const noexcept { return sound; }
    void setSound (VoiceDispatcher::SoundPointer);
    bool isSelected() const noexcept { return selected; }
    void setSelected (bool);

    void paint (juce::Graphics&) override;

private:
    AudioProcessor& processor;
    const int index;
    VoiceDispatcher::SoundPointer sound;
    bool selected = false;
};

} // namespace korvel
