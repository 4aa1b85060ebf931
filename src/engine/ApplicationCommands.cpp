/*
 * Holds one table of the program's commands and feeds it to the framework's command manager.
 * Registration walks the table and has each entry described by id, so names and shortcuts are
 * written in one place only. Default keys are added only for the standalone case.
 */
#include "engine/ApplicationCommands.h"

namespace korvel::ApplicationCommands
{

namespace
{
// A key of 0 means the command has no default shortcut.
struct Description
{
    int id;
    const char* name;
    const char* description;
    int key;
    int modifiers;
};

// The framework maps this modifier to Cmd on macOS and to Ctrl elsewhere.
constexpr int command = juce::ModifierKeys::commandModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;

const Description descriptions[] = {
    {newKit, "New Kit", "Creates a new empty kit", 'n', command},
    {openKit, "Open Kit...", "Opens an exiting kit", 'o', command},
    {saveKit, "Save Kit", "Save the current kit", 's', command},
    {saveKitAs, "Save Kit As...", "Saves the current kit under a new name", 's', command | shift},
    {addToUserKits, "Add to User Kits...", "Saves the current kit in user kits folder", 0, 0},
    {exportKit, "Export Kit for Distribution...", "Exports a kit for distribution", 0, 0},
    {showAudioSettings, "Show Audio/MIDI Settings...", "Shows options to set audio and midi devices", ',', command},
    {enterFullscreen, "Enter Fullscreen", "Shows application in fullscreen mode", 'y', command},
    {previousSample, "Previous Sample", "Previews previous sample in directory", ',', 0},
    {nextSample, "Next Sample", "Previews next sample in directory", '.', 0},
    {undo, "Undo", "Takes back the last edit of the kit", 'z', command},
    {redo, "Redo", "Makes the last edit taken back again", 'z', command | shift},
};
} // namespace

// An id that is not in the table leaves info as it was. For saveKitAs in standalone mode, the key
// added is 's' with command and shift.
void describe (juce::CommandID id, juce::ApplicationCommandInfo& info, bool standalone)
{
    for (const auto& d : descriptions)
    {
        if (d.id != id)
            continue;
        info.setInfo (d.name, d.description, "Application", 0);
        if (standalone && d.key != 0)
            info.addDefaultKeypress (d.key, juce::ModifierKeys (d.modifiers));
        return;
    }
}

void registerAll (juce::ApplicationCommandManager& manager, bool standalone)
{
    for (const auto& d : descriptions)
    {
        juce::ApplicationCommandInfo info (d.id);
        // The info has to be filled before it is registered, because the manager takes the name
        // and default keys from it at that point.
        describe (d.id, info, standalone);
        manager.registerCommand (info);
    }
}

} // namespace korvel::ApplicationCommands
