#pragma once

#include <juce_core/juce_core.h>

namespace korvel
{

/** Why a kit file could not be loaded: a code and the message shown to the user. */
class LoadError
{
public:
    enum Code
    {
        none = 0,
        cannotOpen = 1,
        notAKit = 2
    };

    static constexpr const char* defaultMessage = "The format of the file you are trying load was not recognized.";

    /** Sets the code; an empty message becomes the default message. */
    void set (int newCode, const juce::String& newMessage = {});
    void reset();

    int code = none;
    juce::String message;
};

} // namespace korvel
