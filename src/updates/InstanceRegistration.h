#pragma once

#include "common/Object.h"

#include <juce_core/juce_core.h>

namespace korvel
{

/** Marks a running instance for the update helper: a file in the "KorvelInstances" folder of
    the user's private temporary folder, named after the host program and its process id,
    present for as long as this object lives. */
class InstanceRegistration : public Object
{
public:
    explicit InstanceRegistration (const juce::File& folder = defaultFolder());
    ~InstanceRegistration() override;

    juce::String getClassName() const override { return "InstanceRegistration"; }

    const juce::File& getFile() const noexcept { return file; }

    static juce::File defaultFolder();
    /** "program (pid)", the form the helper reads the process id from. */
    static juce::String entryName (const juce::String& program, int processId);

private:
    juce::File file;
};

} // namespace korvel
