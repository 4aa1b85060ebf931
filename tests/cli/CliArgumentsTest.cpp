/*
 * Covers the way from command-line text to a parameter value. CliArguments sorts the arguments
 * into option values and positionals, or stops with an error text. ParameterAssignment turns a
 * text such as 3:volume=-6 dB into a parameter id and a real value, which apply then hands to the
 * processor's parameters.
 */
#include "cli/CliArguments.h"
#include "cli/ParameterAssignment.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST (CliArguments, ReadsOptionsInBothFormsAndRefusesWhatItDoesNotKnow)
{
    using Kind = CliArguments::Kind;
    const std::vector<CliArguments::Option> known { { "--kit", Kind::value }, { "--json", Kind::flag },
                                                    { "--set", Kind::repeated } };
    struct Case
    {
        juce::StringArray args;
        const char* error; // empty when the arguments are fine
        const char* kit;
        const char* sets;
        const char* positionals;
    };
    // Only the first equals sign splits an option from its value, so --set=2=3 yields 2=3. A bare
    // -- ends the options, which makes the --set after it a positional.
    const Case cases[] = {
        { { "a", "--kit", "K", "--set", "1", "--set=2=3", "b" }, "", "K", "1|2=3", "a|b" },
        { { "--kit=K=L", "--json", "--", "--set" }, "", "K=L", "", "--set" },
        { { "--kit", "--json" }, "", "--json", "", "" }, // a value may look like an option
        { { "--kit" }, "option --kit needs a value", "", "", "" },
        { { "--kit", "A", "--kit", "B" }, "option --kit is given more than once", "", "", "" },
        { { "--json=yes" }, "option --json takes no value", "", "", "" },
        { { "--jsn" }, "unknown option --jsn", "", "", "" },
        { { "a", "b", "c" }, "unexpected argument \"c\"", "", "", "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        CliArguments arguments (known);
        // The 2 is the highest number of positionals allowed, so the third one, c, is refused by
        // name.
        const bool parsed = arguments.parse (c.args, 2);
        EXPECT_EQ (arguments.getError(), c.error);
        ASSERT_EQ (parsed, juce::String (c.error).isEmpty());
        if (! parsed)
            continue;
        EXPECT_EQ (arguments.value ("--kit"), c.kit);
        EXPECT_EQ (arguments.values ("--set").joinIntoString ("|"), c.sets);
        EXPECT_EQ (arguments.positionals().joinIntoString ("|"), c.positionals);
    }
}

TEST (CliArguments, NumbersAreWholeTextsOnly)
{
    // The whole text must be a finite decimal number. The C library's strtod would also take inf,
    // nan and 0x10, and would read the 6 of "6 dB" and stop there.
    const std::pair<const char*, bool> numbers[] = { { "-6", true },   { "0.25", true }, { "1e3", true },
                                                     { "6 dB", false }, { "inf", false }, { "0x10", false },
                                                     { "", false },     { "nan", false } };
    for (auto& [text, accepted] : numbers)
    {
        double value = 0.0;
        EXPECT_EQ (CliArguments::parseNumber (text, value), accepted) << text;
    }
    int whole = 0;
    EXPECT_TRUE (CliArguments::parseInteger ("48000", whole));
    EXPECT_EQ (whole, 48000);
    EXPECT_FALSE (CliArguments::parseInteger ("48000.5", whole));
    // Too large for a 32-bit int, whose highest value is 2147483647, so it is refused rather than
    // wrapped or cut off.
    EXPECT_FALSE (CliArguments::parseInteger ("99999999999", whole));
}

TEST (ParameterAssignment, TakesRealValuesAndTheTextsThePlugInShows)
{
    auto processor = test::makeProcessor();
    auto& parameters = processor->getParameterState();

    struct Case
    {
        const char* assignment;
        const char* id;
        float value;
    };
    // A shape of 0 to 1 is shown as -100% to 100%, so 50% becomes (50 + 100) / 200 = 0.75, while a
    // compression of 40% is simply 0.4. Text beyond the range is limited: -70 dB gives -60. pan
    // and tone are accepted as names for reserved0 and reserved1, and getId returns the latter.
    const Case accepted[] = {
        { "3:volume=-6", "3:volume", -6.0f },       { "3:volume=-6 dB", "3:volume", -6.0f },
        { "3:volume=-70 dB", "3:volume", -60.0f },  { "3:volume=-INF", "3:volume", -60.0f },
        { "3:volume=-inf dB", "3:volume", -60.0f }, { "0:shape=0.25", "0:shape", 0.25f },
        { "0:shape=50%", "0:shape", 0.75f },        { "0:shape=150%", "0:shape", 1.0f },
        { "0:compression=40%", "0:compression", 0.4f }, { "0:tuning=100 ct", "0:tuning", 100.0f },
        { "1:pan=12l", "1:reserved0", -12.0f },     { "1:pan=30R", "1:reserved0", 30.0f },
        { "1:pan=C", "1:reserved0", 0.0f },         { "1:reserved0=-50", "1:reserved0", -50.0f },
        { "2:tone=-100%", "2:reserved1", 0.0f },    { "15:mute=on", "15:mute", 1.0f },
        { "15:solo=1", "15:solo", 1.0f },           { "15:solo=off", "15:solo", 0.0f },
        { " 4:tuning = -1200 ", "4:tuning", -1200.0f },
    };
    for (auto& c : accepted)
    {
        SCOPED_TRACE (c.assignment);
        ParameterAssignment assignment;
        juce::String error;
        ASSERT_TRUE (assignment.parse (c.assignment, parameters, error)) << error;
        EXPECT_EQ (assignment.getId(), c.id);
        EXPECT_NEAR (assignment.getValue(), c.value, 1.0e-5f);
    }

    // Plain numbers outside the range are refused, unlike texts with a unit: shape=2 and shape=50
    // fail where shape=150% is limited to 1. A unit that does not belong to the parameter, as in
    // pan=12 dB, fails too, and so does pad 16, as pads run from 0 to 15.
    const char* refused[] = { "3:volume",      "3:volume=",       "3:volume=7",      "3:volume=loud",
                              "0:shape=2",     "0:shape=50",      "0:mute=0.5",      "0:mute=maybe",
                              "1:pan=12 dB",   "16:volume=0",     "x:volume=0",      "1:reserved2=1",
                              "1:tuning=1e9",  "0:compression=-1%x" };
    for (auto* text : refused)
    {
        ParameterAssignment assignment;
        juce::String error;
        EXPECT_FALSE (assignment.parse (text, parameters, error)) << text;
        EXPECT_TRUE (error.isNotEmpty()) << text;
    }

    // Applied, the parameter holds the value as a host would have set it.
    ParameterAssignment pan;
    juce::String error;
    ASSERT_TRUE (pan.parse ("5:pan=20L", parameters, error));
    pan.apply (parameters);
    // The raw value is in the parameter's own range, so 20L reads back as -20 and not as a value
    // from 0 to 1.
    EXPECT_NEAR (parameters.getRawParameterValue ("5:reserved0")->load(), -20.0f, 1.0e-4f);
}
