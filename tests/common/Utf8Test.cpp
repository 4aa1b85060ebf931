/*
 * Checks two things by table: isWellFormed() on short byte sequences, and decodeDocument() on
 * whole documents, which takes UTF-8, UTF-16 with a byte-order mark and Windows-1252 but refuses
 * overlong UTF-8.
 */
#include "common/Utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace korvel;

TEST (Utf8, WellFormedOnlyInShortestFormWithoutSurrogates)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool wellFormed;
    };
    // An overlong form spells a character in more bytes than it needs: C0 BC carries the bits of
    // 0x3C, '<', which a search for that byte would miss. F4 8F BF BF is U+10FFFF, and F4 90 80 80
    // is the next value, U+110000.
    const Case cases[] = {
        { "ascii", "<a b=\"1\"/>", true },
        { "two, three and four bytes", "\xC3\xA9\xE2\x80\x93\xF0\x9F\x8E\xB5", true },
        { "highest code point", "\xF4\x8F\xBF\xBF", true },
        { "overlong '<'", "\xC0\xBC...", false },
        { "overlong two-byte lead C1", "\xC1\x80", false },
        { "overlong three bytes", "\xE0\x80\xBC", false },
        { "overlong four bytes", "\xF0\x80\x80\xBC", false },
        { "surrogate half", "\xED\xA0\x80", false },
        { "above U+10FFFF", "\xF4\x90\x80\x80", false },
        { "lead F5", "\xF5\x80\x80\x80", false },
        { "stray continuation", "a\x80", false },
        { "truncated at the end", "ok\xE2\x80", false },
        { "bad continuation", "\xE2\x28\xA1", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Utf8::isWellFormed (c.bytes.data(), c.bytes.size()), c.wellFormed) << c.name;
}

TEST (Utf8, DocumentsDecodeAsTheFrameworkDoesExceptMalformedUtf8)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* text; // null: refused
    };
    // The UTF-16 row passes its length, 10, because its zero bytes would otherwise end the string.
    // The literal split before "a/>" keeps the a from being read as part of the hex escape.
    const Case cases[] = {
        { "utf-8", "<a>\xC3\xA9</a>", "<a>\xC3\xA9</a>" },
        { "utf-8 with byte-order mark", "\xEF\xBB\xBF<a/>", "<a/>" },
        { "windows-1252 stays readable", "<a>\xE9t\xE9</a>", "<a>\xC3\xA9t\xC3\xA9</a>" },
        { "utf-16 with byte-order mark", std::string ("\xFF\xFE<\0a\0/\0>\0", 10), "<a/>" },
        { "overlong markup", "\xC0\xBC...", nullptr },
        { "overlong after a byte-order mark", "\xEF\xBB\xBF\xC0\xBC" "a/>", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto decoded = Utf8::decodeDocument (c.bytes.data(), c.bytes.size());
        ASSERT_EQ (decoded.has_value(), c.text != nullptr) << c.name;
        if (decoded)
        {
            EXPECT_EQ (*decoded, juce::String::fromUTF8 (c.text)) << c.name;
        }
    }
}
