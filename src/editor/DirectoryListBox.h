#pragma once

#include "common/Object.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** The list box of the directory browser: 16 px rows selected by moving the mouse. */
class DirectoryListBox : public juce::ListBox, public Object
{
public:
    explicit DirectoryListBox (juce::ListBoxModel* model);

    juce::String getClassName () const override { return "DirectoryListBox"; }
};

} // namespace korvel
