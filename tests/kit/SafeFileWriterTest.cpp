/*
 * Checks that a failed write leaves the user's old file intact and that a successful one respects
 * links and permissions. The table of writers sends different features through one scenario: place
 * old content, write under a small file size limit and expect failure, then write again without
 * it. For each writer the order is target, its folder, prepare, write, so the inputs are complete
 * before the limit applies. The second test calls SafeFileWriter directly.
 */
#include "kit/SafeFileWriter.h"
#include "kit/CustomMappingPresetManager.h"
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/KitFixtures.h"
#include "kit/KitManager.h"
#include "kit/MappingPresets.h"
#include "kit/RecentlyUsedList.h"
#include "support/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace korvel;

namespace
{
juce::MemoryBlock bytesOfFile (const juce::File& file)
{
    // A file that cannot be read gives an empty block, which differs from the old content and so
    // fails the comparison.
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

int modeOf (const juce::File& file)
{
    // Starts out zeroed, so if stat fails the mode reads as 0, which none of the expected modes
    // equals.
    struct stat info
    {
    };
    ::stat (file.getFullPathName().toRawUTF8(), &info);
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type that
    // st_mode also carries.
    return (int) (info.st_mode & 07777);
}

/** Every program writer of user files: `prepare` makes its inputs, `write` writes its new
    content to `target`. */
struct Writer
{
    const char* name;
    std::function<juce::File (test::ScopedKitFolders&)> target;
    std::function<void (test::ScopedKitFolders&)> prepare;
    std::function<bool (test::ScopedKitFolders&, const juce::File& target)> write;
};

const Writer writers[] = {
    {"kit save", [] (test::ScopedKitFolders& f) { return f["kits/Mine.korvel"]; },
     [] (test::ScopedKitFolders& f)
     {
         f["samples"].createDirectory();
         test::writeAudioFile (f["samples/Kick.wav"], test::makeDecayingSine (1, 4000, 44100.0), 44100.0, 16);
     },
     [] (test::ScopedKitFolders& f, const juce::File& target)
     {
         const auto sample = f["samples/Kick.wav"];
         juce::ValueTree state (Keys::state);
         juce::ValueTree sounds (Keys::sounds);
         sounds.appendChild (
             juce::ValueTree (Keys::sound, {{Keys::slot, 0}, {Keys::location, juce::URL (sample).toString (false)}}),
             nullptr);
         state.appendChild (sounds, nullptr);
         return Kit::saveKit (std::make_shared<Kit> (target), state, juce::ValueTree (Keys::sounds), {}, nullptr, {});
     }},
    {"recently used list", [] (test::ScopedKitFolders& f) { return f["lists/RecentlyUsedKits"]; },
     [] (test::ScopedKitFolders&) {},
     [] (test::ScopedKitFolders&, const juce::File& target) {
         // The path is 406 characters long, so this single entry already exceeds the 200 bytes
         // allowed during the failing write.
         return RecentlyUsedList::addToFront (target, juce::File ("/kits/" + juce::String::repeatedString ("k", 400)));
     }},
    {"mapping preset", [] (test::ScopedKitFolders& f) { return f["presets/Groove.korvelMapping"]; },
     [] (test::ScopedKitFolders&) {},
     [] (test::ScopedKitFolders&, const juce::File& target)
     {
         // The manager builds the file name from "Groove" itself, so folder and name together have
         // to lead to the same path as this writer's target.
         CustomMappingPresetManager manager ({{target.getParentDirectory()}, target.getParentDirectory()});
         return manager.storePreset (MappingPresets::createChromaticMapping(), "Groove").isNotEmpty();
     }},
    {"copy into the user kits",
     [] (test::ScopedKitFolders&) { return KitManager::userKitFolder().getChildFile ("Copied.korvel"); },
     [] (test::ScopedKitFolders& f)
     {
         test::writeArchive (f["elsewhere/Source.korvel"], {{"kit1.xml", test::bytesOf (test::manifestText (5))},
                                                            {"Samples/Pad.wav", juce::MemoryBlock (3000, true)}});
     },
     [] (test::ScopedKitFolders& f, const juce::File&)
     {
         // The target parameter goes unused: the copy finds its place from the name "Copied",
         // which must agree with the path given above.
         KitManager library;
         return library.copyKitToUserKits (f["elsewhere/Source.korvel"], "Copied") != nullptr;
     }},
};

TEST (SafeFileWriter, AFailedWriteKeepsTheOldFileAndReportsFailure)
{
    for (const auto& writer : writers)
    {
        test::ScopedKitFolders folders;
        const auto target = writer.target (folders);
        target.getParentDirectory().createDirectory();
        writer.prepare (folders);
        const auto old = test::bytesOf ("old contents the user relies on");
        ASSERT_TRUE (target.replaceWithData (old.getData(), old.getSize()));

        bool written = true;
        {
            // The limit ends with this scope, before the checks read files and the second write
            // runs.
            const test::ScopedFileSizeLimit limit (200);
            written = writer.write (folders, target);
        }
        EXPECT_FALSE (written) << writer.name << ": a full disk is a failure";
        EXPECT_EQ (bytesOfFile (target), old) << writer.name << ": the old file is byte-identical";
        // Looks for names that begin with a dot in the target's own folder.
        EXPECT_EQ (target.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").size(), 0)
            << writer.name << ": no temporary file is left behind";

        // The same writer runs again in the same folders, which also shows that the failed attempt
        // left nothing behind that blocks the next.
        EXPECT_TRUE (writer.write (folders, target)) << writer.name;
        EXPECT_NE (bytesOfFile (target), old) << writer.name << ": without the limit the write goes through";
    }
}

TEST (SafeFileWriter, KeepsLinksAndModesAndCountsNameLimitsInBytes)
{
    test::TemporaryFolder folder;
    const auto real = folder["real.txt"];
    const auto link = folder["link.txt"];
    const auto dangling = folder["dangling.txt"];

    struct Case
    {
        const char* name;
        std::function<juce::File()> prepare; // returns the path handed to the writer
        // Where the content must arrive. For a link this is the file it points to, not the path
        // handed to the writer.
        juce::File expectedFile;
        // A negative mode skips the check, for a file that does not exist beforehand and so has no
        // mode to keep.
        int expectedMode;
        bool expectedLink;
    };
    const Case cases[] = {
        {"private file keeps its mode",
         [&]
         {
             real.replaceWithText ("x");
             // Comes after the text is written, so the mode under test is in place whatever that
             // write did to it.
             chmod (real.getFullPathName().toRawUTF8(), 0600);
             return real;
         },
         real, 0600, false},
        {"group-readable file keeps its mode",
         [&]
         {
             real.replaceWithText ("x");
             chmod (real.getFullPathName().toRawUTF8(), 0640);
             return real;
         },
         real, 0640, false},
        {"a symbolic link stays a link and its target is written",
         [&]
         {
             real.replaceWithText ("x");
             chmod (real.getFullPathName().toRawUTF8(), 0600);
             link.deleteFile();
             // Called on the file the link shall point to; the argument is the path of the link
             // itself.
             real.createSymbolicLink (link, true);
             return link;
         },
         real, 0600, true},
        {"a link to a missing file creates that file",
         [&]
         {
             dangling.deleteFile();
             // The link's target is removed too, so the link points at nothing when the writer
             // gets it.
             folder["made-by-link.txt"].deleteFile();
             folder["made-by-link.txt"].createSymbolicLink (dangling, true);
             return dangling;
         },
         folder["made-by-link.txt"], -1, true},
    };

    for (const auto& c : cases)
    {
        const auto path = c.prepare();
        ASSERT_TRUE (SafeFileWriter::replaceWithText (path, "new contents").wasOk()) << c.name;
        EXPECT_EQ (c.expectedFile.loadFileAsString(), "new contents") << c.name;
        // A writer that replaced the path itself would turn the link into an ordinary file, which
        // this catches.
        EXPECT_EQ (path.isSymbolicLink(), c.expectedLink) << c.name;
        if (c.expectedMode >= 0)
        {
            EXPECT_EQ (modeOf (c.expectedFile), c.expectedMode) << c.name;
        }
    }

    // 90 CJK characters are 270 bytes: too long for a file name although under 255 characters.
    const auto longName = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe9\xbc\x93"), 90);
    EXPECT_TRUE (SafeFileWriter::replaceWithText (folder[longName], "x").failed());
    // Each character takes three bytes, and 229 / 3 leaves room for 76 whole ones: 76 * 3 = 228.
    // The cut falls between characters, never inside one.
    EXPECT_EQ (SafeFileWriter::limitToBytes (longName, 229).getNumBytesAsUTF8(), (size_t) 228);
}

} // namespace
