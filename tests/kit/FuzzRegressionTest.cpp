// Inputs the fuzzers in fuzz/ found to break the kit and preset readers, kept so that the
// faults stay fixed. The test logger turns framework assertions into failures, so reaching
// one fails these tests as it failed the fuzzers.

#include "kit/CustomMappingPresetManager.h"
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/KitFixtures.h"
#include "kit/StateLoader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>

using namespace korvel;

namespace
{
// The path is built from the KORVEL_TESTS_DIR macro, so the result does not depend on the working
// directory. An empty name yields the fuzz-regressions folder itself, which
// EveryKeptInputReadsWithoutFault uses to walk its files.
juce::File regressionFile (const juce::String& name)
{
    return juce::File (KORVEL_TESTS_DIR).getChildFile ("kit/fuzz-regressions").getChildFile (name);
}

// A file that cannot be read is recorded as a failure under its name and the test goes on with
// whatever was loaded. EXPECT is needed here because the ASSERT macros return without a value and
// so do not compile in a function that returns one.
juce::MemoryBlock regressionBytes (const juce::String& name)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (regressionFile (name).loadFileAsData (bytes)) << name;
    return bytes;
}

/** A document text and whether the bounded parser accepts it. */
struct DocumentCase
{
    // Measured with strlen, so a case cannot hold a zero byte.
    const char* text;
    bool valid;
};

void expectParsed (std::initializer_list<DocumentCase> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ (StateLoader::parseDocument (c.text, std::strlen (c.text)).isValid(), c.valid) << c.text;
}

/** Restores the bytes as a state document and opens them as a kit, as the kit fuzzer does. */
void readAsStateAndKit (const juce::MemoryBlock& bytes, const juce::File& kitFile)
{
    juce::ValueTree target (Keys::state);
    StateLoader loader (target, nullptr, StateLoader::Options::all());
    const auto restored = loader.restoreState (bytes.getData(), bytes.getSize(), nullptr);
    // No outcome is demanded of arbitrary bytes, but the return value and the status code must
    // agree: true goes with ok, false with some other code.
    EXPECT_EQ (restored, loader.getStatusCode() == StateLoader::ok);

    ASSERT_TRUE (kitFile.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto kit = std::make_shared<Kit> (kitFile);
    LoadError error;
    // Refusal is a normal result for these inputs, so it ends the helper without a failure.
    if (! kit->load (&error))
        return;
    // A kit can load and still have no stream: an archive whose manifest is the legacy "kit" entry
    // gives null here.
    if (auto stream = kit->createStateStream())
    {
        // A second tree keeps whatever the first restore left in `target` out of this one. The
        // result is ignored, since reaching the end without an assertion is the whole check.
        juce::ValueTree kitTarget (Keys::state);
        StateLoader (kitTarget, nullptr, StateLoader::Options::openKit()).restoreState (*stream, kit);
    }
}
} // namespace

TEST (FuzzRegression, KitWhoseEntryNameIsNotUtf8IsRefusedWithoutAssertion)
{
    test::ScopedKitFolders folders;
    const auto file = folders["Damaged.korvel"];
    // The test works on a copy in the temporary folder, so the kept input stays untouched.
    ASSERT_TRUE (regressionFile ("kit-entry-name-not-utf8.korvel").copyFileTo (file));

    const auto kit = std::make_shared<Kit> (file);
    LoadError error;
    // Each way into the archive has to refuse by itself: loading, the state stream, opening the
    // archive directly and reading one sample. The sample asked for has a plain ASCII name, so one
    // bad entry name rules out the whole archive and not just its own entry.
    EXPECT_FALSE (kit->load (&error));
    EXPECT_EQ (error.code, LoadError::notAKit);
    EXPECT_EQ (kit->createStateStream(), nullptr);
    EXPECT_EQ (Kit::openArchive (file), nullptr);
    EXPECT_TRUE (SampleSource (kit, "Samples/sub/b.wav").createInputStream() == nullptr);
}

TEST (FuzzRegression, KitEntryNamesMustBeUtf8)
{
    test::ScopedKitFolders folders;
    const auto manifest = test::bytesOf (test::manifestText (5));
    const juce::String placeholder ("Samples/ete.wav");

    struct Case
    {
        // Doubles as the archive's file name, so it has to be unique and valid in a path.
        const char* what;
        juce::String entry;
        const char* rawName; // replaces the placeholder's bytes when given
        bool loads;
    };
    // A hex escape runs on for as long as hex digits follow it. Here "t" and "." end the escapes;
    // a letter from a to f in their place would be swallowed into the byte value.
    const Case cases[] = {
        { "ASCII", placeholder, nullptr, true },
        { "UTF-8", juce::String::fromUTF8 ("Samples/\xc3\xa9t\xc3\xa9.wav"), nullptr, true },
        { "Windows-1252", placeholder, "Samples/\xe9t\xe9.wav", false },
    };
    for (const auto& c : cases)
    {
        const auto file = folders[juce::String (c.what) + ".korvel"];
        ASSERT_TRUE (test::writeArchive (file, { { "kit1.xml", manifest }, { c.entry, test::bytesOf ("RIFF") } }));
        // A juce::String cannot carry the raw Windows-1252 bytes through the archive writer, so
        // the archive is written with an ASCII name first and patched afterwards.
        if (c.rawName != nullptr)
        {
            // In both the local header and the central directory.
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
            // Both names are 15 bytes long, so the name lengths and offsets recorded in the
            // archive still hold after the patch. With a different length the archive would be
            // refused for broken structure, and the test would prove nothing about names. length()
            // counts characters, which equal bytes for an ASCII placeholder.
            ASSERT_EQ (std::strlen (c.rawName), placeholder.length());
            // The search resumes at the spot just replaced. It still ends, because the new bytes
            // no longer match the placeholder.
            for (auto at = text.find (placeholder.toStdString()); at != std::string::npos;
                 at = text.find (placeholder.toStdString(), at))
                text.replace (at, std::strlen (c.rawName), c.rawName);
            ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
        }

        const auto kit = std::make_shared<Kit> (file);
        EXPECT_EQ (kit->load (nullptr), c.loads) << c.what;
        EXPECT_EQ (Kit::openArchive (file) != nullptr, c.loads) << c.what;
    }
}

TEST (FuzzRegression, PresetWithTextBetweenElementsParsesWithoutAssertion)
{
    // One damaged byte turned the "<" of the eighth item into a CJK character: that item
    // became text, which is ignored, and the other fifteen stay.
    const auto bytes = regressionBytes ("preset-utf16-text-between-elements.korvelMapping");
    const auto document = CustomMappingPresetManager::parsePresetDocument (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (document.isValid());
    // A missing child comes back as an invalid tree with no children, so a wrong structure shows
    // up as 0 instead of 15 and does not crash the chain of calls.
    EXPECT_EQ (document.getChildWithName (Keys::mapping).getChildWithName (Keys::triggerMap).getNumChildren(), 15);

    struct Case
    {
        const char* what;
        juce::String text;
        bool accepted;
    };
    const auto repeat = [] (const char* part, int times) { return juce::String::repeatedString (part, times); };
    // The nested case opens 100000 elements, 300000 characters of pure depth, so a reader that
    // recursed once per element without a limit could exhaust the stack.
    const Case cases[] = {
        { "text content is ignored",
         "<korvelMappingPreset version=\"0\" name=\"t\">x<mapping>y<triggerMap/>z</mapping></korvelMappingPreset>",
         true },
        { "self-referencing entity",
         "<! DOCTYPE k [<! ENTITY a \"&a;\">]><korvelMappingPreset version=\"0\" "
         "name=\"&a;\"><mapping/></korvelMappingPreset>",
         false },
        { "deep nesting",
         "<korvelMappingPreset version=\"0\"><mapping>" + repeat ("<a>", 100000) + "</mapping></korvelMappingPreset>",
         false },
        { "wrong version", "<korvelMappingPreset version=\"1\"><mapping/></korvelMappingPreset>", false },
    };
    for (const auto& c : cases)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto document = CustomMappingPresetManager::parsePresetDocument (c.text);
        // Refusing is not enough, it must also be quick. The steady clock is used because changes
        // to the system time do not affect it.
        EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), 5.0) << c.what;
        EXPECT_EQ (document.isValid(), c.accepted) << c.what;
        if (c.accepted)
        {
            EXPECT_TRUE (document.getChildWithName (Keys::mapping).getChildWithName (Keys::triggerMap).isValid())
                << c.what;
        }
    }
}

TEST (FuzzRegression, InstructionBeforeTextInsideAnElementIsRefusedQuickly)
{
    // The framework's parser rolls back to the instruction on every pass over the text.
    const auto start = std::chrono::steady_clock::now();
    // Both inputs go through both readers, whichever format they were found with, since each
    // reader has to turn them down.
    for (const auto* name :
         { "state-instruction-before-text-hangs.xml", "preset-utf16-instruction-before-text-hangs.korvelMapping" })
    {
        const auto bytes = regressionBytes (name);
        EXPECT_FALSE (StateLoader::parseDocument (bytes.getData(), bytes.getSize()).isValid()) << name;
        EXPECT_FALSE (CustomMappingPresetManager::parsePresetDocument (bytes.getData(), bytes.getSize()).isValid())
            << name;
    }

    // Position decides. An instruction inside the root is refused, even with no text after it as
    // in the second case, while one between the XML declaration and the root is accepted.
    expectParsed ({
        { "<korvel version=\"5\"><state><?x?>t</state></korvel>", false },
        { "<korvel version=\"5\"><?x?><state/></korvel>", false },
        { "<?xml version=\"1.0\"?>\n<?other?><korvel version=\"5\"><state/></korvel>", true },
    });
    EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), 5.0);
}

TEST (FuzzRegression, EndTagsAndReferencesAreWalkedAsTheParserReadsThem)
{
    // The parser takes an end tag up to the next '>' and an unknown reference up to the
    // next ';': markup hidden in either used to escape the name checks.
    for (const auto* name : { "preset-comment-inside-end-tag.korvelMapping", "preset-reference-in-open-value.korvelMapping" })
    {
        const auto bytes = regressionBytes (name);
        EXPECT_FALSE (CustomMappingPresetManager::parsePresetDocument (bytes.getData(), bytes.getSize()).isValid())
            << name;
    }

    const auto* valid = "<korvel version=\"5\"><state a=\"&amp;&lt;&gt;&quot;&apos;&#38;&#x26;&#10;\"/>t &amp; u</korvel>";
    // In the first case the end tag closes at the ">" after "<!--", so no comment has begun and
    // <1bad/> is a real element whose name starts with a digit. In the second, the reference runs
    // to the ";" behind "<!--" and exposes the same element. The later cases cover references that
    // name no character, such as zero, an empty number or the surrogate d800, and a value that is
    // never closed.
    expectParsed ({
        { "<korvel version=\"5\"><state></st<!-- ><1bad/> --></state></korvel>", false },
        { "<korvel version=\"5\"><state>&x<!--;<1bad/>--></state></korvel>", false },
        { "<korvel version=\"5\"><state a=\"&x\" b='<!--;'><1bad/></state></korvel>", false },
        { "<korvel version=\"5\"><state a=\"&#0;\"/></korvel>", false },
        { "<korvel version=\"5\"><state a=\"&;&#;&#x;\"/></korvel>", false },
        { "<korvel version=\"5\"><state>&;</state></korvel>", false },
        { "<korvel version=\"5\"><state a=\"&#xd800;\"/></korvel>", false },
        { "<korvel version=\"5\"><state a='5\" b&.=\"c\"/></korvel>", false },
        { "<korvel version=\"5\"><state a=\"open", false },
        { valid, true },
    });
    // Decimal 38 and hexadecimal 26 are both "&", hence the pair near the end, and 10 is the
    // newline. The text after the state element leaves no trace in the tree.
    EXPECT_EQ (StateLoader::parseDocument (valid, std::strlen (valid)).getChild (0)["a"].toString(), "&<>\"'&&\n");
}

TEST (FuzzRegression, SampleUrlsWhoseEscapesAreNotUtf8AreDropped)
{
    struct Case
    {
        const char* text;
        const char* location; // what the restored pad keeps
        const char* origin;
    };
    const Case cases[] = {
        { "<korvel version=\"5\"><state><sounds><sound slot=\"1\" location=\"file:///srv/%ec.wav\" "
          "origin=\"file:///srv/%C3%A9.wav\"/></sounds></state></korvel>",
          "", "file:///srv/%C3%A9.wav" },
        { "<korvel version=\"5\"><state><sounds><sound slot=\"1\" location=\"file:///srv/a%20b.wav\" "
          "origin=\"file:///x?a=%ff\"/></sounds></state></korvel>",
          "file:///srv/a%20b.wav", "" },
        { "<Korvel version=\"3\"><sounds><sound slot=\"1\" url=\"file:///srv/%ff%fe.wav\"/></sounds></Korvel>", "", "" },
        // A NUL hid the escapes after it from the check, and cut the path short.
        { "<Korvel version=\"3\"><sounds><sound slot=\"1\" url=\"%00?%85\"/></sounds></Korvel>", "", "" },
        { "<korvel version=\"5\"><state><sounds><sound slot=\"1\" location=\"file:///tmp/a.wav%00?x=%F0\" "
          "origin=\"file:///tmp/a%00.wav\"/></sounds></state></korvel>",
          "", "" },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree target (Keys::state);
        StateLoader loader (target, nullptr, StateLoader::Options::all());
        ASSERT_TRUE (loader.restoreState (c.text, std::strlen (c.text), nullptr)) << c.text;
        const auto sound = target.getChildWithName (Keys::sounds).getChildWithProperty (Keys::slot, 1);
        ASSERT_TRUE (sound.isValid()) << c.text;
        EXPECT_EQ (sound[Keys::location].toString(), c.location) << c.text;
        EXPECT_EQ (sound[Keys::origin].toString(), c.origin) << c.text;
    }

    EXPECT_TRUE (SampleSource::hasUtf8Escapes ("file:///a%C3%A9%2"));
    EXPECT_FALSE (SampleSource::hasUtf8Escapes ("file:///a%C3"));
    EXPECT_FALSE (SampleSource::hasUtf8Escapes ("file:///a%00"));
    EXPECT_FALSE (SampleSource::hasUtf8Escapes ("file:///a.wav?x=%C3%00"));

    // Sources are built from the text, checked before the framework parses its parameters.
    EXPECT_TRUE (SampleSource::fromURL (juce::String ("file:///tmp/a.wav%00?x=%F0"), nullptr).isEmpty());
    EXPECT_TRUE (SampleSource::fromURL (juce::String ("%00?%85"), nullptr).isEmpty());
    EXPECT_EQ (SampleSource::fromURL (juce::String ("file:///tmp/a%20b.wav"), nullptr).getPath(), "/tmp/a b.wav");

    // A ".." above the root: the framework made a relative path of it, and asserted.
    EXPECT_TRUE (SampleSource::fromURL (juce::String ("file:///../srv/a.wav"), nullptr).isEmpty());
    EXPECT_TRUE (SampleSource::fromURL (juce::String ("file:///srv/%2E%2E/../a.wav"), nullptr).isEmpty());
    EXPECT_EQ (SampleSource::fromURL (juce::String ("file:///tmp/../srv/a.wav"), nullptr).getPath(), "/srv/a.wav");
}

TEST (FuzzRegression, EveryKeptInputReadsWithoutFault)
{
    test::ScopedKitFolders folders;
    // The folder is listed at run time, so an input added to it is covered here without a change
    // to the code. Subfolders are not entered.
    for (const auto& entry : juce::RangedDirectoryIterator (regressionFile ({}), false, "*", juce::File::findFiles))
    {
        // The checks inside readAsStateAndKit do not say which input they were given; the trace
        // adds its name to their failures.
        SCOPED_TRACE (entry.getFile().getFileName().toStdString());
        const auto bytes = regressionBytes (entry.getFile().getFileName());
        readAsStateAndKit (bytes, folders["Input.korvel"]);
        CustomMappingPresetManager::parsePresetDocument (bytes.getData(), bytes.getSize());
    }
}

// An overlong encoding of '<' followed by "...": the framework's UTF-8 check lets it
// through and its decoder makes markup of it, which reached the element-name assertion
// both as a mapping preset and as a host's state.
TEST (FuzzRegression, OverlongUtf8IsRefusedAsPresetAndAsState)
{
    const auto bytes = regressionBytes ("overlong-less-than.xml");
    EXPECT_FALSE (CustomMappingPresetManager::parsePresetDocument (bytes.getData(), bytes.getSize()).isValid());

    test::ScopedKitFolders folders;
    readAsStateAndKit (bytes, folders["Overlong.korvel"]);
    EXPECT_FALSE (StateLoader::parseDocument (bytes.getData(), bytes.getSize()).isValid());
}
