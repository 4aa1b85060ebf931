/*
 * Writes small archives into temporary folders and checks what a Kit makes of them: whether it
 * loads, which error and log line it gives, which samples it lists and what its streams deliver.
 * Most tests are tables of cases run through one loop, so a new case is usually one more row. A
 * Kit is made from a file path and reads the archive when asked, which lets a test create the
 * object before the file exists. Tests that load kits first redirect the home and install folders
 * with ScopedKitFolders, because loading an external kit writes to the user's list of recently
 * used kits.
 */
#include "kit/Kit.h"
#include "kit/KitManager.h"
#include "kit/LogCapture.h"
#include "kit/KitFixtures.h"
#include "kit/RecentlyUsedList.h"
#include "kit/StateLoader.h"

#include <gtest/gtest.h>

#include <random>

using namespace korvel;

namespace
{
// The tags balance, as in <n><n></n></n> for a depth of 2, so depth is the one reason to refuse
// the result.
juce::String nested (int depth)
{
    return juce::String::repeatedString ("<n>", depth) + juce::String::repeatedString ("</n>", depth);
}

juce::MemoryBlock hugeManifest()
{
    // Stored deflated, the entry is small on disk but far beyond the manifest limit.
    juce::MemoryOutputStream text;
    text << "<korvel version=\"5\"><kit description=\"";
    // Dividing rounds down and loses less than 1 KiB, while the 16 extra rounds add 16 KiB, so the
    // text passes the limit by more than 15 KiB whatever its value. A limit of 1048576 bytes would
    // give 1040 rounds and 1064960 characters.
    for (int i = 0; i < (int) StateLoader::maximumDocumentBytes / 1024 + 16; ++i)
        text << juce::String::repeatedString ("a", 1024);
    text << "\"/></korvel>";
    return text.getMemoryBlock();
}
juce::MemoryBlock notUtf8()
{
    auto bytes = test::bytesOf ("<korvel version=\"5\"><kit label=\"");
    // The raw bytes are appended to the block because they cannot pass through a juce::String
    // unchanged. The count of 14 is the two bad bytes, the three characters that close the kit
    // element and the nine of the end tag, without the terminating zero; it must follow any edit
    // of the text.
    bytes.append ("\xff\xfe\"/></korvel>", 14);
    return bytes;
}
} // namespace

TEST (Kit, LoadValidatesTheArchiveAndReportsWhy)
{
    test::ScopedKitFolders folders;
    test::TemporaryFolder folder;
    using test::bytesOf;

    struct Case
    {
        const char* what;
        test::ArchiveEntries entries;
        int compression;
        // Zero stands for a successful load and also decides the expected return value and
        // message.
        int code;
        // When empty, the load must log nothing at all, not merely something else.
        juce::String log;
    };
    // The entry name must match exactly, including case, and a state entry alone does not make a
    // kit. The version has to be present and not negative, but 7 passes: loading does not turn
    // down newer kits, which are left to the restore. Unreadable XML, a wrong root type and excess
    // size are logged, while a missing manifest or a bad version is refused silently.
    const std::vector<Case> cases {
        { "current manifest", { { "kit1.xml", bytesOf (test::manifestText (5)) } }, 0, 0, {} },
        { "newer version loads here", { { "kit1.xml", bytesOf (test::manifestText (7)) } }, 0, 0, {} },
        { "legacy manifest", { { "kit", bytesOf ("<Kit version=\"0\"/>") } }, 0, 0, {} },
        { "text between elements", { { "kit1.xml", bytesOf ("<korvel version=\"5\">x<kit/>y</korvel>") } }, 0, 0, {} },
        { "not UTF-8", { { "kit1.xml", notUtf8() } }, 0, 2, "Not a valid XML file" },
        { "only a state entry", { { "state", bytesOf (test::manifestText (5)) } }, 0, 2, {} },
        { "name differs in case", { { "Kit1.xml", bytesOf (test::manifestText (5)) } }, 0, 2, {} },
        { "manifest without version", { { "kit1.xml", bytesOf ("<korvel><kit/></korvel>") } }, 0, 2, {} },
        { "negative version", { { "kit1.xml", bytesOf (test::manifestText (-2)) } }, 0, 2, {} },
        { "manifest not XML", { { "kit1.xml", bytesOf ("{ \"kit\": 1 }") } }, 0, 2, "Not a valid XML file" },
        { "empty manifest", { { "kit1.xml", {} } }, 0, 2, "Not a valid XML file" },
        { "unclosed element", { { "kit1.xml", bytesOf ("<korvel version=\"5\"><kit>") } }, 0, 2,
          "Not a valid XML file" },
        { "legacy root of another type", { { "kit", bytesOf ("<korvel version=\"5\"/>") } }, 0, 2,
          "Wrong type: korvel" },
        { "deeply nested", { { "kit1.xml", bytesOf ("<korvel version=\"5\">" + nested (100000) + "</korvel>") } },
          0, 2, "Not a valid XML file" },
        { "very large", { { "kit1.xml", hugeManifest() } }, 9, 2, "Manifest larger than" },
    };

    for (auto& c : cases)
    {
        const auto file = folder[juce::String (c.what) + ".korvel"];
        ASSERT_TRUE (test::writeArchive (file, c.entries, c.compression)) << c.what;
        auto kit = std::make_shared<Kit> (file);

        // Started after the archive is written and the Kit is made, so the captured lines come
        // from the load alone.
        test::LogCapture log;
        LoadError error;
        // A stale error goes in to prove that load overwrites it, leaving code 0 and an empty
        // message on success.
        error.set (LoadError::cannotOpen, "left over");
        EXPECT_EQ (kit->load (&error), c.code == 0) << c.what;
        EXPECT_EQ (error.code, c.code) << c.what;
        // The caller gets the same general message for each refusal in the table; the specific
        // reason goes to the log.
        EXPECT_EQ (error.message, c.code == 0 ? juce::String() : juce::String (LoadError::defaultMessage)) << c.what;
        // The expected line begins with the full signature of Kit::load, so renaming the method or
        // changing its parameters breaks these checks. The rest is matched as a part of the line,
        // which lets "Manifest larger than" leave the limit open.
        if (c.log.isNotEmpty())
            EXPECT_TRUE (log.contains ("bool korvel::Kit::load(korvel::LoadError*): " + c.log))
                << c.what << ": " << log.lines.joinIntoString ("\n");
        else
            EXPECT_TRUE (log.lines.isEmpty()) << c.what << ": " << log.lines.joinIntoString ("\n");
    }
}

TEST (Kit, FilesThatAreNotKitsFailWithoutHarm)
{
    test::ScopedKitFolders folders;
    test::TemporaryFolder folder;
    ASSERT_TRUE (test::writeArchive (folder["Good.korvel"], { { "kit1.xml", test::bytesOf (test::manifestText (5)) },
                                                              { "Samples/Kick.wav", test::bytesOf ("kick") } }));
    juce::MemoryBlock good;
    folder["Good.korvel"].loadFileAsData (good);
    // The record that ends a zip archive is 22 bytes long when it has no comment. Cutting 30 bytes
    // removes it and the last 8 bytes of the central directory, so the archive has no index to
    // read.
    folder["Truncated.korvel"].replaceWithData (good.getData(), good.getSize() - 30);
    folder["Text.korvel"].replaceWithText ("just some text, not a zip archive");
    folder["Empty.korvel"].create();
    folder["Folder.korvel"].createDirectory();

    struct Case
    {
        juce::File file;
        int code;
    };
    // The split is whether the file could be opened at all. An empty file opens and is then found
    // not to be a kit, whereas a folder or an empty path fails at the first step.
    const Case cases[] = {
        { folder["Truncated.korvel"], LoadError::notAKit },
        { folder["Text.korvel"], LoadError::notAKit },
        { folder["Empty.korvel"], LoadError::notAKit },
        { folder["Missing.korvel"], LoadError::cannotOpen },
        { folder["Folder.korvel"], LoadError::cannotOpen },
        { juce::File(), LoadError::cannotOpen },
    };
    for (auto& c : cases)
    {
        auto kit = std::make_shared<Kit> (c.file);
        LoadError error;
        EXPECT_FALSE (kit->load (&error)) << c.file.getFullPathName();
        EXPECT_EQ (error.code, c.code) << c.file.getFullPathName();
        EXPECT_EQ (error.message, c.code == LoadError::cannotOpen ? "Couldn't open specified file."
                                                                 : LoadError::defaultMessage);
        // The truncated archive still contains the bytes of Kick.wav, yet a refused kit lists no
        // samples.
        EXPECT_TRUE (kit->sampleNames().isEmpty());

        // The outcome of a validated file is kept; a file that never opened is tried again.
        LoadError again;
        EXPECT_FALSE (kit->load (&again));
        EXPECT_EQ (again.code, c.code);
        // isLoaded says that validation has been carried out, not that it succeeded: it is true
        // here for files whose load returned false.
        EXPECT_EQ (kit->isLoaded(), c.code == LoadError::notAKit);
    }
}

TEST (Kit, IndexesReadableSamplesByTheirNamesInsideTheSamplesFolder)
{
    test::ScopedKitFolders folders;
    test::TemporaryFolder folder;
    const auto file = folder["Index/Mine.korvel"];
    // Two of the eleven entries qualify. The others lack an audio extension, lie outside the
    // Samples folder, or have names with "..", ".", a backslash or a doubled slash that would
    // change when cleaned up as a path. "Back.WAV" is left out for its backslashes, so it says
    // nothing about upper-case extensions.
    ASSERT_TRUE (test::writeArchive (file, {
                                               {"Samples/Kick.wav", test::bytesOf ("kick")},
                                               {"Samples/Loops/Break.aiff", test::bytesOf ("break")},
                                               {"Samples/readme.txt", test::bytesOf ("text")},
                                               {"Samples/NoExtension", test::bytesOf ("x")},
                                               {"Samples/../../Escape.wav", test::bytesOf ("escape")},
                                               {"Samples/..\\..\\Back.WAV", test::bytesOf ("back")},
                                               {"/abs/Samples/Abs.wav", test::bytesOf ("abs")},
                                               {"Samples/./Dot.wav", test::bytesOf ("dot")},
                                               {"Samples//Double.wav", test::bytesOf ("double")},
                                               {"Other/Snare.wav", test::bytesOf ("snare")},
                                               {"kit1.xml", test::bytesOf (test::manifestText (5))},
                                           }));
    auto kit = std::make_shared<Kit> (file);
    ASSERT_TRUE (kit->load (nullptr));

    // Names that a saved reference would turn into another entry are not indexed.
    EXPECT_EQ (kit->sampleNames().joinIntoString ("|"), "Kick.wav|Loops/Break.aiff");
    // Loops/Break.aiff is the entry that makes this true; the flat kit below has none like it.
    EXPECT_TRUE (kit->hasSamplesInSubfolders());

    // Entries are served from the archive by their exact names; nothing lands on disk.
    juce::StringArray contents;
    // These are the full entry names with the Samples folder in front, as SampleSource needs them,
    // unlike the shortened ones from sampleNames.
    for (auto& path : kit->sampleEntryPaths())
        contents.add (SampleSource (kit, path).createInputStream()->readEntireStreamAsString());
    EXPECT_EQ (contents.joinIntoString ("|"), "kick|break");
    // The two are the Index folder and Mine.korvel. The count has to be taken before Flat.korvel
    // is written to the same folder.
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFilesAndDirectories, true).size(), 2);

    auto flat = std::make_shared<Kit> (folder["Flat.korvel"]);
    ASSERT_TRUE (test::writeArchive (folder["Flat.korvel"], { { "Samples/Kick.wav", test::bytesOf ("kick") },
                                                              { "kit1.xml", test::bytesOf (test::manifestText (5)) } }));
    ASSERT_TRUE (flat->load (nullptr));
    EXPECT_FALSE (flat->hasSamplesInSubfolders());
}

TEST (Kit, LocationKindsAndRecentlyUsedKits)
{
    test::ScopedKitFolders folders;
    const auto entries = test::ArchiveEntries { { "kit1.xml", test::bytesOf (test::manifestText (5)) } };
    // The factory and user folders are looked up after `folders` has redirected the environment.
    // In the opposite order the test would write its kits into the real ones. This first kit sits
    // in a subfolder, which must still count as factory.
    const auto factoryKit = KitManager::factoryKitFolders()[0].getChildFile ("Sub/F.korvel");
    const auto secondFactoryKit = KitManager::factoryKitFolders()[1].getChildFile ("F2.korvel");
    const auto userKit = KitManager::userKitFolder().getChildFile ("U.korvel");
    // Shares the temporary root with the home and install folders but lies beside them, so it
    // belongs to neither.
    const auto externalKit = folders["elsewhere/E.korvel"];

    const std::pair<juce::File, int> cases[] = {
        { factoryKit, Kit::factory },
        { secondFactoryKit, Kit::factory },
        { userKit, Kit::user },
        { externalKit, Kit::external },
    };
    for (auto& [file, kind] : cases)
    {
        ASSERT_TRUE (test::writeArchive (file, entries));
        auto kit = std::make_shared<Kit> (file);
        // Asked before load, so the kind has to follow from the path alone.
        EXPECT_EQ (kit->locationKind(), kind) << file.getFullPathName();
        EXPECT_EQ (kit->isFactoryKit(), kind == Kit::factory);
        EXPECT_EQ (kit->isUserKit(), kind == Kit::user);
        // Loading is what records a kit as recently used. All four are loaded, so the check after
        // the loop also shows that the factory and user kits were passed over.
        ASSERT_TRUE (kit->load (nullptr));
    }

    // Only the external kit is remembered as recently used.
    EXPECT_EQ (RecentlyUsedList (KitManager::recentlyUsedKitsFile()).getPaths(),
               juce::StringArray (externalKit.getFullPathName()));
}

TEST (Kit, StateStreamPrefersTheStateEntryAndFileMD5CoversTheWholeFile)
{
    test::TemporaryFolder folder;
    // The contents are not valid manifests, which shows that the stream is chosen by entry name
    // and handed out without being parsed.
    ASSERT_TRUE (test::writeArchive (folder["Both.korvel"], { { "kit1.xml", test::bytesOf ("manifest") },
                                                              { "state", test::bytesOf ("state") } }));
    ASSERT_TRUE (test::writeArchive (folder["Manifest.korvel"], { { "kit1.xml", test::bytesOf ("manifest") } }));
    ASSERT_TRUE (test::writeArchive (folder["Neither.korvel"], { { "kit", test::bytesOf ("<Kit/>") } }));

    const std::pair<const char*, const char*> cases[] = {
        { "Both.korvel", "state" },
        { "Manifest.korvel", "manifest" },
        { "Neither.korvel", nullptr },
        { "Missing.korvel", nullptr },
    };
    for (auto& [name, expected] : cases)
    {
        // The Kit is a temporary that is gone by the end of this statement, so the stream must
        // stay readable without it.
        auto stream = std::make_shared<Kit> (folder[name])->createStateStream();
        if (expected == nullptr)
            EXPECT_EQ (stream, nullptr) << name;
        else
            EXPECT_EQ (stream != nullptr ? stream->readEntireStreamAsString() : "<null>", expected) << name;
    }

    juce::MemoryBlock bytes;
    folder["Both.korvel"].loadFileAsData (bytes);
    EXPECT_EQ (std::make_shared<Kit> (folder["Both.korvel"])->fileMD5().toHexString(),
               juce::MD5 (bytes).toHexString());
    const juce::MD5 unreadable = std::make_shared<Kit> (folder["Missing.korvel"])->fileMD5();
    // An unreadable file gives a digest of 16 zero bytes, 32 hex digits, and that differs from the
    // digest of an empty file.
    EXPECT_EQ (unreadable.toHexString(), juce::String::repeatedString ("0", 32));
}

TEST (Kit, LoadSurvivesArbitraryAndDamagedBytes)
{
    test::ScopedKitFolders folders;
    test::TemporaryFolder folder;
    const auto good = folder["Good.korvel"];
    ASSERT_TRUE (test::writeArchive (good, { { "Samples/Kick.wav", test::bytesOf ("kick") },
                                             { "kit1.xml", test::bytesOf (test::manifestText (5, "<sounds/>")) } },
                                     9));
    juce::MemoryBlock original;
    good.loadFileAsData (original);

    // Damage stays before the central directory: the framework's own reading of entry
    // names asserts on names that are not UTF-8, which is not this code's to handle.
    const auto* end = static_cast<const juce::uint8*> (original.getData()) + original.getSize() - 22;
    // The end record is the last 22 bytes, as the writer adds no archive comment, and the four
    // bytes at its offset 16 hold the start of the central directory in little-endian order. The
    // positions to damage are taken modulo this value, so it must not be zero.
    const auto directoryStart = (int) juce::ByteOrder::littleEndianInt (end + 16);
    ASSERT_GT (directoryStart, 0);

    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random (1234);
    for (int round = 0; round < 300; ++round)
    {
        juce::MemoryBlock bytes (original);
        // Rounds 0, 3, 6 and so on, 100 of the 300, replace the archive with 0 to 2047 random
        // bytes. The other 200 keep it and overwrite one to eight bytes, which reaches deeper
        // because the index stays intact.
        if (round % 3 == 0)
        {
            bytes.setSize ((size_t) (random() % 2048), true);
            for (size_t i = 0; i < bytes.getSize(); ++i)
                bytes[i] = (char) random();
        }
        else
        {
            for (int flips = 1 + (int) (random() % 8); flips > 0; --flips)
                bytes[(int) (random() % (unsigned) directoryStart)] = (char) random();
        }
        const auto file = folder["Damaged.korvel"];
        file.replaceWithData (bytes.getData(), bytes.getSize());
        // Each round needs a new Kit, since one that has validated its file keeps the outcome and
        // would not look at the new bytes.
        auto kit = std::make_shared<Kit> (file);
        LoadError error;
        const auto loaded = kit->load (&error);
        // Damage may miss anything that matters, so either outcome is accepted as long as the
        // result and the error code agree.
        EXPECT_EQ (loaded, error.code == LoadError::none);
        // Asked even after a failed load, which must be allowed. A listed sample may still fail to
        // open, hence the null check, and reading to the end runs the decompression over the
        // damaged data.
        for (auto& path : kit->sampleEntryPaths())
            if (auto stream = SampleSource (kit, path).createInputStream())
                stream->readEntireStreamAsString();
    }
}

TEST (Kit, CreatorComesFromTheRestoredManifest)
{
    test::TemporaryFolder folder;
    // The root element written by manifestText has a creator attribute of its own, yet the second
    // case expects an empty string: the value comes from the meta node inside the kit. Version 9
    // gives nothing although its meta node is well formed, because a document that new is not
    // restored.
    const std::pair<test::ArchiveEntries, const char*> cases[] = {
        { { { "kit1.xml", test::bytesOf (test::manifestText (5, "<meta creator=\"Someone\"/>")) } }, "Someone" },
        { { { "kit1.xml", test::bytesOf (test::manifestText (5)) } }, "" },
        { { { "kit1.xml", test::bytesOf (test::manifestText (9, "<meta creator=\"Future\"/>")) } }, "" },
        { { { "Samples/Kick.wav", test::bytesOf ("kick") } }, "" },
    };
    int n = 0;
    for (auto& [entries, creator] : cases)
    {
        const auto file = folder[juce::String (n++) + ".korvel"];
        ASSERT_TRUE (test::writeArchive (file, entries));
        // There is no call to load before this, so getCreator has to read the manifest by itself
        // and return an empty string when there is none.
        EXPECT_EQ (std::make_shared<Kit> (file)->getCreator(), creator) << n;
    }
}
