#pragma once

#include "common/Object.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** One kit row of the kit selector's list: the kit's name, its creator in a paler colour,
    and a tick (with "*" after the name when edited) on the loaded kit. */
class KitItemComponent : public juce::PopupMenu::CustomComponent, public Object
{
public:
    enum Mark
    {
        notLoaded = 0,
        loaded = 1,
        loadedAndEdited = 2
    };

    KitItemComponent (const juce::String& name, const juce::String& creator, int mark);

    juce::String getClassName () const override { return "KitItemComponent"; }

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics&) override;

    /** The row's text as drawn: the name, "*" when edited, then two spaces and the creator. */
    juce::AttributedString createText (juce::Colour text) const;

    const juce::String name, creator;
    const int mark;
};

} // namespace korvel
