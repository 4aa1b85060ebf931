#include "editor/ComboBox.h"

namespace korvel
{

ComboBox::ComboBox (const juce::String& name) : juce::ComboBox (name) { addListener (this); }

ComboBox::~ComboBox() { removeListener (this); }

void ComboBox::comboBoxChanged (juce::ComboBox*)
{
    // A slot may delete the box; each step checks that it still exists.
    juce::Component::SafePointer<juce::Component> self (this);
    textChanged.emit (getText());
    if (self == nullptr)
        return;
    changed.emit();
    if (self == nullptr)
        return;
    if (const auto index = getSelectedItemIndex(); index >= 0)
        selectedIndexChanged.emit (index);
    if (self == nullptr)
        return;
    if (const auto id = getSelectedId(); id > 0)
        selectedIdChanged.emit (id);
}

} // namespace korvel
