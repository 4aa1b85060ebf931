/*
 * Feeds small instrument texts through the parser and checks the regions, sample paths and error
 * texts that come out. The tests share SfzFiles, which holds a temporary folder, one parser and
 * one document. Text goes in either from a written file or straight from a string, the parser
 * fills the document, and values() then reads one opcode across its regions. A parse that should
 * succeed is asserted before the document is read, since the checks after it index into the
 * regions. Later tests cover include loops, size limits, the stop callback and the decoding of
 * bytes that are not UTF-8.
 */
#include "kit/SfzParser.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
/** Writes text files into a temporary folder and parses one of them. */
struct SfzFiles
{
    test::TemporaryFolder folder;
    SfzParser parser;
    SfzDocument document;

    // Makes the parent folder first, so a name such as parts/more/soft.sfz can be written without
    // preparing its folders.
    juce::File write (const juce::String& name, const juce::String& text)
    {
        const auto file = folder[name];
        file.getParentDirectory().createDirectory();
        // The explicit "\n" keeps line ends the same on each platform. EXPECT is used because
        // ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE (file.replaceWithText (text, false, false, "\n"));
        return file;
    }

    bool parse (const juce::String& name) { return parser.parse (folder[name], document); }
    // x.sfz is only a path here: the text comes in directly, and the path's folder is where
    // relative samples are looked for.
    bool parseText (const juce::String& text) { return parser.parseText (text, folder["x.sfz"], document); }

    // Gives one entry per region in document order, with "-" where a region lacks the opcode.
    // Comparing the whole list therefore also catches a missing or extra region.
    std::vector<juce::String> values (const juce::String& opcode) const
    {
        std::vector<juce::String> result;
        for (const auto& r : document.regions)
            result.push_back (r.get (opcode, "-"));
        return result;
    }
};

using Values = std::vector<juce::String>;
} // namespace

TEST (SfzParser, HeadersPassTheirOpcodesDownAndEachHeaderStartsItsLevelAfresh)
{
    SfzFiles f;
    ASSERT_TRUE (f.parseText (R"(
        <global> volume=-3 pan=10
        <master> tune=5
        <group> lovel=1 hivel=64 volume=-6
        <region> key=36 sample=a.wav
        <region> key=36 lovel=65 sample=b.wav
        <group> seq_length=2
        <region> key=38 sample=c.wav volume=1
        <master>
        <region> key=40 sample=d.wav
        <global>
        <region> key=42 sample=e.wav
    )")) << f.parser.getError();

    // Asserted because regions[0] is read below. The volumes show the lookup order: the fourth
    // region follows a new master, so the group's value is gone and the global -3 shows again.
    ASSERT_EQ (f.document.regions.size(), 5u);
    // a group's volume over the global one, a region's own over both
    EXPECT_EQ (f.values ("volume"), (Values{"-6", "-6", "1", "-3", "-"}));
    // the second group replaces the first one's velocity range
    EXPECT_EQ (f.values ("lovel"), (Values{"1", "65", "-", "-", "-"}));
    // Only the second group sets this, and the new master after the third region ends it.
    EXPECT_EQ (f.values ("seq_length"), (Values{"-", "-", "2", "-", "-"}));
    // a new master drops the old master and its group; a new global drops everything
    EXPECT_EQ (f.values ("tune"), (Values{"5", "5", "5", "-", "-"}));
    // The global level outlives the new master, so pan reaches the fourth region and stops only at
    // the second global header.
    EXPECT_EQ (f.values ("pan"), (Values{"10", "10", "10", "10", "-"}));
    // `key` stands for the three opcodes
    EXPECT_EQ (f.values ("lokey"), (Values{"36", "36", "38", "40", "42"}));
    EXPECT_EQ (f.values ("hikey"), (Values{"36", "36", "38", "40", "42"}));
    EXPECT_EQ (f.values ("pitch_keycenter"), (Values{"36", "36", "38", "40", "42"}));
    EXPECT_EQ (f.document.regions[0].line, 5);
}

TEST (SfzParser, SampleValuesHoldSpacesUpToTheNextOpcode)
{
    struct Case
    {
        const char* text;
        const char* sample;
        // "-" means that the first region must not hold the opcode.
        const char* lovel;
    };
    // A sample value may hold spaces, so it ends at the next word with an equals sign, at a
    // comment, at a line end or at a header. Blanks before that end are dropped, and backslashes
    // become slashes. In the fifth case lovel belongs to a second region, so the first one lacks
    // it.
    const Case cases[] = {
        {"<region> sample=Kick Hard 01.wav lovel=10", "Kick Hard 01.wav", "10"},
        {"<region> sample=Kick Hard 01.wav   // the loud one\nlovel=10", "Kick Hard 01.wav", "10"},
        {"<region> sample=Kick Hard.wav /* note */ lovel=10", "Kick Hard.wav", "10"},
        {"<region> sample=Kicks\\Deep One.wav\r\nlovel=10\r\n", "Kicks/Deep One.wav", "10"},
        {"<region>sample=k.wav<region>lovel=10", "k.wav", "-"},
        {"<region> sample=trailing.wav   \t", "trailing.wav", "-"},
        {"<region> lovel=10// a comment right after a value\nsample=x.wav", "x.wav", "10"},
    };
    for (const auto& c : cases)
    {
        SfzFiles f;
        ASSERT_TRUE (f.parseText (c.text)) << c.text;
        ASSERT_GE (f.document.regions.size(), 1u) << c.text;
        EXPECT_EQ (f.document.regions[0].sample, c.sample) << c.text;
        EXPECT_EQ (f.document.regions[0].get ("lovel", "-"), c.lovel) << c.text;
    }
}

TEST (SfzParser, CommentsDefinesAndTheDefaultPath)
{
    SfzFiles f;
    // Defines are replaced inside opcode names as well as values: hi$LAYER becomes hivel. The
    // default path is put before each sample as plain text, so its trailing separator matters.
    ASSERT_TRUE (f.parseText (R"(// a drum kit
        /* a comment
           over <region> lines sample=nothing.wav
        */
        #define $KICK 36
        #define $DIR  Kit Samples   // trailing comment
        #define $LAYER vel
        <control> default_path=$DIR\Kicks\ set_cc7=100 label_cc7=Level
        <region> key=$KICK sample=$LAYER 1.wav hi$LAYER=63
        <region> key=$KICK sample=$UNDEFINED.wav
        <control>
        <region> sample=snare.wav
        <effect> type=reverb
        <curve> v000=0
    )")) << f.parser.getError();

    // Three, as the region header inside the block comment does not count.
    ASSERT_EQ (f.document.regions.size(), 3u);
    EXPECT_EQ (f.document.regions[0].sample, "Kit Samples/Kicks/vel 1.wav");
    EXPECT_EQ (f.document.regions[0].get ("lokey"), "36");
    EXPECT_EQ (f.document.regions[0].get ("hivel"), "63");
    // An unknown name stays in the path as written and does not fail the parse.
    EXPECT_EQ (f.document.regions[1].sample, "Kit Samples/Kicks/$UNDEFINED.wav");
    // a new control header sets its default path anew
    EXPECT_EQ (f.document.regions[2].sample, "snare.wav");
    EXPECT_EQ (f.document.sampleFile (f.document.regions[2]), f.folder["snare.wav"]);

    // Control opcodes that the parser does not apply are counted by name. default_path is applied,
    // so it is not listed.
    EXPECT_EQ (f.document.otherOpcodes, (std::map<juce::String, int>{{"label_cc7", 1}, {"set_cc7", 1}}));
    EXPECT_EQ (f.document.otherHeaders, (std::map<juce::String, int>{{"<curve>", 1}, {"<effect>", 1}}));
    // The effect header comes after this region, and its type opcode must not leak back into it.
    EXPECT_EQ (f.document.regions[2].get ("type", "-"), "-");
}

TEST (SfzParser, IncludesReadFromTheIncludingFilesFolderAndContinueItsHeaders)
{
    SfzFiles f;
    f.write ("kit.sfz", "<group> volume=-6\n#include \"parts/kicks.sfz\"\n<region> key=38 sample=snare.wav\n");
    // The nested name is looked up from parts, the folder of this file, and not from the folder of
    // kit.sfz.
    f.write ("parts/kicks.sfz", "#define $K 36\n#include \"more/soft.sfz\"\n<region> key=$K sample=hard.wav\n");
    f.write ("parts/more/soft.sfz", "<region> key=36 hivel=40 sample=soft.wav");
    ASSERT_TRUE (f.parse ("kit.sfz")) << f.parser.getError();

    // Regions stand in reading order: soft from the innermost file, then hard, then the snare
    // after the include.
    EXPECT_EQ (f.values ("lokey"), (Values{"36", "36", "38"}));
    // The group opened before the include holds inside both included files and still holds after
    // them.
    EXPECT_EQ (f.values ("volume"), (Values{"-6", "-6", "-6"}));
    EXPECT_EQ (f.document.regions[0].file, f.folder["parts/more/soft.sfz"]);
    // samples are found from the instrument's own folder, wherever the region was written
    EXPECT_EQ (f.document.sampleFile (f.document.regions[0]), f.folder["soft.wav"]);
}

TEST (SfzParser, PathsAreFoundFromTheInstrumentsFolderWhateverTheyStartWith)
{
    // This folder need not exist, as the paths are only worked out and compared as text.
    const juce::File folder ("/kits/drums");
    const std::pair<const char*, const char*> cases[] = {
        {"kick.wav", "/kits/drums/kick.wav"},
        {"../shared/kick.wav", "/kits/shared/kick.wav"},
        {"/samples/kick.wav", "/samples/kick.wav"},
        // a home folder to the framework, and a name that never shortens as a parent was searched for
        {"~=kick.wav", "/kits/drums/~=kick.wav"},
        {"~/kick.wav", "/kits/drums/~/kick.wav"},
        {"a/./b//c.wav", "/kits/drums/a/b/c.wav"},
        {".", "/kits/drums"},
        {"/./.", "/"},
        {"/../../x.wav", "/x.wav"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ (SfzDocument::resolve (folder, path).getFullPathName(), expected) << path;

    SfzFiles f;
    // Built as one full path, which starts with a slash, so juce::File does not take the leading ~
    // of the name for a home folder.
    const auto inFolder = [&] (const char* name) { return juce::File (f.folder.get().getFullPathName() + "/" + name); };
    f.write ("a.sfz", "#include \"~x.sfz\"");
    ASSERT_TRUE (inFolder ("~x.sfz").replaceWithText ("<region> key=36 sample=~k.wav"));
    ASSERT_TRUE (f.parse ("a.sfz")) << f.parser.getError();
    // at() throws on an empty list, which matters because the region count is not asserted first.
    EXPECT_EQ (f.document.sampleFile (f.document.regions.at (0)), inFolder ("~k.wav"));
}

TEST (SfzParser, RefusesBrokenAndHostileIncludes)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;
        const char* errorHas;
    };
    // A loop is reported as the chain of file names without their folders. A missing file is
    // reported by the line of its include, here the third.
    const Case cases[] = {
        {"itself", {{"a.sfz", "<region> key=1 sample=x.wav\n#include \"a.sfz\""}}, "a.sfz -> a.sfz"},
        {"a loop through a subfolder",
         {{"a.sfz", "#include \"sub/b.sfz\""}, {"sub/b.sfz", "#include \"../a.sfz\""}},
         "a.sfz -> b.sfz -> a.sfz"},
        {"a missing file", {{"a.sfz", "<region>\n\n#include \"gone.sfz\""}}, "(line 3 of a.sfz)"},
        {"no quotes", {{"a.sfz", "#include gone.sfz"}}, "double quotes"},
    };
    for (const auto& c : cases)
    {
        SfzFiles f;
        for (const auto& [name, text] : c.files)
            f.write (name, text);
        EXPECT_FALSE (f.parse ("a.sfz")) << c.name;
        EXPECT_TRUE (f.parser.getError().contains (c.errorHas)) << c.name << ": " << f.parser.getError();
    }

    // Thirty files each reading the next one twice, through no loop: the file count stops it.
    SfzFiles f;
    // File i would be reached 2^i times, so f30.sfz alone would be read 2^30 times if nothing
    // stopped the parse.
    for (int i = 0; i < 30; ++i)
        f.write ("f" + juce::String (i) + ".sfz",
                 "#include \"f" + juce::String (i + 1) + ".sfz\"\n#include \"f" + juce::String (i + 1) + ".sfz\"\n");
    f.write ("f30.sfz", "<region> key=1 sample=x.wav");
    EXPECT_FALSE (f.parse ("f0.sfz"));
    EXPECT_TRUE (f.parser.getError().contains ("more than 10000 files")) << f.parser.getError();
}

TEST (SfzParser, RegionAndSizeLimitsEndTheParse)
{
    juce::MemoryOutputStream many;
    // Exactly 10000 regions on keys 36 to 51, which the default limits must accept.
    for (int i = 0; i < 10000; ++i)
        many << "<region> key=" << (36 + i % 16) << " lorand=0 hirand=1 sample=s" << i << ".wav\n";

    SfzFiles f;
    f.write ("a.sfz", many.toString());
    ASSERT_TRUE (f.parse ("a.sfz")) << f.parser.getError();
    EXPECT_EQ (f.document.regions.size(), 10000u);
    EXPECT_EQ (f.document.regions.back().sample, "s9999.wav");

    // The first number limits bytes and the second regions. The text takes at most 51 bytes a
    // line, about 510,000 in all, so it fits in 1 MiB and only the region limit, one too low, ends
    // this parse.
    SfzParser fewRegions ({1024 * 1024, 9999, 32, 100});
    EXPECT_FALSE (fewRegions.parse (f.folder["a.sfz"], f.document));
    EXPECT_EQ (fewRegions.getError(), "a.sfz holds more than 9999 regions");

    SfzParser fewBytes ({1000, 100000, 32, 100});
    EXPECT_FALSE (fewBytes.parse (f.folder["a.sfz"], f.document));
    EXPECT_TRUE (fewBytes.getError().contains ("larger than")) << fewBytes.getError();

    SfzParser stopped;
    // Says stop whenever it is asked, so a file that parsed above must now fail.
    stopped.shouldStop = [] { return true; };
    EXPECT_FALSE (stopped.parse (f.folder["a.sfz"], f.document));
}

TEST (SfzParser, TextThatIsNotUtf8IsReadAsLatin1)
{
    // In UTF-8 the byte e7 would need a continuation byte after it, and e3 is not one, so the text
    // cannot be UTF-8.
    const char latin1[] = "<region> sample=Caixa a\xe7\xe3o.wav key=38\n";
    // The size less one leaves out the NUL that ends the literal.
    juce::MemoryBlock bytes (latin1, sizeof (latin1) - 1);
    EXPECT_EQ (SfzParser::decodeText (bytes),
               juce::String (juce::CharPointer_UTF8 ("<region> sample=Caixa a\xc3\xa7\xc3\xa3o.wav key=38\n")));

    // The three bytes of the byte order mark must not reach the text, where they would stand
    // before the first header.
    const char utf8WithMark[] = "\xef\xbb\xbf<region> sample=\xc3\xa7.wav";
    EXPECT_EQ (SfzParser::decodeText (juce::MemoryBlock (utf8WithMark, sizeof (utf8WithMark) - 1)),
               juce::String (juce::CharPointer_UTF8 ("<region> sample=\xc3\xa7.wav")));

    // A NUL byte does not hide what follows it from the check.
    const char nulThenLatin1[] = "key=36\0sample=\xe7.wav";
    // The NUL itself comes back as a space. The length is taken with sizeof because strlen would
    // stop after key=36.
    EXPECT_EQ (SfzParser::decodeText (juce::MemoryBlock (nulThenLatin1, sizeof (nulThenLatin1) - 1)),
               juce::String (juce::CharPointer_UTF8 ("key=36 sample=\xc3\xa7.wav")));

    SfzFiles f;
    // Written as raw bytes, since writing a juce::String as text would turn the accents into
    // UTF-8.
    ASSERT_TRUE (f.folder["latin.sfz"].replaceWithData (latin1, sizeof (latin1) - 1));
    ASSERT_TRUE (f.parse ("latin.sfz"));
    ASSERT_EQ (f.document.regions.size(), 1u);
    EXPECT_EQ (f.document.regions[0].sample, juce::String (juce::CharPointer_UTF8 ("Caixa a\xc3\xa7\xc3\xa3o.wav")));
    EXPECT_EQ (f.document.regions[0].get ("lokey"), "38");
}
