/*
 * A list box dialog that acts as its own list model, answering row counts and painting from a
 * snapshot of the presets. Changes to the presets appear only after the snapshot is read again,
 * which the constructor and each removal do.
 */
#pragma once

#include "editor/DrawableButton.h"
#include "kit/CustomMappingPresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace korvel
{

/** Lists the user's mapping presets and deletes the selected one. */
class CustomMappingPresetManagerDialog : public juce::Component, public juce::ListBoxModel, public Object
{
public:
    explicit CustomMappingPresetManagerDialog (CustomMappingPresetManager&);
    ~CustomMappingPresetManagerDialog () override;

    juce::String getClassName () const override { return "CustomMappingPresetManagerDialog"; }

    // Does nothing when no row is selected.
    void removeSelectedItem ();
    /** Reads the presets again and updates the list. */
    void refresh ();

    int getNumRows () override { return (int)presets.size (); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void resized () override;

    juce::ListBox& getList () noexcept { return list; }
    DrawableButton& getRemoveButton () noexcept { return removeButton; }
    const std::vector<MappingPreset>& getPresets () const noexcept { return presets; }

private:
    // Held by reference, so the manager must outlive the dialog.
    CustomMappingPresetManager& manager;
    juce::ListBox list;
    DrawableButton removeButton;
    // Row n of the list shows element n.
    std::vector<MappingPreset> presets;
};

} // namespace korvel
