/*
 * Pins the text forms of parameter ids and pan values, which have to be written and read in
 * matching ways. Ids consist of a pad number, a colon and a name, and are tested in three
 * directions: composing, parsing and listing in full. Pan texts are tested through separate tables
 * for writing and reading, because reading accepts more forms than writing produces.
 */
#include "kit/Keys.h"
#include "kit/ParameterIds.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST (ParameterIds, ComposeMapsPanAndToneToReservedNames)
{
    EXPECT_EQ (parameterId (2, Keys::pan), "2:reserved0");
    EXPECT_EQ (parameterId (2, Keys::tone), "2:reserved1");
    EXPECT_EQ (parameterId (15, Keys::volume), "15:volume");
}

TEST (ParameterIds, ParseAcceptsOnlyPadColonMainName)
{
    struct Case { const char* id; const char* name; int pad; };
    const Case cases[] = {
        { "12:volume", "volume", 12 }, { "007:shape", "shape", 7 }, { "0:reserved1", "reserved1", 0 },
        { "x1:volume", "", -1 },       { "1:volume:2", "", -1 },    { ":volume", "", -1 },
        { "1:pan", "", -1 },           { "1:reserved2", "", -1 },   { "1:", "", -1 },
        { "", "", -1 },
    };
    for (auto& c : cases)
    {
        // Rejected ids expect -1, the same value the variable starts with, so a failed parse may
        // leave it alone or set it, but must not store a pad number.
        int pad = -1;
        const auto name = parseParameterId (c.id, &pad);
        EXPECT_EQ (name.toString(), juce::String (c.name)) << c.id;
        EXPECT_EQ (pad, c.pad) << c.id;
    }
}

TEST (ParameterIds, AllIdsListMainNamesThenReservedPadByPad)
{
    const auto ids = allParameterIds();
    // Sixteen pads with twelve ids each: six main names, then six reserved ones. Pad 1 therefore
    // starts at index 12, and the last id is at 15 * 12 + 11 = 191.
    ASSERT_EQ (ids.size(), 192);
    EXPECT_EQ (ids[0], "0:shape");
    EXPECT_EQ (ids[6], "0:reserved0");
    EXPECT_EQ (ids[8], "0:reserved2");
    EXPECT_EQ (ids[12], "1:shape");
    EXPECT_EQ (ids[191], "15:reserved5");
    EXPECT_EQ (reservedParameterIds (3), juce::StringArray ({ "3:reserved2", "3:reserved3", "3:reserved4", "3:reserved5" }));
    EXPECT_TRUE (reservedParameterIds (16).isEmpty());
}

TEST (PanText, WritesAndReads)
{
    struct Out { double pan; const char* text; };
    // Values are rounded to whole numbers, so -12.4 gives 12L and 0.6 gives 1R. The tiny negative
    // value must come out as the centre, not as a zero with a side letter.
    for (auto c : { Out { -12.4, "12L" }, Out { 0.6, "1R" }, Out { 0.0, "C" }, Out { -0.0000001, "C" }, Out { 50.0, "50R" } })
        EXPECT_EQ (panToText (c.pan), c.text) << c.pan;

    struct In { const char* text; double pan; };
    // Results are limited to 50 on either side, so 70L gives -50. The side letter may be in either
    // case, and a sign together with a letter, as in -12L, reads as 0.
    for (auto c : { In { "C", 0 }, In { "12l", -12 }, In { "30", 30 }, In { "-80", -50 }, In { "-12L", 0 },
                    In { "20r", 20 }, In { "70L", -50 }, In { "15", 15 } })
        EXPECT_DOUBLE_EQ (textToPan (c.text), c.pan) << c.text;
}
