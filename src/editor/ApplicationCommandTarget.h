#pragma once

#include "standalone/ApplicationCommand.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <unordered_map>

namespace korvel
{

/** A command target serving a set of ApplicationCommand objects: their enabled, ticked and
    name overrides go to the framework's command info, performing one emits its signal. */
class ApplicationCommandTarget : public juce::ApplicationCommandTarget
{
public:
    ~ApplicationCommandTarget() override;

    /** Adds (or replaces) the command with that id; returns it for connecting. */
    ApplicationCommand& addCommand (int commandId);
    ApplicationCommand* getCommand (int commandId) const;

    /** The next target; when empty, the first ancestor component that is a command target. */
    std::function<juce::ApplicationCommandTarget*()> nextTarget;

    /** Whether the command infos carry the standalone build's default keys. */
    bool withStandaloneKeys = false;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>&) override;
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override;
    bool perform (const InvocationInfo&) override;

protected:
    /** Names the command and gives its default keys; the program's commands by default. */
    virtual void describeCommand (int commandId, juce::ApplicationCommandInfo&);

private:
    std::unordered_map<int, std::unique_ptr<ApplicationCommand>> commands;
};

} // namespace korvel
