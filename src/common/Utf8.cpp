#include "common/Utf8.h"

#include <string>

namespace korvel::Utf8
{

bool isWellFormed (const void* data, size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    size_t i = 0;

    while (i < numBytes)
    {
        const auto lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int length;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // shorter forms are overlong
            else if (lead == 0xED)
                high = 0x9F; // U+D800 ... U+DFFF are surrogate halves
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        }
        else
            return false; // a continuation byte, an overlong two-byte lead or F5 ... FF

        if (numBytes - i < (size_t)length)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (int k = 2; k < length; ++k)
            if ((bytes[i + (size_t)k] & 0xC0) != 0x80)
                return false;
        i += (size_t)length;
    }

    return true;
}

std::optional<juce::String> decodeDocument (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return juce::String();
    if (numBytes > (size_t)std::numeric_limits<int>::max())
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);
    const auto* start = bytes;
    auto size = numBytes;

    const bool utf16 = numBytes >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) ||
                                         juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes));
    if (!utf16)
    {
        if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
            start += 3, size -= 3;

        // What the framework decodes as UTF-8 must really be UTF-8.
        if (juce::CharPointer_UTF8::isValidString (start, (int)size) && !isWellFormed (start, size))
            return std::nullopt;
    }

    return juce::String::createStringFromData (data, (int)numBytes);
}

juce::String fromBytes (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    // Beyond what a string's length can count once each byte may take two.
    if (bytes == nullptr || numBytes == 0 || numBytes > (size_t)std::numeric_limits<int>::max() / 2)
        return {};
    if (isWellFormed (bytes, numBytes))
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int)numBytes);

    // Each byte becomes one or two bytes of UTF-8, collected in one buffer: appending the
    // characters to a string one at a time measures the whole string on every append.
    std::string utf8;
    utf8.reserve (numBytes * 2);
    for (size_t i = 0; i < numBytes; ++i)
    {
        const auto b = bytes[i];
        if (b < 0x80)
        {
            utf8 += (char)b;
        }
        else
        {
            utf8 += (char)(0xC0 | (b >> 6));
            utf8 += (char)(0x80 | (b & 0x3F));
        }
    }
    return juce::String::fromUTF8 (utf8.data(), (int)utf8.size());
}

} // namespace korvel::Utf8
