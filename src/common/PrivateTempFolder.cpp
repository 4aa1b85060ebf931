#include "common/PrivateTempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

namespace korvel
{

juce::String PrivateTempFolder::name() { return "korvel-" + juce::String ((juce::int64)getuid()); }

juce::File PrivateTempFolder::get (const juce::File& temp)
{
    if (!temp.isDirectory())
        return {};
    const auto folder = temp.getChildFile (name());
    const auto path = folder.getFullPathName().toRawUTF8();
    mkdir (path, 0700); // may exist already: what is there is checked below either way

    // lstat: a link is refused, not followed.
    struct stat info;
    if (lstat (path, &info) != 0 || !S_ISDIR (info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0)
        return {};
    return folder;
}

} // namespace korvel
