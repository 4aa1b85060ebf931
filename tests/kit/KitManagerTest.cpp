/*
 * Checks the kit library against real archives written into temporary folders: which kit a name
 * resolves to, how samples are addressed, and what copying a kit does. A ScopedKitFolders has to
 * exist before the folder paths are asked for, and kits are normally written before the KitManager
 * is constructed, because construction scans the folders; kits written later show up after
 * rescanUserKits. The copy tests compare the resulting archive with its source, byte by byte or
 * through the manifest. The installFolderFor tests need no library: they build directory trees and
 * steer the search through environment variables, which ScopedEnvironment puts back afterwards.
 */
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/KitFixtures.h"
#include "kit/KitManager.h"
#include "kit/RecentlyUsedList.h"

#include <gtest/gtest.h>

#include <optional>

using namespace korvel;

namespace
{
// Packs the samples first and a kit1.xml manifest around body last. A failed ASSERT_TRUE returns
// from this helper only, so the calling test is marked as failed but still runs on without the
// kit.
void writeKit (const juce::File& file, const juce::String& body = {}, test::ArchiveEntries samples = {})
{
    samples.push_back ({ "kit1.xml", test::bytesOf (test::manifestText (5, body)) });
    ASSERT_TRUE (test::writeArchive (file, samples));
}

// Leaves the block empty if the file cannot be read, so a missing file compares unequal to one
// with content.
juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

// Keeps the order of the kits, which lets callers assert the sort order of a listing as well as
// its members.
juce::StringArray filesOf (const std::vector<KitManager::KitPointer>& kits)
{
    juce::StringArray files;
    for (auto& kit : kits)
        files.add (kit->getFile().getFullPathName());
    return files;
}
} // namespace

// Five kits share three folders, and "Mine" exists in each of them. The first factory folder must
// win over the second, and both over the user folder.
TEST (KitManager, FactoryKitsShadowLaterKitsOfTheSameName)
{
    test::ScopedKitFolders folders;
    const auto factory = KitManager::factoryKitFolders();
    const auto firstFactoryMine = factory[0].getChildFile ("Mine.korvel");
    const auto firstFactoryDefault = factory[0].getChildFile ("Drums/Vodoz 808.korvel");
    writeKit (firstFactoryMine);
    writeKit (firstFactoryDefault);
    writeKit (factory[1].getChildFile ("Mine.korvel"));
    writeKit (factory[1].getChildFile ("Second.korvel"));
    const auto userMine = KitManager::userKitFolder().getChildFile ("Mine.korvel");
    const auto userOwn = KitManager::userKitFolder().getChildFile ("Own.korvel");
    writeKit (userMine);
    writeKit (userOwn);
    // A file without the kit extension must not turn up in the listings below.
    factory[0].getChildFile ("notes.txt").replaceWithText ("not a kit");

    KitManager library;
    EXPECT_EQ (library.findKit ("Mine")->getFile(), firstFactoryMine);
    EXPECT_EQ (library.defaultKit()->getFile(), firstFactoryDefault);
    // The order is Mine, Second, Vodoz 808. It is not folder order, since the last one lies in the
    // first factory folder and Second in the second. The second folder's Mine is left out
    // altogether.
    EXPECT_EQ (filesOf (library.kitsOfKind (Kit::factory)),
               juce::StringArray (firstFactoryMine.getFullPathName(),
                                  factory[1].getChildFile ("Second.korvel").getFullPathName(),
                                  firstFactoryDefault.getFullPathName()));
    // The user's own Mine is shadowed, so it is absent here although its file exists.
    EXPECT_EQ (filesOf (library.kitsOfKind (Kit::user)), juce::StringArray (userOwn.getFullPathName()));

    // The user-folder scan lists the shadowed name, with the factory kit behind it.
    const auto rescanned = filesOf (library.rescanUserKits());
    // Two user files give two entries, but the entry for Mine is the factory kit the name resolves
    // to. Only membership is checked, not order.
    EXPECT_EQ (rescanned.size(), 2);
    EXPECT_TRUE (rescanned.contains (firstFactoryMine.getFullPathName()));
    EXPECT_TRUE (rescanned.contains (userOwn.getFullPathName()));

    // A new user kit appears on a rescan; an explicit registration replaces the name.
    const auto added = KitManager::userKitFolder().getChildFile ("Sub/Added.korvel");
    writeKit (added);
    // Lookup by name does not go to the disk: the kit was written after construction and stays
    // unknown until the rescan.
    EXPECT_EQ (library.findKit ("Added"), nullptr);
    library.rescanUserKits();
    EXPECT_EQ (library.findKit ("Added")->getFile(), added);
    // Scanning never let the user's Mine replace the factory one; registerKit does, because it
    // overrides the name whatever kind of kit held it before.
    library.registerKit (std::make_shared<Kit> (userMine));
    EXPECT_EQ (library.findKit ("Mine")->getFile(), userMine);
}

// Covers a first start: no kit exists anywhere, so lookups give null or empty lists, and
// constructing the library creates the user folder as a side effect. The check before construction
// shows that asking for the path alone does not create it.
TEST (KitManager, WithoutFoldersTheLibraryIsEmptyAndTheUserFolderIsMade)
{
    test::ScopedKitFolders folders;
    EXPECT_FALSE (KitManager::userKitFolder().exists());
    KitManager library;
    EXPECT_TRUE (KitManager::userKitFolder().isDirectory());
    EXPECT_EQ (library.defaultKit(), nullptr);
    EXPECT_TRUE (library.kitsOfKind (Kit::factory).empty());
    EXPECT_EQ (KitManager::recentlyUsedKitsFile(), folders["home/.config/Korvel/RecentlyUsedKits"]);
    EXPECT_EQ (KitManager::factoryKitFolders()[0], folders["install/Factory Kits"]);
}

// Two kits called Mine hold different bytes under the same sample path, so the text that is read
// back tells which archive served it.
TEST (KitManager, KitFilesNamedLikeALibraryKitServeTheirOwnSamples)
{
    test::ScopedKitFolders folders;
    writeKit (KitManager::userKitFolder().getChildFile ("Mine.korvel"), {},
              { { "Samples/Kick.wav", test::bytesOf ("library kick") } });
    const auto elsewhere = folders["elsewhere/Mine.korvel"];
    writeKit (elsewhere, {}, { { "Samples/Kick.wav", test::bytesOf ("other kick") } });
    KitManager library;

    const auto url = juce::URL (elsewhere.getChildFile ("Samples/Kick.wav")).toString (false).replace ("file://", "kit://");
    const auto source = SampleSource::fromURL (juce::URL (url), &library);
    ASSERT_NE (source.getKit(), nullptr);
    EXPECT_EQ (source.getKit()->getFile(), elsewhere);
    EXPECT_EQ (source.createInputStream()->readEntireStreamAsString(), "other kick");
    // Resolving a kit by its path must not take the name away from the library's own kit.
    EXPECT_EQ (library.findKit ("Mine")->getFile(), KitManager::userKitFolder().getChildFile ("Mine.korvel"));
}

// When the samples are already in the archive nothing has to be rewritten, so the copy must equal
// the source byte for byte. An empty name keeps the source's file name, and a given name replaces
// a file already in the user folder.
TEST (KitManager, CopiesKitsWhoseSamplesAreInsideUnchanged)
{
    test::ScopedKitFolders folders;
    KitManager library;
    const auto source = folders["elsewhere/Found.korvel"];
    writeKit (source, "<sounds><sound slot=\"0\" internal=\"Samples/Kick.wav\"/></sounds>",
              { { "Samples/Kick.wav", test::bytesOf ("kick") } });
    // Puts the source in the recent list first, so that its absence at the end shows that copying
    // took it out.
    RecentlyUsedList::addToFront (KitManager::recentlyUsedKitsFile(), source);
    const auto existing = KitManager::userKitFolder().getChildFile ("Renamed.korvel");
    existing.replaceWithText ("an older kit of that name");

    const std::pair<juce::String, juce::File> cases[] = {
        { {}, KitManager::userKitFolder().getChildFile ("Found.korvel") },
        { "Renamed", existing },
    };
    for (auto& [name, destination] : cases)
    {
        const auto copy = library.copyKitToUserKits (source, name);
        ASSERT_NE (copy, nullptr) << name;
        EXPECT_EQ (copy->getFile(), destination);
        EXPECT_FALSE (copy->isLoaded());
        // Copying only produces the file and a Kit object that is not loaded yet. The library does
        // not know the copy by name until it is registered or scanned.
        EXPECT_EQ (library.findKit (destination.getFileNameWithoutExtension()), nullptr);
        EXPECT_EQ (fileBytes (destination), fileBytes (source));
    }
    EXPECT_FALSE (RecentlyUsedList (KitManager::recentlyUsedKitsFile()).getPaths().contains (source.getFullPathName()));
}

// A relative reference would point to the wrong place once the kit lies in the user folder, so the
// copy has to take the sample into the archive and rewrite the manifest to match.
TEST (KitManager, CopyStoresSamplesTheKitNamedBesideItself)
{
    test::ScopedKitFolders folders;
    KitManager library;
    auto snare = test::makeDecayingSine (1, 1000, 44100.0);
    const auto snareFile = folders["elsewhere/Samples/Snare.wav"];
    snareFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (test::writeAudioFile (snareFile, snare, 44100.0, 24));
    const auto source = folders["elsewhere/Kits/Relative.korvel"];
    // The external path counts from the kit's own folder: from elsewhere/Kits,
    // ../Samples/Snare.wav leads to elsewhere/Samples/Snare.wav, the file written above.
    writeKit (source, "<sounds><sound slot=\"2\" name=\"Snare\" external=\"../Samples/Snare.wav\">"
                      "<parameters><volume db=\"-3.5\"/></parameters></sound></sounds>");

    const auto copy = library.copyKitToUserKits (source, "Stored");
    ASSERT_NE (copy, nullptr);
    ASSERT_TRUE (copy->load (nullptr));
    EXPECT_EQ (copy->sampleNames(), juce::StringArray ("Snare.wav"));

    juce::ZipFile zip (copy->getFile());
    std::unique_ptr<juce::InputStream> stored (zip.createStreamForEntry (zip.getIndexOfFileName ("Samples/Snare.wav")));
    ASSERT_NE (stored, nullptr);
    juce::MemoryBlock storedBytes;
    stored->readIntoMemoryBlock (storedBytes);
    // The audio file is stored as it is, not decoded and encoded again.
    EXPECT_EQ (storedBytes, fileBytes (snareFile));

    std::unique_ptr<juce::InputStream> manifestStream (zip.createStreamForEntry (zip.getIndexOfFileName ("kit1.xml")));
    const auto manifest = juce::ValueTree::fromXml (manifestStream->readEntireStreamAsString());
    const auto sound = manifest.getChildWithName (Keys::kit).getChildWithName (Keys::sounds).getChild (0);
    EXPECT_EQ (sound[Keys::internal].toString(), "Samples/Snare.wav");
    // The internal path replaces the external one, while the rest of the sound, such as its
    // volume, survives the rewrite. The value -3.5 has an exact binary form, so comparing for
    // equality is fine.
    EXPECT_FALSE (sound.hasProperty (Keys::external));
    EXPECT_EQ ((double) sound.getChildWithName (Keys::parameters).getChildWithName (Keys::volume)[Keys::db], -3.5);
}

// Each refusal must return null and leave nothing behind. "Sub/Inner" would stay below the user
// folder, yet it is refused like the names that lead out of it.
TEST (KitManager, CopyRefusesBadSourcesAndNamesThatLeaveTheUserFolder)
{
    test::ScopedKitFolders folders;
    KitManager library;
    const auto good = folders["elsewhere/Good.korvel"];
    writeKit (good);
    folders["elsewhere/Text.korvel"].replaceWithText ("not a zip");
    // A readable archive whose manifest is not XML, as opposed to Text.korvel, which is no archive
    // at all.
    ASSERT_TRUE (test::writeArchive (folders["elsewhere/NotXml.korvel"], { { "kit1.xml", test::bytesOf ("{}") } }));
    ASSERT_TRUE (test::writeArchive (folders["elsewhere/Sample.korvel"],
                                     { { "kit1.xml", test::bytesOf (test::manifestText (5,
                                                         "<sounds><sound slot=\"0\" external=\"../gone.wav\"/></sounds>")) } }));

    const std::pair<juce::File, juce::String> cases[] = {
        { folders["elsewhere/Missing.korvel"], {} },
        { folders["elsewhere/Text.korvel"], {} },
        { folders["elsewhere/NotXml.korvel"], {} },
        { folders["elsewhere/Sample.korvel"], {} }, // its sample cannot be stored
        { good, "../Escaped" },
        { good, "Sub/Inner" },
        { good, "/tmp/Absolute" },
    };
    for (auto& [source, name] : cases)
        EXPECT_EQ (library.copyKitToUserKits (source, name), nullptr) << source.getFileName() << " " << name;

    // The search is recursive and includes folders and hidden files, so neither a stray Sub folder
    // nor a half-written temporary file would pass.
    EXPECT_EQ (KitManager::userKitFolder().findChildFiles (juce::File::findFilesAndDirectories, true).size(), 0);
    EXPECT_FALSE (folders["home/.config/Korvel/Escaped.korvel"].exists());
    EXPECT_TRUE (fileBytes (good).getSize() > 0);
}

namespace
{
    /** Sets or clears environment variables while alive, restoring the previous values. */
    class ScopedEnvironment
    {
    public:
        // An empty value removes the variable, so a variable that is set but empty cannot be
        // produced this way. The old value has to be remembered before it is overwritten.
        void set (const char* name, const juce::String& value)
        {
            remember (name);
            if (value.isEmpty())
                unsetenv (name);
            else
                setenv (name, value.toRawUTF8(), 1);
        }

        // Restores newest first, so a variable set twice ends at its first value: with x before,
        // then set to 1 and 2, the saved values are x and 1, and undoing puts back 1 and finally
        // x.
        ~ScopedEnvironment()
        {
            for (auto it = saved.rbegin(); it != saved.rend(); ++it)
                if (it->second)
                    setenv (it->first.c_str(), it->second->c_str(), 1);
                else
                    unsetenv (it->first.c_str());
        }

    private:
        // Copies the text at once, because the pointer from getenv may no longer be valid after
        // setenv or unsetenv.
        void remember (const char* name)
        {
            const auto* value = getenv (name);
            saved.emplace_back (name, value != nullptr ? std::optional<std::string> (value) : std::nullopt);
        }

        // One entry for each call of set, in call order. A null optional means the variable did
        // not exist, which differs from an empty string.
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    };
}

TEST (KitManagerInstallFolder, NearestAncestorWithShareKorvelHoldsTheFactoryContent)
{
    korvel::test::TemporaryFolder prefix;
    ScopedEnvironment environment;
    // Cleared because a folder named by the variable would win over the search from the binary.
    environment.set ("KORVEL_INSTALL_DIR", {});
    const auto share = prefix["share/korvel"];
    ASSERT_TRUE (share.createDirectory());

    struct Case { const char* binary; };
    // The binaries are never created; only the folders above their paths matter. The search must
    // climb as far as needed: one level from bin, but five from x86_64-linux up to the prefix.
    for (auto c : { Case { "bin/Korvel" }, Case { "Standalone/Korvel" },
                    Case { "lib/vst3/Korvel.vst3/Contents/x86_64-linux/Korvel.so" }, Case { "LV2/Korvel.lv2/libKorvel.so" } })
        EXPECT_EQ (korvel::KitManager::installFolderFor (prefix[c.binary]), share) << c.binary;
}

TEST (KitManagerInstallFolder, SearchOrderOverVariableBinaryAndDataFolders)
{
    // One tree holds every place content can be: the variable's folder, a prefix with the
    // kit beside the binary, a bare prefix without it, a home, a user data folder set by
    // XDG_DATA_HOME, and two system data folders.
    korvel::test::TemporaryFolder root;
    for (auto path : { "variable", "withKit/share/korvel", "home/.local/share/korvel", "userData/korvel",
                       "system1/korvel", "system2/korvel", "emptyHome", "emptySystem" })
        ASSERT_TRUE (root[path].createDirectory()) << path;

    const auto withKit = root["withKit/lib/lv2/Korvel.lv2/libKorvel.so"];
    // Nothing is created below bare, so no share/korvel lies there and the search has to go on to
    // the data folders.
    const auto bare = root["bare/lib/lv2/Korvel.lv2/libKorvel.so"];
    const auto path = [&] (const char* relative) { return root[relative].getFullPathName(); };
    // Joins absolute paths with colons, the format of XDG_DATA_DIRS.
    const auto list = [&] (std::initializer_list<const char*> relatives)
    {
        juce::StringArray paths;
        for (auto r : relatives)
            paths.add (path (r));
        return paths.joinIntoString (":");
    };

    struct Case
    {
        const char* name;
        // An empty string stands for an unset variable, since ScopedEnvironment::set clears the
        // variable for it.
        juce::String variable, home, dataHome, dataDirs;
        juce::File binary;
        juce::File expected;
    };
    // Most cases also offer content at places of lower priority, so a wrong order gives a wrong
    // folder. Listing system2 before system1 shows that the order of the list decides. In the last
    // case the result is a folder that does not exist: the fallback is a path, not a find.
    const Case cases[] = {
        { "variable wins over everything", path ("variable"), path ("home"), path ("userData"),
          list ({ "system1" }), withKit, root["variable"] },
        { "a relative variable is ignored", "variable", path ("emptyHome"), {}, list ({ "emptySystem" }), withKit,
          root["withKit/share/korvel"] },
        { "kit beside the binary wins over data folders", {}, path ("home"), path ("userData"),
          list ({ "system1" }), withKit, root["withKit/share/korvel"] },
        { "XDG_DATA_HOME before the system folders", {}, path ("home"), path ("userData"),
          list ({ "system1" }), bare, root["userData/korvel"] },
        { "XDG_DATA_HOME unset: ~/.local/share", {}, path ("home"), {}, list ({ "system1" }), bare,
          root["home/.local/share/korvel"] },
        { "user folder without korvel: first system folder that has one", {}, path ("emptyHome"), {},
          list ({ "emptySystem", "system2", "system1" }), bare, root["system2/korvel"] },
        { "relative system entries are skipped", {}, path ("emptyHome"), {},
          "system1:" + list ({ "system2" }), bare, root["system2/korvel"] },
        { "found nowhere: share/korvel beside the binary's folder", {}, path ("emptyHome"), {},
          list ({ "emptySystem" }), bare, root["bare/lib/lv2/share/korvel"] },
    };

    for (auto& c : cases)
    {
        // Made anew in each round, so a case starts from the restored environment, not from the
        // previous case's values.
        ScopedEnvironment environment;
        environment.set ("KORVEL_INSTALL_DIR", c.variable);
        environment.set ("HOME", c.home);
        environment.set ("XDG_DATA_HOME", c.dataHome);
        environment.set ("XDG_DATA_DIRS", c.dataDirs);
        EXPECT_EQ (korvel::KitManager::installFolderFor (c.binary), c.expected) << c.name;
    }
}

// Every file here is a valid kit archive, so only its name can keep it out of the listing.
TEST (KitManager, ScansPassOverHiddenAndTemporaryFiles)
{
    struct Case
    {
        const char* fileName;
        bool listed;
    };
    const Case cases[] = {
        {"Mine.korvel", true},
        {".Mine.korvel.korvel-tmp-1a2b3c", false}, // a save that died, as this program names it
        {".Mine_temp1a2b.korvel", false},          // the framework's temporary name
        {".hidden.korvel", false},
        {"Sub/Other.korvel", true},
    };
    test::ScopedKitFolders folders;
    const auto userFolder = KitManager::userKitFolder();
    for (const auto& c : cases)
    {
        userFolder.getChildFile (c.fileName).getParentDirectory().createDirectory();
        writeKit (userFolder.getChildFile (c.fileName));
    }

    KitManager library;
    const auto listed = filesOf (library.rescanUserKits());
    for (const auto& c : cases)
        EXPECT_EQ (listed.contains (userFolder.getChildFile (c.fileName).getFullPathName()), c.listed) << c.fileName;
}

// A sample URL may use the kit's library name only if that name leads back to the same file;
// otherwise it must carry the path, or reopening would fetch another kit's sample.
TEST (KitManager, ReferencesToAKitNamedLikeAnotherNameItsFile)
{
    test::ScopedKitFolders folders;
    const auto factory = KitManager::factoryKitFolders();
    const auto user = KitManager::userKitFolder();
    struct Case
    {
        juce::File kitFile;
        const char* kick;
        // False where the name must belong to another kit. True only means that it may be this
        // one: both Drums kits have it, although the name can resolve to just one of them.
        bool namedByLibrary;
    };
    const Case cases[] = {
        {factory[0].getChildFile ("Mine.korvel"), "factory kick", true},
        {user.getChildFile ("Mine.korvel"), "user kick shadowed by the factory kit", false},
        // Of two user kits of one name the scan finds one; the other is named by its file.
        {user.getChildFile ("A/Drums.korvel"), "one of two user kits", true},
        {user.getChildFile ("B/Drums.korvel"), "the other of two user kits", true},
    };
    for (const auto& c : cases)
        writeKit (c.kitFile, {}, {{"Samples/Kick.wav", test::bytesOf (c.kick)}});
    KitManager library;

    for (const auto& c : cases)
    {
        const auto kit = library.kitForFile (c.kitFile);
        ASSERT_NE (kit, nullptr) << c.kick;
        const auto url = SampleSource (kit, "Samples/Kick.wav").toURL().toString (false);
        // Works out which Drums kit the scan kept instead of assuming one, so the test does not
        // depend on the order in which folders are read.
        const auto named = c.namedByLibrary && library.findKit (kit->getName())->getFile() == c.kitFile;
        EXPECT_EQ (url.startsWith ("kit:///"), ! named) << c.kick << ": " << url;

        // The saved reference brings back the same kit's sample.
        const auto reopened = SampleSource::fromURL (juce::URL (url), &library);
        ASSERT_NE (reopened.getKit(), nullptr) << c.kick;
        EXPECT_EQ (reopened.getKit()->getFile(), c.kitFile) << c.kick;
        EXPECT_EQ (reopened.createInputStream()->readEntireStreamAsString(), c.kick);
    }
}
