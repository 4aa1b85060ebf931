/*
 * Pins down the parameter list as a host sees it, 16 pads with 12 parameters each, and the
 * conversion between values and texts in both directions. Each test builds its own list and
 * compares it with expected values, either by position or through find(). Position counts as much
 * as content, because the first test expects the pads one after the other in table order.
 */
#include "engine/AudioParameterBoolNonAutomatable.h"
#include "engine/PadParameters.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
// One position within a pad. Range and default are in real units, not normalised, and the suffix
// follows the one-based pad number: pad 0 has the identifier "0:volume" and the name "1: Volume".
struct Expected
{
    const char* idName;
    const char* hostSuffix;
    float min, max, def;
    bool automatable;
};

// The row order is the order within every pad. Two of the reserved identifiers carry the names Pan
// and Tone, so identifier and displayed name have to be checked separately.
const Expected padTable[] = {
    { "volume", ": Volume", -60, 6, 0, true },        { "shape", ": Shape", 0, 1, 0.5f, true },
    { "compression", ": Compression", 0, 1, 0, true }, { "tuning", ": Tuning", -1200, 1200, 0, true },
    { "mute", ": Mute", 0, 1, 0, false },              { "solo", ": Solo", 0, 1, 0, false },
    { "reserved0", ": Pan", -50, 50, 0, true },        { "reserved1", ": Tone", 0, 1, 0.5f, true },
    { "reserved2", ": (reserved)", 0, 1, 0, false },   { "reserved3", ": (reserved)", 0, 1, 0, false },
    { "reserved4", ": (reserved)", 0, 1, 0, false },   { "reserved5", ": (reserved)", 0, 1, 0, false },
};

// Returns a reference into the list, which must therefore outlive it. An unknown identifier
// throws, which fails the calling test.
juce::RangedAudioParameter& find (PadParameters::ParameterList& list, const juce::String& id)
{
    for (auto& p : list)
        if (p->getParameterID() == id)
            return *p;
    throw std::runtime_error ("missing " + id.toStdString());
}
} // namespace

TEST (PadParameters, HostSeesTwelveParametersPerPadInTableOrder)
{
    auto list = createParameterLayout();
    ASSERT_EQ (list.size(), 192u);

    for (int pad = 0; pad < 16; ++pad)
        for (int pos = 0; pos < 12; ++pos)
        {
            // Pad 2, position 3 is index 2 * 12 + 3 = 27 and must be "2:tuning".
            auto& p = *list[(size_t) (pad * 12 + pos)];
            const auto& e = padTable[pos];
            SCOPED_TRACE (p.getParameterID().toStdString());
            EXPECT_EQ (p.getParameterID(), juce::String (pad) + ":" + e.idName);
            EXPECT_EQ (p.getName (100), juce::String (pad + 1) + e.hostSuffix);
            EXPECT_FLOAT_EQ (p.getNormalisableRange().start, e.min);
            EXPECT_FLOAT_EQ (p.getNormalisableRange().end, e.max);
            // The default is stored normalised and has to be converted back to the units of the
            // table.
            EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getDefaultValue()), e.def);
            EXPECT_EQ (p.isAutomatable(), e.automatable);
            EXPECT_EQ (p.getLabel(), "");
            // The class and the flag must agree: the rows marked false, and no others, use the
            // non-automatable switch.
            EXPECT_EQ (dynamic_cast<AudioParameterBoolNonAutomatable*> (&p) != nullptr, ! e.automatable);
        }
}

TEST (PadParameters, TextsForValues)
{
    auto list = createParameterLayout();
    struct Case { const char* id; float value; const char* text; };
    // Only the very bottom of the volume range reads -INF; -59.96 rounds to -60.0. Shape and
    // reserved1 are shown around their middle, so 0.25 gives (0.25 - 0.5) * 200 = -50%. Pan is
    // rounded and takes its letter from the sign: -12.4 gives 12L, 0.6 gives 1R.
    const Case cases[] = {
        { "0:volume", -60, "-INF dB" },   { "0:volume", -59.96f, "-60.0 dB" }, { "0:volume", 0, "+0.0 dB" },
        { "0:volume", 6, "+6.0 dB" },     { "0:volume", -3.5f, "-3.5 dB" },    { "0:shape", 0.25f, "-50%" },
        { "0:shape", 0.5f, "0%" },        { "0:shape", 1, "100%" },            { "0:reserved1", 0, "-100%" },
        { "0:compression", 0.37f, "37%" }, { "0:tuning", -700.4f, "-700 ct" }, { "0:reserved0", -12.4f, "12L" },
        { "0:reserved0", 0.6f, "1R" },    { "0:reserved0", 0, "C" },
    };
    for (auto& c : cases)
    {
        auto& p = find (list, c.id);
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 100), c.text) << c.id << " " << c.value;
    }
}

TEST (PadParameters, ValuesForTexts)
{
    auto list = createParameterLayout();
    struct Case { const char* id; const char* text; float value; };
    // Numbers outside the range are held to it: -70 dB becomes -60 and 2000 ct becomes 1200. Shape
    // reverses its display, so 50% gives 0.5 + 50 / 200 = 0.75. For pan, a trailing l in lower
    // case also means left, while a minus sign together with L gives 0.
    const Case cases[] = {
        { "0:volume", "-70 dB", -60 },  { "0:volume", "abc", 0 },      { "0:volume", "3.5 dB", 3.5f },
        { "0:shape", "50%", 0.75f },    { "0:shape", "150", 1 },       { "0:reserved1", "-100%", 0 },
        { "0:compression", "25%", 0.25f }, { "0:compression", "-5", 0 }, { "0:tuning", "2000 ct", 1200 },
        { "0:reserved0", "12l", -12 },  { "0:reserved0", "30", 30 },   { "0:reserved0", "-80", -50 },
        { "0:reserved0", "-12L", 0 },   { "0:reserved0", "C", 0 },
    };
    for (auto& c : cases)
    {
        auto& p = find (list, c.id);
        // The value passes through the normalised range and back, hence a tolerance instead of
        // equality.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.text)), c.value, 1e-4) << c.id << " '" << c.text << "'";
    }
}

TEST (PadParameters, HostCanSetNonAutomatableSwitches)
{
    auto list = createParameterLayout();
    auto& mute = find (list, "3:mute");
    EXPECT_FALSE (mute.isAutomatable());
    // Being non-automatable is only what the host is told; the setter must still change the value.
    mute.setValueNotifyingHost (1.0f);
    EXPECT_EQ (mute.getValue(), 1.0f);
}
