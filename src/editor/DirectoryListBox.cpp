/*
 * Configures a list box whose vertical scroll step equals its row height.
 */
#include "editor/DirectoryListBox.h"

namespace korvel
{

DirectoryListBox::DirectoryListBox (juce::ListBoxModel* model)
    : juce::ListBox ({}, model)
{
    setRowHeight (16);
    setMouseMoveSelectsRows (true);
    getViewport ()->setSingleStepSizes (20, 16);
    setOutlineThickness (0);
}

} // namespace korvel
