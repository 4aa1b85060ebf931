/*
 * Registers the combo box as its own listener, so that one change callback fans out into typed
 * signals, emitted in the order they are declared.
 */
#pragma once

#include "common/Signal.h"
#include "editor/SizeHint.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** The framework's combo box announcing every change through signals. */
class ComboBox : public juce::ComboBox, public Object, public SizeHint, private juce::ComboBox::Listener
{
public:
    explicit ComboBox (const juce::String& name = {});
    ~ComboBox() override;

    juce::String getClassName() const override { return "ComboBox"; }

    Signal<juce::String> textChanged;
    Signal<> changed;
    // Skipped when no item is selected, where the index is -1.
    Signal<int> selectedIndexChanged;
    Signal<int> selectedIdChanged;

private:
    void comboBoxChanged (juce::ComboBox*) override;
};

} // namespace korvel
