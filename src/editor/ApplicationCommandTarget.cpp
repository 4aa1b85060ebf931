/*
 * Answers the framework's command queries from a map of command objects keyed by id. Names and
 * state go out through getCommandInfo(), and invocations come back through perform() as a signal.
 */
#include "editor/ApplicationCommandTarget.h"
#include "engine/ApplicationCommands.h"

namespace korvel
{

ApplicationCommandTarget::~ApplicationCommandTarget() = default;

ApplicationCommand& ApplicationCommandTarget::addCommand (int commandId)
{
    // Replacing an id destroys the earlier command, so references to it and connections to its
    // signal end here.
    auto& slot = commands[commandId];
    slot = std::make_unique<ApplicationCommand> (commandId);
    return *slot;
}

ApplicationCommand* ApplicationCommandTarget::getCommand (int commandId) const
{
    const auto found = commands.find (commandId);
    return found != commands.end() ? found->second.get() : nullptr;
}

juce::ApplicationCommandTarget* ApplicationCommandTarget::getNextCommandTarget()
{
    // A set function has the final word: if it returns null, the parent components are not
    // searched.
    if (nextTarget)
        return nextTarget();
    return findFirstTargetParentComponent();
}

void ApplicationCommandTarget::getAllCommands (juce::Array<juce::CommandID>& ids)
{
    for (auto& [id, command] : commands)
        ids.add (id);
}

void ApplicationCommandTarget::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    const auto* command = getCommand (id);
    if (command == nullptr)
        return;
    // Described first, so that the command's own state and any non-empty short name override the
    // defaults.
    describeCommand (id, info);
    info.setActive (command->enabled);
    info.setTicked (command->ticked);
    if (command->shortName.isNotEmpty())
        info.shortName = command->shortName;
}

void ApplicationCommandTarget::describeCommand (int commandId, juce::ApplicationCommandInfo& info)
{
    ApplicationCommands::describe (commandId, info, withStandaloneKeys);
}

bool ApplicationCommandTarget::perform (const InvocationInfo& info)
{
    auto* command = getCommand (info.commandID);
    // False tells the framework that this target did not handle the command.
    if (command == nullptr)
        return false;
    command->invoked.emit();
    return true;
}

} // namespace korvel
