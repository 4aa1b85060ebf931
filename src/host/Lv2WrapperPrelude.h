#pragma once

// Read first by the LV2 wrapper's translation unit only (a forced include set up by the
// build), so that the wrapper builds parameter URIs from Lv2ParameterName instead of the
// raw ids. The wrapper escapes each id with URL::addEscapeChars (id, true) before turning
// it into a Turtle name; routing that call's text through the mapping is the one change.
// The wrapper's own header set is read here first, with the settings the wrapper itself
// asks for, so that the macro below sees only the wrapper's code and not the declarations.

#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_CORE_INCLUDE_OBJC_HELPERS 1
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>

#include "host/Lv2ParameterName.h"

namespace korvel
{
inline juce::String lv2EscapeInput (const juce::String& text, bool isParameter)
{
    return isParameter ? Lv2ParameterName::fromParameterId (text) : text;
}
} // namespace korvel

#define addEscapeChars(text, isParameter) addEscapeChars (::korvel::lv2EscapeInput (text, isParameter), isParameter)

// The wrapper's UI descriptor function under another name: the plug-in exports its own
// `lv2ui_descriptor` (host/Lv2UiDescriptor), which wraps each of the wrapper's UI calls.
#define lv2ui_descriptor korvelFrameworkLv2uiDescriptor
