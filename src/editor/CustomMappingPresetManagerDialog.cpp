/*
 * Keeps its own copy of the presets, from which the list box draws by row number. Deleting goes
 * through the manager and then reads the copy again, so that rows and presets stay in step. The
 * remove button follows the selection and is updated both on selection changes and after a
 * refresh.
 */
#include "editor/CustomMappingPresetManagerDialog.h"
#include "common/Log.h"

namespace korvel
{

CustomMappingPresetManagerDialog::CustomMappingPresetManagerDialog (CustomMappingPresetManager& m)
    : manager (m)
{
    list.setModel (this);
    addAndMakeVisible (list);
    removeButton.setIcon ("Minus.svg");
    removeButton.clickedSignal.connect (this, &CustomMappingPresetManagerDialog::removeSelectedItem);
    addAndMakeVisible (removeButton);
    refresh ();
    removeButton.setEnabled (list.getSelectedRows ().size () > 0);
    setSize (300, 400);
}

// The list is destroyed after this body has run, so it must let go of the model first.
CustomMappingPresetManagerDialog::~CustomMappingPresetManagerDialog () { list.setModel (nullptr); }

void CustomMappingPresetManagerDialog::refresh ()
{
    presets = manager.getPresets ();
    list.updateContent ();
    list.repaint ();
    removeButton.setEnabled (list.getSelectedRows ().size () > 0);
}

void CustomMappingPresetManagerDialog::removeSelectedItem ()
{
    // -1 stands for no selection and fails the range check below, so nothing is deleted.
    const auto row = list.getSelectedRows ().size () > 0 ? list.getSelectedRows ()[0] : -1;
    KORVEL_LOG (row);
    if (!juce::isPositiveAndBelow (row, (int)presets.size ()))
        return;
    manager.deletePreset (presets[(size_t)row].id);
    // Otherwise the row number would stay selected and point at another preset: after deleting row
    // 1 of 3, the former row 2 is row 1.
    list.deselectAllRows ();
    refresh ();
}

void CustomMappingPresetManagerDialog::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                         bool selected)
{
    // The list box may also ask for rows past the last one.
    if (!juce::isPositiveAndBelow (row, (int)presets.size ()))
        return;
    if (selected)
        g.fillAll (findColour (juce::TextEditor::highlightColourId));
    g.setColour (findColour (juce::TextEditor::textColourId));
    g.drawText (presets[(size_t)row].name, 3, 3, juce::jmax (0, width - 6), juce::jmax (0, height - 6),
                juce::Justification::centredLeft, true);
}

void CustomMappingPresetManagerDialog::selectedRowsChanged (int)
{
    removeButton.setEnabled (list.getSelectedRows ().size () > 0);
}

void CustomMappingPresetManagerDialog::resized ()
{
    using Track = juce::Grid::TrackInfo;
    juce::Grid grid;
    grid.justifyItems = juce::Grid::JustifyItems::stretch;
    grid.alignItems = juce::Grid::AlignItems::stretch;
    grid.justifyContent = juce::Grid::JustifyContent::stretch;
    grid.alignContent = juce::Grid::AlignContent::stretch;
    grid.columnGap = grid.rowGap = juce::Grid::Px (10);
    grid.templateRows = {Track (juce::Grid::Fr (1)), Track (juce::Grid::Px (25))};
    grid.templateColumns = {Track (juce::Grid::Fr (1)), Track (juce::Grid::Px (25))};
    // The areas are grid lines: the list spans both columns of the first row. At 300 by 400 it
    // gets 280 by 345.
    grid.items = {juce::GridItem (list).withArea (1, 1, 2, 3), juce::GridItem (removeButton).withArea (2, 2)};
    grid.performLayout (getLocalBounds ().reduced (10));
}

} // namespace korvel
