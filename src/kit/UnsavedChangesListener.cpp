/*
 * Keeps the edited flag of a kit up to date from tree callbacks. A property change passes through
 * isIgnored() and its filters before noteEdit() sets the flag, while changes of children go to
 * noteEdit() directly. The owner clears the flag with setChanged (false).
 */
#include "kit/UnsavedChangesListener.h"
#include "kit/Keys.h"

#include <juce_events/juce_events.h>

namespace korvel
{

bool UnsavedChangesListener::DefaultTrimValuesFilter::shouldIgnore (const juce::ValueTree& node,
                                                                    const juce::Identifier& property) const
{
    return (node.hasType (Keys::sound) || node.hasType (Keys::layer))
           && (property == Keys::sampleStart || property == Keys::sampleEnd);
}

UnsavedChangesListener::UnsavedChangesListener (const juce::ValueTree& kitNode) : kit (kitNode) {}

UnsavedChangesListener::~UnsavedChangesListener() = default;

void UnsavedChangesListener::setChanged (bool value)
{
    if (value == changedFlag)
        return;

    // The flag is set before the property is written and the signal sent, so a receiver already
    // reads the new value, and a nested call with the same value returns early.
    changedFlag = value;
    if (kit.isValid())
        kit.setProperty (Keys::modified, value, nullptr);
    unsavedChanged.emit (value);
}

void UnsavedChangesListener::setChangedAsync (bool value)
{
    // The weak reference turns the message into a no-op if the tracker is deleted before it is
    // handled.
    juce::WeakReference<UnsavedChangesListener> weak (this);
    juce::MessageManager::callAsync ([weak, value]
                                     {
                                         if (auto* tracker = weak.get())
                                             tracker->setChanged (value);
                                     });
}

void UnsavedChangesListener::addFilter (std::unique_ptr<Filter> filter)
{
    filters.push_back (std::move (filter));
}

void UnsavedChangesListener::removeFilter (const juce::String& className)
{
    // Removes the first filter of that name; a name added twice needs two calls, and an unknown
    // one changes nothing.
    auto it = std::find_if (filters.begin(), filters.end(),
                            [&] (const std::unique_ptr<Filter>& f) { return f->getClassName() == className; });
    if (it != filters.end())
        filters.erase (it);
}

bool UnsavedChangesListener::isIgnored (const juce::ValueTree& node, const juce::Identifier& property) const
{
    if (node.hasType (Keys::kit))
        return true;
    if (node.hasType (Keys::viewState) || property == Keys::wasTriggered)
        return true;
    if (node == kit && property == Keys::modified)
        return true;

    return std::any_of (filters.begin(), filters.end(),
                        [&] (const std::unique_ptr<Filter>& f) { return f->shouldIgnore (node, property); });
}

void UnsavedChangesListener::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    if (! isIgnored (node, property))
        noteEdit (node, property);
}

void UnsavedChangesListener::noteEdit (const juce::ValueTree& node, const juce::Identifier& property)
{
    // After setChanged (false), two edits send `unsavedChanged` once but `edited` twice.
    setChanged (true);
    edited.emit (node, property);
}

} // namespace korvel
