/*
 * Passes each tree callback on in a fixed order: the specific signals first, then `changed`, then
 * a request for `changedAsync`. Comparing the reported node with the watched one separates changes
 * of the node itself from those deeper down.
 */
#include "kit/ValueTreeSignaler.h"

namespace korvel
{

ValueTreeSignaler::ValueTreeSignaler (const juce::ValueTree& treeToWatch)
{
    setTree (treeToWatch);
}

ValueTreeSignaler::~ValueTreeSignaler()
{
    // A pending update must not outlive the object, so it is cancelled along with the
    // registration.
    tree.removeListener (this);
    cancelPendingUpdate();
}

void ValueTreeSignaler::setTree (const juce::ValueTree& treeToWatch)
{
    // The listener comes off before the assignment, since assigning a tree that still has
    // listeners would report a redirect.
    tree.removeListener (this);
    tree = treeToWatch;
    tree.addListener (this);
}

void ValueTreeSignaler::finish()
{
    changed.emit();
    // Requests made before the message thread gets round to them merge into one
    // handleAsyncUpdate().
    triggerAsyncUpdate();
}

void ValueTreeSignaler::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    if (node == tree)
        propertyChanged.emit (property);
    else
        descendantPropertyChanged.emit (node, property);
    finish();
}

void ValueTreeSignaler::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == tree)
    {
        childAdded.emit (child);
        childrenChanged.emit();
    }
    anyChildAdded.emit (child);
    finish();
}

void ValueTreeSignaler::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    if (parent == tree)
    {
        childRemoved.emit (child, index);
        childrenChanged.emit();
    }
    anyChildRemoved.emit (child, index);
    finish();
}

void ValueTreeSignaler::valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex)
{
    if (parent == tree)
        childOrderChanged.emit (oldIndex, newIndex);
    // Reordering below the watched node has no signal of its own and shows only in `changed`.
    finish();
}

void ValueTreeSignaler::valueTreeParentChanged (juce::ValueTree&)
{
    parentChanged.emit();
    finish();
}

void ValueTreeSignaler::valueTreeRedirected (juce::ValueTree&)
{
    redirected.emit();
    finish();
}

void ValueTreeSignaler::handleAsyncUpdate()
{
    changedAsync.emit();
}

} // namespace korvel
