#pragma once

#include "common/Signal.h"

namespace korvel
{

/** One command a command target serves: its id, whether it can be performed now, its
    tick, a name to show instead of the registered one, and the signal its performers
    connect to. */
class ApplicationCommand : public Object
{
public:
    explicit ApplicationCommand (int commandId) : id (commandId) {}

    juce::String getClassName() const override { return "ApplicationCommand"; }

    /** Emitted when the command is performed. */
    Signal<> invoked;

    const int id;
    bool enabled = true;
    bool ticked = false;
    /** Replaces the command's registered short name when not empty. */
    juce::String shortName;
};

} // namespace korvel
