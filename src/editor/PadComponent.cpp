#include "editor/PadComponent.h"
#include "editor/Palette.h"
#include "engine/AudioProcessor.h"

namespace korvel
{

PadComponent::PadComponent (AudioProcessor& p, int padIndex) : processor (p), index (padIndex)
{
    setOpaque (true);
    setSound (processor.getVoiceDispatcher().soundAt (index));
}

void PadComponent::setSound (VoiceDispatcher::SoundPointer newSound)
{
    sound = std::move (newSound);
    repaint();
}

void PadComponent::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    repaint();
}

void PadComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    const auto body = getLocalBounds().toFloat().reduced (2.0f);
    g.setColour (sound != nullptr ? Palette::padColour : Palette::emptyPadColour);
    g.fillRoundedRectangle (body, 3.0f);
    if (selected)
    {
        g.setColour (Palette::accentColour);
        g.drawRoundedRectangle (body, 3.0f, 2.0f);
    }
}

} // namespace korvel
