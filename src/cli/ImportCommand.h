#pragma once

#include "cli/Console.h"

namespace korvel
{

/** `korvel-cli import SOURCE OUT.korvel [--creator TEXT] [--json]`: turns a Hydrogen drumkit
    or an SFZ file into a Korvel kit with every sample stored inside, and reports the pads it
    made and what it left out. */
class ImportCommand
{
public:
    static const char* help();
    static int run (const juce::StringArray& args, Console& console);
};

} // namespace korvel
