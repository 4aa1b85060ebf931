#pragma once

#include "common/Signal.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

namespace korvel
{

/** The change tracker: one flag telling whether the kit was edited since it was last
    loaded or saved, mirrored into `modified` of the kit identity node. */
class UnsavedChangesListener : public juce::ValueTree::Listener, public Object
{
public:
    /** Exempts a kind of property change from counting as an edit. */
    class Filter : public Object
    {
    public:
        juce::String getClassName() const override { return "Filter"; }
        virtual bool shouldIgnore (const juce::ValueTree&, const juce::Identifier&) const { return false; }
    };

    /** Trim values written while a kit's samples load are not edits. */
    class DefaultTrimValuesFilter : public Filter
    {
    public:
        juce::String getClassName() const override { return "DefaultTrimValuesFilter"; }
        bool shouldIgnore (const juce::ValueTree& node, const juce::Identifier& property) const override;
    };

    Signal<bool> unsavedChanged;
    /** Every change that counts as an edit, also when the kit is already marked edited: the
        node and the property (null for a change of children). */
    Signal<const juce::ValueTree&, const juce::Identifier&> edited;

    explicit UnsavedChangesListener (const juce::ValueTree& kitNode);
    ~UnsavedChangesListener() override;

    void setChanged (bool value);
    void setChangedAsync (bool value);
    bool hasUnsavedChanges() const noexcept { return changedFlag; }

    void addFilter (std::unique_ptr<Filter> filter);
    void removeFilter (const juce::String& className);
    int getNumFilters() const noexcept { return (int) filters.size(); }

    juce::String getClassName() const override { return "UnsavedChangesListener"; }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override { noteEdit (parent); }
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override { noteEdit (parent); }
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override { noteEdit (parent); }
    void valueTreeParentChanged (juce::ValueTree& node) override { noteEdit (node); }
    void valueTreeRedirected (juce::ValueTree& node) override { noteEdit (node); }
    void noteEdit (const juce::ValueTree& node, const juce::Identifier& property = {});

    bool isIgnored (const juce::ValueTree& node, const juce::Identifier& property) const;

    juce::ValueTree kit;
    bool changedFlag = false;
    std::vector<std::unique_ptr<Filter>> filters;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UnsavedChangesListener)
};

} // namespace korvel
