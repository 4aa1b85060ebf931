#pragma once

#include <juce_core/juce_core.h>

namespace korvel
{

/** The user's own folder inside the temporary folder ("korvel-" and the user id, mode 0700).
    What the update path keeps in the temporary folder (the installer's copy, the running
    instances' entries, the update helper's lock) lives there, where other users of a shared
    temporary folder can neither read, plant nor replace anything. */
class PrivateTempFolder
{
public:
    /** The folder inside `temp`, made when missing. Nothing when it cannot be made, or when
        what is at its path is not a directory of this user's that only they may enter (a
        link, another user's folder, a folder open to others). */
    static juce::File get (const juce::File& temp = juce::File::getSpecialLocation (juce::File::tempDirectory));

    /** The folder's name for the current user. */
    static juce::String name();

    /** The folder inside it where running instances keep an entry each. */
    static constexpr const char* instancesFolderName = "KorvelInstances";
};

} // namespace korvel
