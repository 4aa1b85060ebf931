/*
 * Checks JsonSyntax::isAcceptable against a table of texts. It must take ordinary JSON, yet it is
 * stricter than the grammar: nesting beyond maximumDepth, empty names and numbers with too many
 * integer digits are refused too.
 */
#include "common/JsonSyntax.h"

#include <gtest/gtest.h>

using korvel::JsonSyntax;

TEST (JsonSyntax, TakesStandardJsonAndRefusesWhatTheFrameworkParserStopsAt)
{
    // deep (3) gives "[[[]]]", so the two rows using it test the limit itself and one level past
    // it.
    const auto deep = [] (int levels)
    { return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels); };

    // Eighteen integer digits pass and nineteen fail, with or without an exponent: a signed 64-bit
    // integer ends at 9223372036854775807, so nineteen digits may not fit. An empty string is fine
    // as a value but not as a name.
    const struct
    {
        juce::String text;
        bool acceptable;
    } cases[] = {
        {"{\"uuid\": \"a\", \"status\": \"ok\", \"version_available\": 65546}", true},
        {" [1, -2, 0.5, -0.25e-3, 1E+9, true, false, null, \"\", {}, []] ", true},
        {"{\"note\": \"caf\\u00e9 \\\"quoted\\\" \\\\ \\/ \\b\\f\\n\\r\\t\", \"x\": {\"y\": [\"\", \":\"]}}", true},
        {"123456789012345678", true},
        {"-123456789012345678.25e3", true},
        {deep (JsonSyntax::maximumDepth), true},
        // What the framework's parser stops at, overflows on or recurses without bound over.
        {"{\"url\": -\"https://example.org\"}", false},
        {"[-]", false},
        {"{\"\": 1}", false},
        {"{\"\\u0000x\": 1}", false},
        {"1234567890123456789", false},
        {"{\"uuid\": 66666666666666666666633.3303953}", false},
        {"-1234567890123456789e-5", false},
        {deep (JsonSyntax::maximumDepth + 1), false},
        // Outside the grammar.
        {"", false},
        {"{'uuid': 'a'}", false},
        {"{\"a\": 1,}", false},
        {"[1 2]", false},
        {"{\"a\" 1}", false},
        {"01", false},
        {"1.", false},
        {"1e", false},
        {".5", false},
        {"\"tab\tinside\"", false},
        {"\"bad escape \\x\"", false},
        {"\"short \\u12\"", false},
        {"\"unterminated", false},
        {"{\"a\": tru}", false},
        {"{} {}", false},
        {"{\"a\": 1} x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (JsonSyntax::isAcceptable (c.text), c.acceptable) << c.text;
}
