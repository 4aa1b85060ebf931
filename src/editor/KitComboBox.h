#pragma once

#include "editor/ComboBox.h"
#include "kit/Kit.h"

#include <map>
#include <memory>
#include <vector>

namespace korvel
{

class AudioProcessor;

/** The kit selector at the top of the editor: shows the loaded kit's name and lists a new
    kit, the factory kits, the user kits and the recently used kits, rebuilt from the kit
    library at every opening. It only asks for a new or another kit through signals; the
    editor's kit flows decide what happens. */
class KitComboBox : public ComboBox
{
public:
    explicit KitComboBox (AudioProcessor&);

    juce::String getClassName () const override { return "KitComboBox"; }

    /** Set by the editor with the edited suffix of the shown text. */
    void setEdited (bool isEdited) noexcept { edited = isEdited ? 1 : 0; }
    bool isEdited () const noexcept { return edited != 0; }

    Signal<> newKitRequested;
    Signal<std::shared_ptr<Kit>> kitChosen;
    /** A Hydrogen kit's folder chosen in the "Hydrogen Kits" section. */
    Signal<juce::File> importRequested;

    /** Rebuilds the list, then opens it. */
    void showPopup () override;
    /** The arrow keys select pads, not kits: they are passed on to the editor. Only a
        choice in the open list changes the kit. */
    bool keyPressed (const juce::KeyPress&) override;
    /** Rebuilds the list from the library, keeping the shown text. */
    void rebuildList ();
    /** The path of the loaded kit as the state names it; empty when none is known. */
    juce::String currentKitPath () const;

    /** The kits behind the items with an id above 1, in order; null for the user kits header. */
    const std::vector<std::shared_ptr<Kit>>& getEntries () const noexcept { return entries; }
    /** The sources behind the "Hydrogen Kits" items, by their place in the entries. */
    const std::map<int, juce::File>& getImportSources () const noexcept { return importSources; }

    static constexpr int maximumRecentKits = 5;

private:
    void indexChosen (int index);
    void addKitItem (int id, const std::shared_ptr<Kit>& kit, const juce::String& currentPath);

    AudioProcessor& processor;
    int edited = 0;
    std::vector<std::shared_ptr<Kit>> entries;
    std::map<int, juce::File> importSources;
};

} // namespace korvel
