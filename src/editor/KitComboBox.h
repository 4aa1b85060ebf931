#pragma once

#include "editor/ComboBox.h"
#include "kit/Kit.h"

#include <memory>

namespace korvel
{

class AudioProcessor;

/** The kit selector at the top of the editor: shows the loaded kit's name and asks for a new
    or another kit through signals; the editor's kit flows decide what happens. */
class KitComboBox : public ComboBox
{
public:
    explicit KitComboBox (AudioProcessor&);

    juce::String getClassName() const override { return "KitComboBox"; }

    /** Set by the editor with the edited suffix of the shown text. */
    void setEdited (bool isEdited) noexcept { edited = isEdited ? 1 : 0; }
    bool isEdited() const noexcept { return edited != 0; }

    Signal<> newKitRequested;
    Signal<std::shared_ptr<Kit>> kitChosen;

private:
    void indexChosen (int index);

    AudioProcessor& processor;
    int edited = 0;
    std::vector<std::shared_ptr<Kit>> entries;
};

} // namespace korvel
