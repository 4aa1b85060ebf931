#pragma once

#include "cli/Console.h"

namespace korvel
{

/** `korvel-cli info KIT [--json]`: what a kit file holds. Reads the kit's manifest as a
    kit load does, without loading any sample: the kit's name, creator, description and
    format version, the samples stored inside, and per pad its name, sample reference,
    trims, groups and parameter values. */
class InfoCommand
{
public:
    static const char* help();
    static int run (const juce::StringArray& args, Console& console);

    /** The report of a kit, with parameter values as numbers (`asText` false, for JSON) or
        as the texts the plug-in shows. False, with the reason in `error`, when the file is
        not a kit this program reads. */
    static bool describe (const juce::File& kitFile, bool asText, juce::var& report, juce::String& error);
};

} // namespace korvel
