#include "updates/InstanceRegistration.h"
#include "updates/UpdateInstallerLauncher.h"

#include <unistd.h>

namespace korvel
{

InstanceRegistration::InstanceRegistration (const juce::File& folder)
{
    if (folder == juce::File() || !folder.createDirectory())
        return;
    const auto program = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();
    const auto name = entryName (program.isNotEmpty() ? program : juce::String ("Korvel"), (int)getpid());
    auto candidate = folder.getChildFile (name);
    for (int n = 2; candidate.exists(); ++n)
        candidate = folder.getChildFile (name + " #" + juce::String (n));
    if (candidate.create())
        file = candidate;
}

InstanceRegistration::~InstanceRegistration()
{
    if (file != juce::File())
        file.deleteFile();
}

juce::File InstanceRegistration::defaultFolder() { return UpdateInstallerLauncher::instancesFolder(); }

juce::String InstanceRegistration::entryName (const juce::String& program, int processId)
{
    return program + " (" + juce::String (processId) + ")";
}

} // namespace korvel
