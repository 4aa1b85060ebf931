#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

class AudioProcessor;

/** The editor window's content: names the kit and lists the pads. */
class AudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit AudioProcessorEditor (AudioProcessor&);
    ~AudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { repaint(); }

    AudioProcessor& processor;
};

} // namespace korvel
