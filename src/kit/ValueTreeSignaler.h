/*
 * Lets code follow one tree node by connecting to signals instead of implementing the listener
 * interface. Signals fire synchronously inside the tree's callback, except `changedAsync`, which
 * follows later on the message thread.
 */
#pragma once

#include "common/Signal.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace korvel
{

/** Turns the framework's callbacks for one node and its subtree into signals. */
class ValueTreeSignaler : public juce::ValueTree::Listener,
                          public juce::AsyncUpdater,
                          public Object
{
public:
    // Covers the watched node's own properties; those of nodes below it go to
    // descendantPropertyChanged.
    Signal<const juce::Identifier&> propertyChanged;
    Signal<juce::ValueTree&> childAdded;
    Signal<juce::ValueTree&> anyChildAdded;
    // The index is the position the child held before its removal.
    Signal<juce::ValueTree&, int> childRemoved;
    Signal<juce::ValueTree&, int> anyChildRemoved;
    Signal<juce::ValueTree&, const juce::Identifier&> descendantPropertyChanged;
    Signal<int, int> childOrderChanged;
    Signal<> parentChanged;
    Signal<> redirected;
    // Direct children added or removed; a new order raises childOrderChanged instead.
    Signal<> childrenChanged;
    Signal<> changed;
    // Fires once for a burst of changes, so it suits costly refreshes.
    Signal<> changedAsync;

    // Watches nothing until setTree() is given a valid node.
    ValueTreeSignaler() = default;
    explicit ValueTreeSignaler (const juce::ValueTree& treeToWatch);
    ~ValueTreeSignaler() override;

    void setTree (const juce::ValueTree& treeToWatch);
    const juce::ValueTree& getTree() const noexcept { return tree; }

    juce::String getClassName() const override { return "ValueTreeSignaler"; }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeParentChanged (juce::ValueTree&) override;
    void valueTreeRedirected (juce::ValueTree&) override;
    void handleAsyncUpdate() override;

    void finish();

    // Listeners belong to this ValueTree object rather than to the shared node, so it must be kept
    // for as long as callbacks are wanted.
    juce::ValueTree tree;
};

} // namespace korvel
