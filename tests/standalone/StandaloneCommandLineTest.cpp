/*
 * Checks how a command line given as one string becomes arguments, a window request or a
 * conversion request. The first test follows quoted paths from the raw arguments to the files made
 * from them. The two tests after it run tables of command lines, building a fresh parser for each
 * row and comparing its result field by field. Each of those checks prints the row's command line,
 * so a failure names its row.
 */
#include "standalone/StandaloneCommandLine.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
// Relative names are expected to resolve against the working directory, so it must stay the same
// between building the expected files and parsing.
juce::File inWorkingFolder (const juce::String& name) { return juce::File::getCurrentWorkingDirectory().getChildFile (name); }
} // namespace

TEST (StandaloneCommandLine, QuotedArgumentsKeepTheirSpacesAndLoseTheirQuotesWhenUsed)
{
    // Two spaces stand before --mapping, yet three arguments are expected: a run of spaces adds no
    // empty argument.
    const StandaloneCommandLine line ("\"/tmp/My Kits/Big Room.korvel\"  --mapping \"/tmp/a b.xml\"");
    ASSERT_EQ (line.getArguments().size(), 3);
    EXPECT_EQ (line.getArguments()[0], "\"/tmp/My Kits/Big Room.korvel\"");

    const auto request = line.getWindowRequest();
    EXPECT_EQ (request.kitFile, juce::File ("/tmp/My Kits/Big Room.korvel"));
    ASSERT_EQ (request.mappingFiles.size(), 1);
    EXPECT_EQ (request.mappingFiles[0], juce::File ("/tmp/a b.xml"));
}

TEST (StandaloneCommandLine, WindowRequests)
{
    struct Case
    {
        const char* commandLine;
        // An empty file means that no kit is expected.
        juce::File kit;
        bool fullScreen, doubleSized;
        juce::StringArray mappings;
        bool mappingPathMissing;
    };
    // Full screen wins over double size: with both given, only fullScreen is expected. In
    // "--mapping --fullscreen" the second word is taken out first, so --mapping ends up last and
    // counts as missing its path instead of taking "--fullscreen" as a file name.
    const std::vector<Case> cases {
        { "Kit.KORVEL", inWorkingFolder ("Kit.KORVEL"), false, false, {}, false },
        { "/srv/kits/Dry.korvel --double-sized", juce::File ("/srv/kits/Dry.korvel"), false, true, {}, false },
        // Not a kit: neither opened nor dropped, then ignored.
        { "notes.txt --mapping m.xml", {}, false, false, { "m.xml" }, false },
        // Only the first argument can be the kit.
        { "--fullscreen Kit.korvel", {}, true, false, {}, false },
        { "--fullscreen --double-sized --fullscreen", {}, true, false, {}, false },
        { "--double-sized --double-sized", {}, false, true, {}, false },
        { "--mapping a.xml --crash-handler --mapping b.xml", {}, false, false, { "a.xml", "b.xml" }, false },
        { "--mapping a.xml --mapping", {}, false, false, { "a.xml" }, true },
        // The full-screen options go before the mappings are walked.
        { "--mapping --fullscreen", {}, true, false, {}, true },
        { "", {}, false, false, {}, false },
    };

    for (const auto& c : cases)
    {
        const auto request = StandaloneCommandLine (c.commandLine).getWindowRequest();
        EXPECT_EQ (request.kitFile, c.kit) << c.commandLine;
        EXPECT_EQ (request.fullScreen, c.fullScreen) << c.commandLine;
        EXPECT_EQ (request.doubleSized, c.doubleSized) << c.commandLine;
        EXPECT_EQ (request.mappingPathMissing, c.mappingPathMissing) << c.commandLine;
        juce::Array<juce::File> mappings;
        for (const auto& name : c.mappings)
            mappings.add (inWorkingFolder (name));
        // Arrays compare element by element, so a.xml must come before b.xml, as on the command
        // line.
        EXPECT_EQ (request.mappingFiles, mappings) << c.commandLine;
    }
}

TEST (StandaloneCommandLine, Conversions)
{
    struct Case
    {
        const char* commandLine;
        bool valid;
        const char* source;
        const char* destination;
        const char* creator;
        // Expected folders in command-line order, joined with "|"; rows that leave this out expect
        // none.
        const char* searched = "";
    };
    // Search options may stand between the plain arguments. Without its two --search pairs, the
    // Ada row leaves source, destination and creator in that order.
    const std::vector<Case> cases{
        {"--convert /in/Old.korvel /out/New.korvel", true, "/in/Old.korvel", "/out/New.korvel", ""},
        {"--convert /in/Old.korvel /out/New.korvel \"Jane Doe\"", true, "/in/Old.korvel", "/out/New.korvel",
         "Jane Doe"},
        {"--crash-handler --convert /in/Old.korvel /out/New.korvel", true, "/in/Old.korvel", "/out/New.korvel", ""},
        {"--convert /in/Old.korvel", false, "", "", ""},
        {"--convert", false, "", "", ""},
        {"--convert /in/Old.korvel --search /moved /out/New.korvel Ada --search \"/other place\"", true,
         "/in/Old.korvel", "/out/New.korvel", "Ada", "/moved|/other place"},
        {"--search /moved --convert /in/Old.korvel", false, "", "", ""},
    };

    for (const auto& c : cases)
    {
        const StandaloneCommandLine line (c.commandLine);
        // Holds for the invalid rows too: asking for a conversion is separate from giving it
        // enough paths.
        EXPECT_TRUE (line.wantsConversion()) << c.commandLine;
        const auto conversion = line.getConversion();
        EXPECT_EQ (conversion.valid, c.valid) << c.commandLine;
        if (! c.valid)
            continue;
        EXPECT_EQ (conversion.source, juce::File (c.source)) << c.commandLine;
        EXPECT_EQ (conversion.destination, juce::File (c.destination)) << c.commandLine;
        EXPECT_EQ (conversion.creator, c.creator) << c.commandLine;
        juce::StringArray searched;
        for (const auto& folder : conversion.searchFolders)
            searched.add (folder.getFullPathName());
        EXPECT_EQ (searched.joinIntoString ("|"), c.searched) << c.commandLine;
    }

    EXPECT_TRUE (StandaloneCommandLine ("--crash-handler Kit.korvel").wantsCrashHandler());
    // The option must match as a whole word, not as a prefix.
    EXPECT_FALSE (StandaloneCommandLine ("Kit.korvel --converted").wantsConversion());
}
