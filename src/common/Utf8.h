#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace korvel::Utf8
{

/** True when the bytes are well-formed UTF-8: every sequence complete, in its shortest
    form, no surrogate halves and nothing above U+10FFFF. The framework's own check lets
    overlong forms through, which its decoder then turns into markup characters. */
bool isWellFormed (const void* data, size_t numBytes) noexcept;

/** The text of a document's bytes as the framework reads them (UTF-16 with a byte-order
    mark, UTF-8 with or without one, anything else as Windows-1252), except that bytes the
    framework would take for UTF-8 but that are not well-formed give nothing. */
std::optional<juce::String> decodeDocument (const void* data, size_t numBytes);

/** Bytes of unknown encoding as text, in time linear in their number: well-formed UTF-8 as
    it is, anything else byte by byte, each byte the character of its value (Latin-1). Nothing
    for more than 1 GiB. */
juce::String fromBytes (const void* data, size_t numBytes);

} // namespace korvel::Utf8
