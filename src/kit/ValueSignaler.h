#pragma once

#include "common/Signal.h"

#include <juce_data_structures/juce_data_structures.h>

namespace korvel
{

namespace detail
{
/** Receives the framework callback under another name, so that the signal can be called
    `valueChanged` in the class that uses it. */
class ValueListenerAdapter : public juce::Value::Listener
{
protected:
    virtual void handleValueChange() = 0;

private:
    void valueChanged (juce::Value&) final { handleValueChange(); }
};
} // namespace detail

/** Turns a framework Value's change callback into a signal. The owner registers it with
    the Value it follows (`value.addListener (&signaler)`). */
class ValueSignaler : public Object, public detail::ValueListenerAdapter
{
public:
    Signal<> valueChanged;

    juce::String getClassName() const override { return "ValueSignaler"; }

private:
    void handleValueChange() override { valueChanged.emit(); }
};

} // namespace korvel
