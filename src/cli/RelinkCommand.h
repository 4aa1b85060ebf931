#pragma once

#include "cli/Console.h"

namespace korvel
{

/** `korvel-cli relink KIT --search FOLDER [--out OUT]`: finds the kit's missing samples in
    the folders and writes the kit with their new places. */
class RelinkCommand
{
public:
    static const char* help();
    static int run (const juce::StringArray& args, Console& console);
};

} // namespace korvel
