/*
 * Rewrites an id only if it is digits, a colon and an ASCII alphanumeric name.
 */
#include "host/Lv2ParameterName.h"

namespace korvel
{

juce::String Lv2ParameterName::fromParameterId (const juce::String& id)
{
    const auto colon = id.indexOfChar (':');
    // Without a colon the index is -1; at 0 the pad number is missing.
    if (colon <= 0)
        return id;

    const auto pad = id.substring (0, colon);
    const auto name = id.substring (colon + 1);
    static const char* nameChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    if (! pad.containsOnly ("0123456789") || name.isEmpty() || ! name.containsOnly (nameChars))
        return id;

    return "pad" + pad + "_" + name;
}

} // namespace korvel
