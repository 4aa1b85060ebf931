#pragma once

#include "editor/DrawableButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvel
{

class AudioProcessor;

/** The mute or solo button of a pad, following its host parameter. A click toggles the
    parameter; a plain solo click also clears every other pad's solo. */
class MuteSoloButton : public DrawableButton,
                       private juce::AsyncUpdater,
                       private juce::AudioProcessorValueTreeState::Listener
{
public:
    enum Kind
    {
        mute = 0,
        solo = 1
    };

    MuteSoloButton (AudioProcessor&, Kind, int padIndex);
    ~MuteSoloButton () override;

    juce::String getClassName () const override { return "MuteSoloButton"; }

    /** The edges that meet the neighbouring button are drawn square. */
    void setConnectedEdgeFlags (int flags);

    /** Toggles the parameter as a click with these modifiers does. */
    void toggle (juce::ModifierKeys);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    /** The icon fills the button's height: the button is only a few pixels high. */
    juce::Rectangle<float> getImageBounds () const override;

protected:
    void clicked (const juce::ModifierKeys&) override;

private:
    void parameterChanged (const juce::String&, float) override;
    void handleAsyncUpdate () override;
    static void setParameter (juce::RangedAudioParameter*, float value);

    AudioProcessor& processor;
    const Kind kind;
    const int padIndex;
    const juce::String parameterId;
    int connectedEdges = 0;
};

} // namespace korvel
