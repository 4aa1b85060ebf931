/*
 * Command-line front end that renders the samples first and then the kit, which is built from
 * those files. It returns 2 for a wrong argument count, 1 when either stage fails and 0 on
 * success.
 */
#include "factory-kit/FactoryKitGenerator.h"

#include <juce_events/juce_events.h>

#include <iostream>

/** Writes the factory kit at build time: korvel_factory_kit <kit file> <sample folder>. */
int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: korvel_factory_kit <kit file> <sample folder>" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    // getChildFile returns an absolute path unchanged, so only relative arguments are resolved
    // against the working directory.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto kitFile = cwd.getChildFile (juce::CharPointer_UTF8 (argv[1]));
    const auto sampleFolder = cwd.getChildFile (juce::CharPointer_UTF8 (argv[2]));

    if (! korvel::FactoryKitGenerator::writeSamples (sampleFolder))
    {
        std::cerr << "korvel_factory_kit: cannot write the samples into " << sampleFolder.getFullPathName()
                  << std::endl;
        return 1;
    }
    if (! korvel::FactoryKitGenerator::writeKit (kitFile, sampleFolder))
    {
        std::cerr << "korvel_factory_kit: cannot write " << kitFile.getFullPathName() << std::endl;
        return 1;
    }
    return 0;
}
