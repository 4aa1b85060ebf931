#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** The program's application commands: their ids, and their names, descriptions and
    default keys as the command manager registers them. */
namespace ApplicationCommands
{
enum Id
{
    newKit = 0xAFF01,
    openKit = 0xAFF02,
    saveKit = 0xAFF03,
    saveKitAs = 0xAFF04,
    addToUserKits = 0xAFF05,
    exportKit = 0xAFF06,
    showAudioSettings = 0xAFF07,
    enterFullscreen = 0xAFF08,
    previousSample = 0xAFF09,
    nextSample = 0xAFF0A,
    undo = 0xAFF0B,
    redo = 0xAFF0C
};

constexpr int firstId = newKit;
constexpr int lastId = redo;

/** Fills name, description and category; default keys only in the standalone build. */
void describe (juce::CommandID, juce::ApplicationCommandInfo&, bool standalone);

/** Registers all the commands. */
void registerAll (juce::ApplicationCommandManager&, bool standalone);
} // namespace ApplicationCommands

} // namespace korvel
