#include "editor/PadRow.h"
#include "engine/AudioProcessor.h"

namespace korvel
{

PadRow::PadRow (AudioProcessor& p, std::shared_ptr<AssignmentDispatcher> d) : processor (p), dispatcher (std::move (d))
{
    for (int i = 0; i < numPads; ++i)
    {
        pads[(size_t)i] = std::make_unique<PadComponent> (processor, i);
        addAndMakeVisible (*pads[(size_t)i]);
    }
    processor.getVoiceDispatcher().soundsChanged.connect (this, &PadRow::refreshPads);
}

PadRow::~PadRow() = default;

PadComponent* PadRow::getPad (int index) const
{
    return index >= 0 && index < numPads ? pads[(size_t)index].get() : nullptr;
}

void PadRow::selectPad (int index)
{
    auto* pad = getPad (index);
    if (pad == nullptr)
        return;
    if (selectedPad != nullptr)
        selectedPad->setSelected (false);
    selectedPad = pad;
    pad->setSelected (true);
    selectionChanged.emit (pad);
}

void PadRow::selectPreviousOccupiedPad()
{
    if (selectedPad == nullptr)
        return;
    for (int i = selectedPad->getIndex() - 1; i >= 0; --i)
        if (pads[(size_t)i]->getSound() != nullptr)
            return selectPad (i);
}

void PadRow::selectNextOccupiedPad()
{
    if (selectedPad == nullptr)
        return;
    for (int i = selectedPad->getIndex() + 1; i < numPads; ++i)
        if (pads[(size_t)i]->getSound() != nullptr)
            return selectPad (i);
}

void PadRow::refreshPads()
{
    for (int i = 0; i < numPads; ++i)
        pads[(size_t)i]->setSound (processor.getVoiceDispatcher().soundAt (i));
}

void PadRow::choosePadSample (PadComponent&)
{
    // The sample chooser comes with the pads' sample loading.
}

void PadRow::resized()
{
    const auto width = (float)getWidth() / (float)numPads;
    for (int i = 0; i < numPads; ++i)
        pads[(size_t)i]->setBounds (juce::roundToInt (width * (float)i), 0,
                                    juce::roundToInt (width * (float)(i + 1)) - juce::roundToInt (width * (float)i),
                                    juce::jmax (0, getHeight() - 16));
}

} // namespace korvel
