#include "editor/AudioProcessorEditor.h"
#include "engine/AudioProcessor.h"
#include "kit/Keys.h"

namespace korvel
{

AudioProcessorEditor::AudioProcessorEditor (AudioProcessor& p) : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (640, 420);
    startTimerHz (4);
}

AudioProcessorEditor::~AudioProcessorEditor() = default;

void AudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1d1f24));
    auto area = getLocalBounds().reduced (16);

    g.setColour (juce::Colour (0xff0089ff));
    g.setFont (juce::Font (26.0f, juce::Font::bold));
    g.drawText ("Korvel", area.removeFromTop (34), juce::Justification::centredLeft);

    const auto kitName = processor.getProgramName (0);
    g.setColour (juce::Colours::white);
    g.setFont (17.0f);
    g.drawText (kitName.isEmpty() ? juce::String ("Untitled") : kitName, area.removeFromTop (26),
                juce::Justification::centredLeft);
    area.removeFromTop (8);

    juce::StringArray names;
    for (int i = 0; i < 16; ++i)
        names.add ({});
    const auto sounds = processor.getStateTree().getChildWithName (Keys::sounds);
    for (const auto& sound : sounds)
    {
        const int slot = sound.getProperty (Keys::slot, -1);
        if (slot >= 0 && slot < 16)
            names.set (slot, sound.getProperty (Keys::name).toString());
    }

    const int columns = 4, rows = 4;
    const auto cellW = area.getWidth() / columns, cellH = area.getHeight() / rows;
    g.setFont (14.0f);
    for (int pad = 0; pad < 16; ++pad)
    {
        // Pads are drawn bottom-up like a hardware pad grid: pad 1 at the lower left.
        const auto row = rows - 1 - pad / columns, column = pad % columns;
        auto cell = juce::Rectangle<int> (area.getX() + column * cellW, area.getY() + row * cellH, cellW, cellH).reduced (4);
        g.setColour (names[pad].isEmpty() ? juce::Colour (0xff2c2f36) : juce::Colour (0xff3a4150));
        g.fillRoundedRectangle (cell.toFloat(), 6.0f);
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.drawText (juce::String (pad + 1), cell.reduced (6), juce::Justification::topLeft);
        g.setColour (juce::Colours::white);
        g.drawFittedText (names[pad], cell.reduced (6), juce::Justification::centred, 2);
    }
}

} // namespace korvel
