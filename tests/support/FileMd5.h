#pragma once

#include "common/Md5.h"

#include <juce_core/juce_core.h>

namespace korvel::test
{

/** The MD5 of a file's bytes, as a kit stores it. */
inline juce::String md5Of (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    Md5 md5;
    md5.update (data.getData(), data.getSize());
    return Md5::toHexString (md5.finish());
}

} // namespace korvel::test
