#pragma once

#include "editor/PadComponent.h"

#include <array>
#include <memory>

namespace korvel
{

class AssignmentDispatcher;

/** The strip of sixteen pads at the bottom of the editor. */
class PadRow : public juce::Component, public Object
{
public:
    static constexpr int numPads = 16;

    PadRow (AudioProcessor&, std::shared_ptr<AssignmentDispatcher>);
    ~PadRow() override;

    juce::String getClassName() const override { return "PadRow"; }

    /** Selects the pad (ignored from 16 on) and announces it. */
    void selectPad (int index);
    void selectPreviousOccupiedPad();
    void selectNextOccupiedPad();
    /** Gives each pad the processor's current sound of its slot. */
    void refreshPads();

    /** Opens the sample chooser for the pad. */
    void choosePadSample (PadComponent&);

    /** The pad of that index, null outside the row. */
    PadComponent* getPad (int index) const;
    PadComponent* getSelectedPad() const noexcept { return selectedPad; }

    Signal<PadComponent*> selectionChanged;

    void resized() override;

private:
    AudioProcessor& processor;
    std::shared_ptr<AssignmentDispatcher> dispatcher;
    std::array<std::unique_ptr<PadComponent>, numPads> pads;
    PadComponent* selectedPad = nullptr;
};

} // namespace korvel
