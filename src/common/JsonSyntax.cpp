/*
 * Walks the text once with a recursive-descent checker that builds nothing and only answers yes or
 * no. document starts at the root, value picks a rule by the first character, and object and array
 * share sequence for brackets and commas. All of them advance the one pointer p. A false ends the
 * whole check, and p must not be read after it, since it may already stand past the terminator.
 */
#include "common/JsonSyntax.h"

#include <cstring>

namespace korvel
{

namespace
{
class Checker
{
public:
    explicit Checker (const char* text) : p (text) {}

    bool document()
    {
        skipWhitespace();
        if (! value (0))
            return false;
        skipWhitespace();
        // Only the terminator may follow, so a second value or stray text is refused.
        return *p == 0;
    }

private:
    const char* p;

    static bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
    static bool isHex (char c) noexcept { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    void skipWhitespace() noexcept
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
    }

    bool literal (const char* word) noexcept
    {
        const auto length = std::strlen (word);
        if (std::strncmp (p, word, length) != 0)
            return false;
        p += length;
        return true;
    }

    // depth counts the containers already open: 64 nested brackets pass and the 65th is refused
    // before recursing further.
    bool value (int depth)
    {
        switch (*p)
        {
            case '{': return depth < JsonSyntax::maximumDepth && object (depth + 1);
            case '[': return depth < JsonSyntax::maximumDepth && array (depth + 1);
            case '"': return string (nullptr);
            case 't': return literal ("true");
            case 'f': return literal ("false");
            case 'n': return literal ("null");
            // Anything else, the end of the text included, falls to number, which refuses it for
            // lack of a digit.
            default: return number();
        }
    }

    bool object (int depth)
    {
        return sequence ('}', [this, depth]
                         {
                             bool emptyName = false;
                             if (*p != '"' || ! string (&emptyName) || emptyName)
                                 return false;
                             skipWhitespace();
                             if (*p++ != ':')
                                 return false;
                             skipWhitespace();
                             return value (depth);
                         });
    }

    bool array (int depth)
    {
        return sequence (']', [this, depth] { return value (depth); });
    }

    /** The items of an object or array after its opening bracket: none, or items separated
        by commas, then the closing bracket. */
    template <typename Item>
    bool sequence (char close, Item item)
    {
        ++p;
        skipWhitespace();
        if (*p == close)
            return ++p, true;
        for (;;)
        {
            if (! item())
                return false;
            skipWhitespace();
            if (*p == close)
                return ++p, true;
            if (*p++ != ',')
                return false;
            // The loop now demands another item, so a trailing comma as in [1,] fails.
            skipWhitespace();
        }
    }

    /** A string; `readsAsEmpty` tells whether the framework would read it as empty text. */
    bool string (bool* readsAsEmpty)
    {
        const auto* start = ++p;
        for (;;)
        {
            const auto c = (unsigned char) *p;
            if (c == '"')
                break;
            if (c < 0x20)
                return false; // control characters and the end of the text
            if (c == '\\')
            {
                ++p;
                if (*p == 'u')
                {
                    // The terminator is not a hex digit, so a cut-off escape stops here without
                    // reading past the end.
                    for (int i = 1; i <= 4; ++i)
                        if (! isHex (p[i]))
                            return false;
                    p += 5;
                    continue;
                }
                // strchr also finds the terminator of its list, so a backslash at the end of the
                // text needs the separate test for 0.
                if (std::strchr ("\"\\/bfnrt", *p) == nullptr || *p == 0)
                    return false;
            }
            ++p;
        }
        if (readsAsEmpty != nullptr)
            *readsAsEmpty = p == start || std::strncmp (start, "\\u0000", 6) == 0;
        ++p;
        return true;
    }

    bool number()
    {
        if (*p == '-')
            ++p;
        if (! isDigit (*p))
            return false;
        int digits = 0;
        // A leading zero stands alone: in 012 the number ends after 0 and the caller then trips
        // over the 1.
        if (*p == '0')
            ++p, digits = 1;
        else
            while (isDigit (*p))
                ++p, ++digits;

        if (*p == '.')
        {
            ++p;
            if (! isDigit (*p))
                return false;
            while (isDigit (*p))
                ++p;
        }
        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '+' || *p == '-')
                ++p;
            if (! isDigit (*p))
                return false;
            while (isDigit (*p))
                ++p;
        }
        // The framework's parser gathers the digits before any fraction or exponent into a
        // 64-bit integer first, whatever follows them.
        return digits <= JsonSyntax::maximumIntegerDigits;
    }
};
} // namespace

bool JsonSyntax::isAcceptable (const juce::String& text)
{
    return Checker (text.toRawUTF8()).document();
}

} // namespace korvel
