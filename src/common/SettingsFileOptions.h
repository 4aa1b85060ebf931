#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace korvel
{

/** How the program's settings files are kept: XML in the user's application data folder,
    in a folder named after the file, saved three seconds after the last change. */
juce::PropertiesFile::Options settingsFileOptions (const juce::String& applicationName);

} // namespace korvel
