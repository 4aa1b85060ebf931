/*
 * Fills and clears the record of a failed load: a code with its message.
 */
#include "kit/LoadError.h"

namespace korvel
{

void LoadError::set (int newCode, const juce::String& newMessage)
{
    code = newCode;
    message = newMessage.isEmpty() ? juce::String (defaultMessage) : newMessage;
}

void LoadError::reset()
{
    code = none;
    message.clear();
}

} // namespace korvel
