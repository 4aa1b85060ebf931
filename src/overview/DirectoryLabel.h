#pragma once

#include "overview/SampleLabel.h"

namespace korvel
{

/** The name of the folder holding the sample, under the sample's name; pressing it opens
    the folder browser as the sample label does. */
class DirectoryLabel : public SampleLabel
{
public:
    juce::String getClassName () const override { return "DirectoryLabel"; }

    /** Shows the folder's name, or the file's folder's name for a file. */
    void setPath (const juce::File& fileOrFolder);
};

} // namespace korvel
