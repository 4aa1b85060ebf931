/*
 * Tests where samples come from and how they are stored in a kit. SampleSource stands for a plain
 * file or for an entry in a kit archive; the tests build both kinds on disk, turn them into URLs
 * and back, open them and list their neighbours. SampleStoragePool takes such sources, gives them
 * entry names and later writes them to a zip, which is read back for comparison. Shorter tests
 * cover the stream wrapper, the recently used list and the shared paste board. Kits are held in
 * local shared pointers, because a source does not keep its kit alive.
 */
#include "kit/SampleSource.h"
#include "kit/Kit.h"
#include "kit/KitManager.h"
#include "kit/PasteBoard.h"
#include "kit/RecentlyUsedList.h"
#include "kit/SampleStoragePool.h"
#include "support/AudioFixtures.h"
#include "kit/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace korvel;

namespace
{
juce::String readAll (SampleSource source)
{
    auto stream = source.createInputStream ();
    // The marker text makes a source that can't be opened differ from one that opens but is empty.
    return stream != nullptr ? stream->readEntireStreamAsString () : juce::String ("<null>");
}

/** A kit file with text entries standing in for samples, in the user kit folder or elsewhere. */
struct KitFixture
{
    // Holds the plain files that go into the archive, named 0, 1 and so on, so entry names with
    // folders in them need no matching folders here.
    test::TemporaryFolder folder;
    juce::File kitFile;

    KitFixture (const juce::File& where, const juce::StringArray& entries)
        : kitFile (where)
    {
        juce::Array<juce::File> files;
        for (auto& entry : entries)
        {
            auto f = folder[juce::String (files.size ())];
            // Every sample entry contains its own name, so a test that reads it back can tell
            // which entry was served. The manifest gets a minimal document instead.
            f.replaceWithText (entry == "kit1.xml" ? juce::String ("<korvel version=\"5\"><kit/></korvel>")
                                                   : "data of " + entry);
            files.add (f);
        }
        kitFile.getParentDirectory ().createDirectory ();
        EXPECT_TRUE (test::writeZip (kitFile, entries, files));
    }
    // The kit may lie in the user kit folder, outside the temporary one, so it has to be deleted
    // separately.
    ~KitFixture () { kitFile.deleteFile (); }
};
} // namespace

TEST (SampleSource, SplitsPathsAtTheKitFile)
{
    struct Case
    {
        const char* path;
        const char* kitFile;
        const char* entry;
    };
    const Case cases[] = {
        {"/Kits/Mine.korvel/Samples/Kick.wav", "/Kits/Mine.korvel", "Samples/Kick.wav"},
        {"/Kits/Mine.korvel/Samples/Loops/Break.aiff", "/Kits/Mine.korvel", "Samples/Loops/Break.aiff"},
        {"/Kits/Mine.korvel", "/Kits/Mine.korvel", ""},
        {"/Samples/Kick.wav", "", ""},
        {"/Kits/Mine.korvel.bak/Kick.wav", "", ""},
        {"/Kits/Mine.KORVEL/Kick.wav", "", ""},
        {"/Outer.korvel/Inner.korvel/Kick.wav", "/Outer.korvel/Inner.korvel", "Kick.wav"},
        {"", "", ""},
    };
    for (auto& c : cases)
    {
        // The archive is the last path part ending in .korvel, in lower case; the rest is the
        // entry. With a kit inside a kit, the inner one wins. A path without such a part gives two
        // empty results, and so does .korvel.bak.
        const auto [kitFile, entry] = SampleSource::splitKitPath (c.path);
        EXPECT_EQ (kitFile.getFullPathName (), juce::String (c.kitFile)) << c.path;
        EXPECT_EQ (entry, juce::String (c.entry)) << c.path;
    }
}

TEST (SampleSource, ResolvesFileAndKitURIs)
{
    KitManager kits;
    KitFixture library (KitManager::userKitFolder ().getChildFile ("SourceTestKit.korvel"),
                        {"Samples/Kick 1.wav", "Samples/Snare.wav"});
    // The kit file was created after the manager, so the library has to be scanned again before
    // the kit can be found by name.
    kits.rescanUserKits ();
    ASSERT_NE (kits.findKit ("SourceTestKit"), nullptr);

    test::TemporaryFolder folder;
    KitFixture outside (folder["Elsewhere.korvel"], {"Samples/Hat.wav"});

    // A file URI gives a file source and renders back unchanged.
    const auto sampleFile = folder["My Samples/Kick #1.wav"];
    // The name has a space and a hash sign. An unescaped hash would begin a URL fragment and cut
    // the path short.
    const auto fromFile = SampleSource::fromURL (juce::URL (sampleFile), &kits);
    EXPECT_TRUE (fromFile.isFile ());
    EXPECT_EQ (fromFile.getFile (), sampleFile);
    EXPECT_EQ (SampleSource::fromURL (fromFile.toURL (), &kits), fromFile);

    // A library kit is found by name, and its URI names it.
    const auto named = SampleSource::fromURL (juce::URL ("kit://SourceTestKit/Samples/Kick%201.wav"), &kits);
    // The escaped space is decoded for the entry name and encoded again when the URL is rebuilt,
    // so the text comes back exactly.
    EXPECT_EQ (named.getKit (), kits.findKit ("SourceTestKit"));
    EXPECT_EQ (named.getEntry (), "Samples/Kick 1.wav");
    EXPECT_EQ (named.toURL ().toString (false), "kit://SourceTestKit/Samples/Kick%201.wav");
    EXPECT_EQ (readAll (named), "data of Samples/Kick 1.wav");

    // A kit outside the library is named by its path, registered and served.
    const auto external =
        juce::URL (outside.kitFile.getChildFile ("Samples/Hat.wav")).toString (false).replace ("file://", "kit://");
    const auto byPath = SampleSource::fromURL (juce::URL (external), &kits);
    ASSERT_FALSE (byPath.isEmpty ());
    EXPECT_EQ (byPath.getEntry (), "Samples/Hat.wav");
    // The kit was not in the scanned folder, so finding it by name shows that resolving the path
    // has added it to the library. That changes the manager, even though the call looks like a
    // lookup.
    EXPECT_EQ (byPath.getKit (), kits.findKit ("Elsewhere"));
    EXPECT_EQ (byPath.toURL ().toString (false), external);
    EXPECT_EQ (readAll (byPath), "data of Samples/Hat.wav");

    // Unknown names are retried as paths; other schemes and a missing library give nothing.
    EXPECT_TRUE (SampleSource::fromURL (juce::URL ("kit://NoSuchKit/Samples/Kick.wav"), &kits).isEmpty ());
    EXPECT_TRUE (SampleSource::fromURL (juce::URL ("https://example.com/Kick.wav"), &kits).isEmpty ());
    // The kit and entry exist, so the missing library is the sole reason for the empty result
    // here.
    EXPECT_TRUE (SampleSource::fromURL (juce::URL ("kit://SourceTestKit/Samples/Snare.wav"), nullptr).isEmpty ());
    EXPECT_TRUE (SampleSource::fromURL (juce::URL (external), nullptr).isEmpty ());
}

TEST (SampleSource, ExternalAndReferenceRules)
{
    test::TemporaryFolder folder;
    // Neither the kit nor the samples in this test exist on disk, as the rules are applied to
    // paths alone.
    auto kit = std::make_shared<Kit> (folder["Kits/Mine.korvel"]);

    // The path starts from the folder that holds the kit, so ../Samples leads from Kits to the
    // Samples folder beside it.
    const auto relative = SampleSource::fromExternal ("../Samples/Snare.wav", kit);
    EXPECT_TRUE (relative.isFile ());
    EXPECT_EQ (relative.getFile (), folder["Samples/Snare.wav"]);

    // An external reference must be a relative path. URLs, absolute paths and empty text are
    // refused even though a kit is given.
    for (auto refused : {"file:///tmp/Snare.wav", "home://Samples/Snare.wav", "/etc/Snare.wav", ""})
        EXPECT_TRUE (SampleSource::fromExternal (refused, kit).isEmpty ()) << refused;
    EXPECT_TRUE (SampleSource::fromExternal ("Snare.wav", nullptr).isEmpty ());

    // Here a plain path means an entry inside the kit, whereas fromExternal takes one as a file on
    // disk. Complete file URLs are accepted too, and a plain path without a kit gives nothing.
    const auto entry = SampleSource::fromReference ("Samples/Kick.wav", kit, nullptr);
    EXPECT_EQ (entry.getKit (), kit);
    EXPECT_EQ (entry.getEntry (), "Samples/Kick.wav");
    EXPECT_TRUE (SampleSource::fromReference (juce::URL (folder["a.wav"]).toString (false), kit, nullptr).isFile ());
    EXPECT_TRUE (SampleSource::fromReference ("Samples/Kick.wav", nullptr, nullptr).isEmpty ());
}

TEST (SampleSource, NamesAndEquality)
{
    auto kitA =
        std::make_shared<Kit> (juce::File ("/k/A.korvel"));
    auto kitB =
        std::make_shared<Kit> (juce::File ("/k/B.korvel"));

    const SampleSource fileSource (juce::File ("/s/Drums/Kick 2.wav"));
    EXPECT_EQ (fileSource.getName (), "Kick 2.wav");
    EXPECT_EQ (fileSource.getDisplayName (), "Kick 2");
    // For an entry, getName keeps the folders, getShortName drops them, and getDisplayName also
    // drops the last extension, so Break.v2.aiff becomes Break.v2.
    const SampleSource entrySource (kitA, "Samples/Loops/Break.v2.aiff");
    EXPECT_EQ (entrySource.getName (), "Samples/Loops/Break.v2.aiff");
    EXPECT_EQ (entrySource.getShortName (), "Break.v2.aiff");
    EXPECT_EQ (entrySource.getDisplayName (), "Break.v2");

    EXPECT_EQ (fileSource, SampleSource (juce::File ("/s/Drums/Kick 2.wav")));
    EXPECT_NE (fileSource, SampleSource (juce::File ("/s/Drums/Kick 3.wav")));
    EXPECT_EQ (entrySource, SampleSource (kitA, "Samples/Loops/Break.v2.aiff"));
    // The entry names are equal, so the kit has to take part in the comparison.
    EXPECT_NE (entrySource, SampleSource (kitB, "Samples/Loops/Break.v2.aiff"));
    // Empty sources are unequal even to each other, so equality can't be used to test for
    // emptiness; use isEmpty.
    EXPECT_NE (SampleSource (), SampleSource ());

    // The only shared pointer to this kit is a temporary that dies at the end of the statement.
    // The source must notice that and become empty, not keep the kit alive. After that it doesn't
    // even equal itself.
    SampleSource orphan (
        std::make_shared<Kit> (juce::File ("/k/C.korvel")),
        "x.wav");
    EXPECT_TRUE (orphan.isEmpty ());
    EXPECT_NE (orphan, orphan);
    EXPECT_TRUE (orphan.toURL ().isEmpty ());
}

TEST (SampleSource, OpeningFailuresAreLoggedAndReturnNull)
{
    test::TemporaryFolder folder;
    KitFixture kitFile (folder["Mine.korvel"], {"Samples/Kick.wav", "kit1.xml"});
    auto kit = std::make_shared<Kit> (kitFile.kitFile);
    auto notZip = std::make_shared<Kit> (folder["Broken.korvel"]);
    folder["Broken.korvel"].replaceWithText ("not a zip");

    struct Case
    {
        SampleSource source;
        // Compared literally, spelling included, so the logged texts and this table have to change
        // together.
        juce::String expectedLog;
    };
    const Case cases[] = {
        {SampleSource (folder["missing.wav"]), "couldn't open stream from file"},
        {SampleSource (), "null kit"},
        {SampleSource (notZip, "Samples/Kick.wav"), "invlaid zip"},
        {SampleSource (kit, "samples/kick.wav"), "\"samples/kick.wav\" not found in zip file. 2 entries total"},
    };
    for (auto& c : cases)
    {
        // A new capture for each case starts with no lines, so the count of one below belongs to
        // this single attempt. Going out of scope puts the earlier logger back.
        test::LogCapture log;
        EXPECT_EQ (c.source.createInputStream (), nullptr) << c.expectedLog;
        ASSERT_EQ (log.lines.size (), 1) << c.expectedLog;
        EXPECT_TRUE (log.lines[0].contains ("SampleSource::createInputStream() const: " + c.expectedLog))
            << log.lines[0];
    }
    // The entry opens when its case matches, so samples/kick.wav above failed because of the
    // spelling of its name and not because of the archive.
    EXPECT_EQ (readAll (SampleSource (kit, "Samples/Kick.wav")), "data of Samples/Kick.wav");
}

TEST (SampleSource, SiblingsComeInNaturalOrder)
{
    KitManager kits;
    test::TemporaryFolder folder;
    for (auto name : {"Kick 10.wav", "kick 3.aif", "Kick 2.wav", ".hidden.wav", "notes.txt", "Kick 1.flac"})
        folder[name].replaceWithText ("x");

    juce::StringArray names;
    // The list includes the source itself, and leaves out the hidden file and the text file.
    // Numbers are compared by value and case is ignored, so kick 3 comes between Kick 2 and Kick
    // 10.
    for (auto& s : SampleSource (folder["Kick 2.wav"]).siblingSamples (kits.getFormatManager ()))
        names.add (s.getName ());
    EXPECT_EQ (names.joinIntoString ("|"), "Kick 1.flac|Kick 2.wav|kick 3.aif|Kick 10.wav");

    KitFixture kitFile (folder["Mine.korvel"],
                        {"Samples/Kick 10.wav", "Samples/B/Kick 2.wav", "Samples/readme.txt", "kit1.xml"});
    auto kit = std::make_shared<Kit> (kitFile.kitFile);
    ASSERT_TRUE (kit->load ());
    names.clear ();
    // Within a kit, siblings are audio entries from the whole archive, not just from the same
    // folder. They are ordered by full entry name, which puts Samples/B before Samples/Kick.
    for (auto& s : SampleSource (kit, "Samples/Kick 10.wav").siblingSamples (kits.getFormatManager ()))
    {
        names.add (s.getName ());
        EXPECT_EQ (s.getKit (), kit);
    }
    EXPECT_EQ (names.joinIntoString ("|"), "Samples/B/Kick 2.wav|Samples/Kick 10.wav");
}

TEST (SampleInputStream, WithoutInnerStreamReadsNothing)
{
    // A wrapper around no stream is a valid object: length and position answer -1, reads give 0
    // bytes, and it counts as exhausted, so a read loop ends at once.
    SampleInputStream stream (nullptr);
    char buffer[4];
    EXPECT_EQ (stream.getTotalLength (), -1);
    EXPECT_EQ (stream.getPosition (), -1);
    EXPECT_EQ (stream.read (buffer, 4), 0);
    EXPECT_FALSE (stream.setPosition (0));
    EXPECT_TRUE (stream.isExhausted ());
}

TEST (SampleStoragePool, NamesEntriesUniquelyAndWritesThemBack)
{
    test::TemporaryFolder folder;
    // Creating the file also makes its parent folder, which the text written next depends on.
    folder["a/Kick.wav"].create ();
    folder["a/Kick.wav"].replaceWithText ("first kick");
    folder["b/Kick.wav"].create ();
    folder["b/Kick.wav"].replaceWithText ("second kick");
    folder["c/Kick"].create ();
    folder["c/Kick"].replaceWithText ("no extension");

    std::vector<int> rebuiltPads;
    // Called when a source can't be read, with the pad number and the file to fill. It returns
    // true for pad 7 alone, so pad 8 shows what a failed rebuild does.
    SampleStoragePool pool (
        [&] (int pad, const juce::File& destination)
        {
            rebuiltPads.push_back (pad);
            return pad == 7 && destination.replaceWithText ("rebuilt from pad");
        });

    EXPECT_EQ (pool.add (SampleSource (folder["a/Kick.wav"]), 0, {}), "Samples/Kick.wav");
    // Another sample with the same file name gets a number, starting at 2. What decides is the
    // content and not the name, which is why the first file gets its old entry back on the next
    // line.
    EXPECT_EQ (pool.add (SampleSource (folder["b/Kick.wav"]), 1, {}), "Samples/Kick_2.wav");
    EXPECT_EQ (pool.add (SampleSource (folder["a/Kick.wav"]), 2, {}), "Samples/Kick.wav"); // same source, same hash
    // The file is missing, so the pad's rebuilt audio is stored under the name of the original
    // sample.
    EXPECT_EQ (pool.add (SampleSource (folder["missing/Kick.wav"]), 7, {}), "Samples/Kick_3.wav");
    EXPECT_EQ (pool.add (SampleSource (folder["missing/Snare.wav"]), 8, {}), ""); // nothing to rebuild from
    EXPECT_EQ (pool.add (SampleSource (folder["c/Kick"]), 3, {}), "Samples/Kick");
    // The given hash takes precedence over the content, so the file already stored as Kick_2 gets
    // another entry.
    EXPECT_EQ (pool.add (SampleSource (folder["b/Kick.wav"]), 4, "0123456789abcdef0123456789abcdef"),
               "Samples/Kick_4.wav");
    // Readable sources must not trigger a rebuild, so the callback has seen only the two pads with
    // missing files.
    EXPECT_EQ (rebuiltPads, (std::vector<int>{7, 8}));

    juce::ZipFile::Builder builder;
    ASSERT_TRUE (pool.write (builder));
    juce::MemoryOutputStream bytes;
    ASSERT_TRUE (builder.writeToStream (bytes, nullptr));

    // The last argument says that the data isn't copied, so the output stream must live as long as
    // the zip reads from it.
    juce::MemoryInputStream in (bytes.getData (), bytes.getDataSize (), false);
    juce::ZipFile zip (in);
    const std::pair<const char*, const char*> expected[] = {
        {"Samples/Kick.wav", "first kick"},         {"Samples/Kick_2.wav", "second kick"},
        {"Samples/Kick_3.wav", "rebuilt from pad"}, {"Samples/Kick", "no extension"},
        {"Samples/Kick_4.wav", "second kick"},
    };
    // Seven calls to add leave five entries: one repeated an earlier sample and one could not be
    // stored. They are written in the order in which they were first added.
    ASSERT_EQ (zip.getNumEntries (), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (zip.getEntry (i)->filename, expected[i].first);
        // The call hands over a new stream that the caller must delete, hence the unique pointer.
        std::unique_ptr<juce::InputStream> entry (zip.createStreamForEntry (i));
        EXPECT_EQ (entry->readEntireStreamAsString (), expected[i].second);
    }
}

TEST (SampleStoragePool, WriteFailsWhenASampleVanishedAndCannotBeRebuilt)
{
    test::TemporaryFolder folder;
    folder["Kick.wav"].replaceWithText ("kick");
    SampleStoragePool pool;
    EXPECT_EQ (pool.add (SampleSource (folder["Kick.wav"]), 0, {}), "Samples/Kick.wav");
    // Adding has already succeeded, but the pool reads the file again when writing. Without a
    // rebuild function, the vanished file has to make the whole write fail.
    folder["Kick.wav"].deleteFile ();
    juce::ZipFile::Builder builder;
    EXPECT_FALSE (pool.write (builder));
}

TEST (RecentlyUsedList, KeepsTenNewestFirstAcrossInstances)
{
    test::TemporaryFolder folder;
    const auto listFile = folder["RecentlyUsedKits"];
    {
        RecentlyUsedList list (listFile);
        // Eleven additions leave 11 down to 2, since the list keeps ten. Adding 5 again moves it
        // to the front, giving 5, 11, 10 and so on, without pushing out another entry.
        for (int i = 1; i <= 11; ++i)
            list.addFile (folder[juce::String (i)]);
        list.addFile (folder["5"]);
        // Additions to an instance stay in memory until it is saved; the static addToFront used
        // below saves by itself.
        EXPECT_TRUE (list.save ());
    }
    RecentlyUsedList reloaded (listFile);
    const auto paths = reloaded.getPaths ();
    ASSERT_EQ (paths.size (), 10);
    EXPECT_EQ (paths[0], folder["5"].getFullPathName ());
    EXPECT_EQ (paths[1], folder["11"].getFullPathName ());
    EXPECT_FALSE (paths.contains (folder["1"].getFullPathName ()));
    EXPECT_FALSE (listFile.loadFileAsString ().contains ("\r"));

    EXPECT_TRUE (RecentlyUsedList::addToFront (listFile, folder["new"]));
    EXPECT_EQ (RecentlyUsedList (listFile).getPaths ()[0], folder["new"].getFullPathName ());
}

TEST (PasteBoard, OneSharedInstanceTellsOfChanges)
{
    SharedSingleton<PasteBoard> first, second;
    // Both handles must lead to one object, so that what is copied through one can be pasted
    // through the other.
    EXPECT_EQ (&first.get (), &second.get ());
    struct Observer : Object
    {
        int changes = 0;
    } observer;
    first->changed.connect (&observer, [&] { ++observer.changes; });
    // The observer was connected through the first handle, and the change is made through the
    // second.
    second->setTree (juce::ValueTree ("copied"));
    EXPECT_EQ (observer.changes, 1);
    EXPECT_TRUE (first->getTree ().hasType ("copied"));
}

TEST (SampleStoragePool, EntryNamesComeFromTheLastPartOfHostileNames)
{
    test::TemporaryFolder folder;
    const auto inner = folder["Src.korvel"];
    // Zip entry names are arbitrary text. The new name keeps just the part after the last slash or
    // backslash, so no stored entry can climb out of Samples. A last part of .. can't serve as a
    // name, and Sample takes its place.
    const juce::StringArray hostile { "Samples/../../Escape.wav", "Samples/..\\..\\Back.wav", "Samples/x/..",
                                      "Samples//abs/Abs.wav" };
    juce::Array<juce::File> files;
    for (int i = 0; i < hostile.size(); ++i)
    {
        files.add (folder[juce::String (i)]);
        files.getLast().replaceWithText (hostile[i]);
    }
    ASSERT_TRUE (test::writeZip (inner, hostile, files));
    auto kit = std::make_shared<Kit> (inner);

    SampleStoragePool pool;
    const char* expected[] = { "Samples/Escape.wav", "Samples/Back.wav", "Samples/Sample", "Samples/Abs.wav" };
    for (int i = 0; i < hostile.size(); ++i)
        EXPECT_EQ (pool.add (SampleSource (kit, hostile[i]), i, {}), expected[i]) << hostile[i];
}

TEST (SampleStoragePool, WithFormatsOnlyReadableAudioIsStored)
{
    test::TemporaryFolder folder;
    // The extension promises audio but the content is text, so a check by file name alone would
    // let it through.
    folder["notes.wav"].replaceWithText ("private notes");
    ASSERT_TRUE (test::writeAudioFile (folder["Kick.wav"], test::makeDecayingSine (1, 500, 44100.0), 44100.0, 16));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // No rebuild function is given, so a refused file can't be replaced by audio from the pad.
    SampleStoragePool pool ({}, &formats);
    EXPECT_EQ (pool.add (SampleSource (folder["notes.wav"]), 0, {}), "");
    EXPECT_EQ (pool.add (SampleSource (folder["Kick.wav"]), 1, {}), "Samples/Kick.wav");
    // With a hash supplied, add returns a name for the unreadable file, so a non-empty result
    // doesn't mean that its content was checked. The check then comes at write time.
    EXPECT_EQ (pool.add (SampleSource (folder["notes.wav"]), 2, "0123456789abcdef0123456789abcdef"), "Samples/notes.wav");
    juce::ZipFile::Builder builder;
    EXPECT_FALSE (pool.write (builder)); // the hash was given, the bytes are still refused
}

TEST (SampleStoragePool, RebuiltSamplesGoToAFolderOnlyTheUserCanRead)
{
    // Declared outside the block, so the path is still known after the pool has been destroyed.
    juce::File written;
    {
        SampleStoragePool pool (
            [&] (int, const juce::File& destination)
            {
                written = destination;
                return destination.replaceWithText ("pcm");
            });
        // A source that cannot be opened is rebuilt from the pad.
        EXPECT_EQ (pool.add (SampleSource (juce::File ("/no/such/Kick.wav")), 3, {}), "Samples/Kick.wav");
        ASSERT_TRUE (written.existsAsFile ());
        const auto folder = written.getParentDirectory ();
        // The file may not lie directly in the shared temporary folder, as the mode checked below
        // has to belong to a folder of the pool's own.
        EXPECT_NE (folder, juce::File::getSpecialLocation (juce::File::tempDirectory));
        struct stat info
        {
        };
        ASSERT_EQ (::stat (folder.getFullPathName ().toRawUTF8 (), &info), 0);
        // Mode 0700 gives the owner full access and nobody else any, so the files inside are
        // protected whatever their own modes are.
        EXPECT_EQ (info.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE (written.getParentDirectory ().exists ()) << "removed with the pool";
}
