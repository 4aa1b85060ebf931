/*
 * Tests how a downloaded update gets installed: the helper program that unpacks it into the user's
 * plug-in folders, and the launcher and private temporary folder in front of it. HelperFixture
 * gives each run a home and temporary folder of its own, writes an archive, starts the real helper
 * as a child process and turns its end into an exit code. Several tests compare snapshots of the
 * home folder from before and after, since a refused or failed install has to leave it as it was.
 * One test calls the install function in this process, to make single moves fail.
 */
#include "helper/UpdateHelper.h"
#include "common/PrivateTempFolder.h"
#include "support/MessageLoop.h"
#include "updates/UpdateInstallerLauncher.h"
#include "updates/UpdateServer.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/** A user's home and temporary folder of their own, and an archive to install. */
struct HelperFixture
{
    HelperFixture()
    {
        home.createDirectory();
        instances.createDirectory();
    }
    ~HelperFixture() { root.deleteRecursively(); }

    /** Writes an archive with the given entries (name and text), stored uncompressed. */
    juce::File archive (std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        juce::ZipFile::Builder builder;
        // Names go into the archive as they are given, .. and backslashes included, which the
        // refusal test depends on. The streams copy the text, and the builder owns them.
        for (auto& [name, text] : entries)
            builder.addEntry (new juce::MemoryInputStream (text, strlen (text), true), 0, name,
                              juce::Time::getCurrentTime());
        auto file = root.getChildFile ("update.zip");
        // FileOutputStream appends to a file that is there, and some tests call this twice on one
        // fixture. The block below closes the stream before the caller reads the file.
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            builder.writeToStream (out, nullptr);
        }
        return file;
    }

    /** The user's plug-in folders as the helper sees them. */
    korvel::UpdateHelper::Folders folders() const
    {
        return {work, home.getChildFile (".vst3"), home.getChildFile (".lv2")};
    }

    /** An installed Korvel of an older version, and another vendor's bundle beside it. */
    void installOldVersion()
    {
        write (".vst3/Korvel.vst3/Contents/x86_64-linux/Korvel.so", "old vst3");
        write (".lv2/Korvel.lv2/manifest.ttl", "old lv2");
        write (".vst3/Other.vst3/presets.txt", "the user's own");
    }

    /** A file below the home folder, with its folders. */
    void write (const char* path, const char* text)
    {
        const auto file = home.getChildFile (path);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }

    /** Every file below the home folder with its text: what the user has. */
    juce::StringPairArray installedFiles() const
    {
        juce::StringPairArray files;
        // Folders are listed too and hidden names aren't left out, so an empty folder or a
        // leftover such as .Korvel.vst3.new makes two snapshots differ.
        for (const auto& entry : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFilesAndDirectories))
            files.set (entry.getFile().getRelativePathFrom (home),
                       entry.isDirectory() ? "(folder)" : entry.getFile().loadFileAsString());
        return files;
    }

    /** Starts the helper as the update dialog does; the helper's caller is this process. */
    std::unique_ptr<juce::ChildProcess> startHelper (const juce::StringArray& arguments)
    {
        // env sets the two variables for the child alone and then becomes the helper itself, so
        // this process keeps its own environment and is still the helper's parent.
        juce::StringArray command{"/usr/bin/env", "HOME=" + home.getFullPathName(),
                                  "TMPDIR=" + root.getChildFile ("tmp").getFullPathName(), KORVEL_UPDATE_HELPER_PATH};
        command.addArray (arguments);
        auto helper = std::make_unique<juce::ChildProcess>();
        return helper->start (command, 0) ? std::move (helper) : nullptr;
    }

    static int exitCodeOf (juce::ChildProcess* helper)
    {
        // -100 stands for a helper that didn't start or didn't end within 60 s. It is none of the
        // codes the tests expect, so such a run fails them.
        if (helper == nullptr || !helper->waitForProcessToFinish (60000))
            return -100;
        return (int)helper->getExitCode();
    }

    // The temporary pointer lives until the whole expression is done, so the process object
    // outlasts the wait.
    int runHelper (const juce::StringArray& arguments) { return exitCodeOf (startHelper (arguments).get()); }

    void registerInstance (const juce::String& name) { instances.getChildFile (name).create(); }

    // The members below are built from the ones above them, so their order matters. The comma
    // expression in work makes tmp before asking for the private folder inside it.
    juce::File root{
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("korvel-helper-" + juce::String ((int) getpid()), "")};
    juce::File home{root.getChildFile ("home")};
    /** The user's private folder inside the helper's temporary folder. */
    juce::File work{
        (root.getChildFile ("tmp").createDirectory(), korvel::PrivateTempFolder::get (root.getChildFile ("tmp")))};
    juce::File instances{work.getChildFile ("KorvelInstances")};
};

// The texts differ from those of installOldVersion, so the content tells which version is in
// place.
const std::initializer_list<std::pair<const char*, const char*>> bundles{
    {"Korvel.vst3/Contents/x86_64-linux/Korvel.so", "new vst3"},
    {"Korvel.lv2/manifest.ttl", "new lv2"},
};

struct InstanceCase
{
    const char* name;
    std::vector<juce::String> registered;
    int expectedExit;
    bool installs;
};

TEST (UpdateHelper, InstallsOnlyWhenNoOtherInstanceRuns)
{
    const auto self = juce::String ((int)getpid());
    // Process 1 is alive on every Linux system, and 4000000 stands for one that has ended.
    // Korvel's own program gives 1, a host gives 2 even with two entries. The test process starts
    // the helper, so an entry with its own number doesn't count as another instance.
    const InstanceCase cases[] = {
        {"nothing running", {}, 0, true},
        {"standalone running", {"Korvel (1)"}, 1, false},
        {"plug-in in a running host", {"Ardour (1)", "Ardour (1) #2"}, 2, false},
        {"the caller's own entry", {"korvel_tests (" + self + ")"}, 0, true},
        {"left behind by an ended process", {"Ardour (4000000)"}, 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HelperFixture f;
        f.home.getChildFile (".vst3/Korvel.vst3/Contents/x86_64-linux/Old.so").create();
        for (auto& name : c.registered)
            f.registerInstance (name);

        EXPECT_EQ (f.runHelper ({"/PREPARE", f.archive (bundles).getFullPathName()}), c.expectedExit);

        const auto vst3 = f.home.getChildFile (".vst3/Korvel.vst3/Contents/x86_64-linux/Korvel.so");
        // A file that isn't there reads as an empty string, so the refused cases also show here
        // that nothing was unpacked.
        EXPECT_EQ (vst3.loadFileAsString(), c.installs ? "new vst3" : "");
        EXPECT_EQ (f.home.getChildFile (".lv2/Korvel.lv2/manifest.ttl").existsAsFile(), c.installs);
        // The old bundle is replaced whole, not merged into.
        EXPECT_EQ (f.home.getChildFile (".vst3/Korvel.vst3/Contents/x86_64-linux/Old.so").existsAsFile(), !c.installs);
        EXPECT_FALSE (f.instances.getChildFile ("Ardour (4000000)").exists());
    }
}

TEST (UpdateHelper, RefusesArchivesThatReachOutsideTheirFolders)
{
    // Each archive breaks a rule: climbing out with .., an absolute path, backslashes as
    // separators, a folder that isn't a Korvel bundle, a name in other case, or the bundle name
    // used for a file. In the two with a good first entry, the refusal covers the whole archive.
    const std::initializer_list<std::pair<const char*, const char*>> archives[] = {
        {{"Korvel.vst3/../../escaped.txt", "x"}},
        {{"Korvel.lv2/manifest.ttl", "x"}, {"../escaped.txt", "x"}},
        {{"/tmp/escaped.txt", "x"}},
        {{"Korvel.vst3\\..\\..\\escaped.txt", "x"}},
        {{"escaped/escaped.txt", "x"}},
        // Only Korvel's own bundles: another vendor's would be replaced whole, its user files lost.
        {{"Korvel.lv2/manifest.ttl", "x"}, {"Other.vst3/Contents/x86_64-linux/Other.so", "x"}},
        {{"korvel.lv2/manifest.ttl", "x"}},
        {{"Korvel.lv2", "x"}},
    };
    for (const auto& entries : archives)
    {
        SCOPED_TRACE (entries.begin()->first);
        HelperFixture f;
        EXPECT_EQ (f.runHelper ({"/PREPARE", f.archive (entries).getFullPathName()}), 4);
        // Nothing at all is written, not even the entries that were harmless.
        EXPECT_FALSE (f.home.getChildFile (".lv2").exists());
        EXPECT_FALSE (f.home.getChildFile (".vst3").exists());
        EXPECT_FALSE (f.root.getChildFile ("escaped.txt").exists());
    }
}

TEST (UpdateHelper, RefusesDamagedEntries)
{
    HelperFixture f;
    f.installOldVersion();
    // Taken before the run and compared after it: the undamaged VST3 entry comes first in the
    // archive and must not be installed either.
    const auto before = f.installedFiles();
    const auto file = f.archive (
        {{"Korvel.vst3/Contents/x86_64-linux/Korvel.so", "new vst3"}, {"Korvel.lv2/manifest.ttl", "the new manifest"}});
    // One byte of the stored manifest changed: its checksum no longer matches.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const std::string text = "the new manifest";
    auto* begin = static_cast<char*> (bytes.getData());
    // Entries are stored uncompressed, so the text can be found as it is. Changing t to T keeps
    // the lengths the same, and the checksum is left to notice it.
    auto* at = std::search (begin, begin + bytes.getSize(), text.begin(), text.end());
    ASSERT_NE (at, begin + bytes.getSize());
    *at = 'T';
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    EXPECT_EQ (f.runHelper ({"/PREPARE", file.getFullPathName()}), 4);
    EXPECT_EQ (f.installedFiles(), before) << f.installedFiles().getDescription();
}

TEST (UpdateHelper, BundleThatCannotBeUnpackedLeavesTheOtherAsItWas)
{
    HelperFixture f;
    f.write (".lv2/Korvel.lv2/manifest.ttl", "old lv2");
    // No folder for the VST3 bundle can be made where a file is.
    f.write (".vst3", "not a folder");
    const auto before = f.installedFiles();

    // Code 5 and not 4: the archive is good, but one bundle can't be placed. The LV2 bundle, which
    // could have been, keeps its old text.
    EXPECT_EQ (f.runHelper ({"/PREPARE", f.archive (bundles).getFullPathName()}), 5);
    EXPECT_EQ (f.installedFiles(), before) << f.installedFiles().getDescription();
}

TEST (UpdateHelper, FailureWhileSwappingPutsBackWhatWasSwapped)
{
    // Swapping two bundles takes four moves (the old one aside, the new one in, each); the
    // install fails at each of them in turn.
    for (int failing = 0; failing < 4; ++failing)
    {
        SCOPED_TRACE ("move " + juce::String (failing) + " fails");
        HelperFixture f;
        f.installOldVersion();
        const auto before = f.installedFiles();
        int moves = 0;
        // Refuses the call whose number is failing and passes the others on. With failing at 2,
        // calls 0 and 1 swap the first bundle, call 2 returns false with nothing moved, and later
        // calls would work again. The install runs in this process because a child helper couldn't
        // be given this function.
        const auto move = [&] (const juce::File& from, const juce::File& to)
        { return moves++ != failing && korvel::UpdateHelper::moveFile (from, to); };

        EXPECT_EQ (korvel::UpdateHelper::install (f.archive (bundles), f.folders(), move),
                   korvel::UpdateHelper::installFailed);
        // Nothing half-installed and nothing left over beside the bundles.
        EXPECT_EQ (f.installedFiles(), before) << f.installedFiles().getDescription();
    }

    HelperFixture f;
    f.installOldVersion();
    // The same install with the real moves. The expected list is complete, so a leftover beside
    // the bundles or a change to the other vendor's folder would fail it.
    EXPECT_EQ (korvel::UpdateHelper::install (f.archive (bundles), f.folders()), korvel::UpdateHelper::installed);
    auto expected = f.installedFiles();
    expected.clear();
    for (auto [path, text] : {std::pair{".vst3", "(folder)"},
                              {".vst3/Korvel.vst3", "(folder)"},
                              {".vst3/Korvel.vst3/Contents", "(folder)"},
                              {".vst3/Korvel.vst3/Contents/x86_64-linux", "(folder)"},
                              {".vst3/Korvel.vst3/Contents/x86_64-linux/Korvel.so", "new vst3"},
                              {".vst3/Other.vst3", "(folder)"},
                              {".vst3/Other.vst3/presets.txt", "the user's own"},
                              {".lv2", "(folder)"},
                              {".lv2/Korvel.lv2", "(folder)"},
                              {".lv2/Korvel.lv2/manifest.ttl", "new lv2"}})
        expected.set (path, text);
    EXPECT_EQ (f.installedFiles(), expected) << f.installedFiles().getDescription();
}

TEST (UpdateHelper, SecondHelperRefusesWhileOneInstalls)
{
    HelperFixture f;
    f.installOldVersion();
    const auto before = f.installedFiles();
    {
        // Holds the lock file that the child works out from its own TMPDIR. The block's end
        // releases it, and the same request then succeeds, so the 6 came from the lock.
        const korvel::UpdateHelper::InstallLock installing (f.folders().lockFile());
        ASSERT_EQ (installing.getState(), korvel::UpdateHelper::InstallLock::held);
        EXPECT_EQ (f.runHelper ({"/PREPARE", f.archive (bundles).getFullPathName()}), 6);
        EXPECT_EQ (f.installedFiles(), before) << f.installedFiles().getDescription();
    }
    EXPECT_EQ (f.runHelper ({"/PREPARE", f.archive (bundles).getFullPathName()}), 0);
}

TEST (UpdateHelper, HelpersStartedTogetherInstallOneWholeBundle)
{
    // A bundle large enough that two unpacking it at once would meet.
    std::vector<std::pair<std::string, std::string>> files;
    // 300 files of 4000 bytes, each filled with a letter picked by its number: file27 holds b, as
    // 27 % 26 is 1. A file mixed up with its neighbour shows in its text.
    for (int i = 0; i < 300; ++i)
        files.emplace_back ("Korvel.vst3/Contents/Resources/file" + std::to_string (i),
                            std::string (4000, char ('a' + i % 26)));
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        HelperFixture f;
        f.installOldVersion();
        juce::ZipFile::Builder builder;
        for (auto& [name, text] : files)
            builder.addEntry (new juce::MemoryInputStream (text.data(), text.size(), true), 0, juce::String (name),
                              juce::Time::getCurrentTime());
        const auto archive = f.root.getChildFile ("large.zip");
        {
            juce::FileOutputStream out (archive);
            builder.writeToStream (out, nullptr);
        }

        // Both are started before either is waited for, so they can meet. 0 for both is allowed,
        // as the second may begin after the first has finished; 6 for both isn't, since the one
        // holding the lock has to install.
        auto first = f.startHelper ({"/PREPARE", archive.getFullPathName()});
        auto second = f.startHelper ({"/PREPARE", archive.getFullPathName()});
        const int codes[] = {HelperFixture::exitCodeOf (first.get()), HelperFixture::exitCodeOf (second.get())};
        for (auto code : codes)
            EXPECT_TRUE (code == 0 || code == 6) << code;
        EXPECT_TRUE (codes[0] == 0 || codes[1] == 0);

        const auto installed = f.installedFiles();
        for (auto& [name, text] : files)
            EXPECT_EQ (installed[".vst3/" + juce::String (name)], juce::String (text)) << name;
        // The old library is gone because the bundle was replaced whole, and neither of the
        // temporary names used beside it may stay behind.
        EXPECT_FALSE (installed.containsKey (".vst3/Korvel.vst3/Contents/x86_64-linux/Korvel.so"));
        EXPECT_FALSE (f.home.getChildFile (".vst3/.Korvel.vst3.new").exists());
        EXPECT_FALSE (f.home.getChildFile (".vst3/.Korvel.vst3.old").exists());
    }
}

TEST (UpdateHelper, AnswersOtherCodesForBadRequests)
{
    HelperFixture f;
    // 3 answers a request that is wrong in itself: no arguments, an unknown command, or a path
    // that isn't absolute. A well-formed request for an archive that can't be read gives 4.
    EXPECT_EQ (f.runHelper ({}), 3);
    EXPECT_EQ (f.runHelper ({"/INSTALL", f.archive (bundles).getFullPathName()}), 3);
    EXPECT_EQ (f.runHelper ({"/PREPARE", "relative.zip"}), 3);
    EXPECT_EQ (f.runHelper ({"/PREPARE", f.root.getChildFile ("missing.zip").getFullPathName()}), 4);
}

} // namespace

namespace korvel
{
namespace
{
/** Sets environment variables for as long as it lives. */
struct ScopedEnvironment
{
    explicit ScopedEnvironment (std::initializer_list<std::pair<const char*, juce::String>> values)
    {
        for (auto& [name, value] : values)
        {
            // The byte 1 marks a variable that was not set, so the destructor can tell it from one
            // set to an empty string. An empty new value removes the variable while this object
            // lives.
            previous.set (name, juce::SystemStats::getEnvironmentVariable (name, "\x01"));
            if (value.isEmpty())
                unsetenv (name);
            else
                setenv (name, value.toRawUTF8(), 1);
        }
    }
    ~ScopedEnvironment()
    {
        for (auto& name : previous.getAllKeys())
            if (previous[name] == "\x01")
                unsetenv (name.toRawUTF8());
            else
                setenv (name.toRawUTF8(), previous[name].toRawUTF8(), 1);
    }
    juce::StringPairArray previous;
};

TEST (UpdateInstallerLauncher, FindsTheHelperNamedOnThePathOrInTheUsersBin)
{
    const auto root =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("korvel-find-" + juce::String ((int) getpid()), "");
    const auto chosen = root.getChildFile ("chosen/helper");
    const auto onPath = root.getChildFile ("path/bin").getChildFile (UpdateInstallerLauncher::helperName);
    const auto userBin = root.getChildFile ("home/.local/bin").getChildFile (UpdateInstallerLauncher::helperName);
    // All three helpers exist during each case, so the result shows the order of the search: the
    // variable, then PATH, then ~/.local/bin. In the second case the first PATH folder has no
    // helper, and the search goes on to the next.
    for (auto f : {chosen, onPath, userBin})
        ASSERT_TRUE (f.create().wasOk());

    struct Case
    {
        const char* name;
        juce::String variable, path;
        juce::File expected;
    };
    const Case cases[] = {
        {"named by the environment", chosen.getFullPathName(), onPath.getParentDirectory().getFullPathName(), chosen},
        {"on the path", {}, "/nonexistent:" + onPath.getParentDirectory().getFullPathName(), onPath},
        {"only in ~/.local/bin", {}, "/nonexistent", userBin},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScopedEnvironment environment{{UpdateInstallerLauncher::helperVariable, c.variable},
                                            {"PATH", c.path},
                                            {"HOME", root.getChildFile ("home").getFullPathName()}};
        EXPECT_EQ (UpdateInstallerLauncher::helperFile(), c.expected);
    }
    root.deleteRecursively();
}

TEST (UpdateServer, TestVariablesAreReadOnlyWhileTheTestsAllowThem)
{
    const auto root =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("korvel-vars-" + juce::String ((int) getpid()), "");
    const auto stranger = root.getChildFile ("stranger");
    ASSERT_TRUE (stranger.create().wasOk());
    // The built-in key is read with the variable removed; the lambda's local puts the variable
    // back before the next object sets it.
    const auto builtIn = []
    {
        const ScopedEnvironment none{{UpdateServer::publicKeyVariable, {}}};
        return UpdateServer::publicKey();
    }();
    const ScopedEnvironment environment{{UpdateServer::publicKeyVariable, "3,c0ffee"},
                                        {UpdateInstallerLauncher::helperVariable, stranger.getFullPathName()}};

    // What a shipped program does: nothing in the environment replaces its key or its helper.
    UpdateServer::allowTestVariables (false);
    EXPECT_EQ (UpdateServer::publicKey(), builtIn);
    EXPECT_NE (UpdateInstallerLauncher::helperFile(), stranger);

    // Turned on again and left on: tests that name their server, key or helper through the
    // environment depend on it.
    UpdateServer::allowTestVariables (true);
    EXPECT_EQ (UpdateServer::publicKey(), "3,c0ffee");
    EXPECT_EQ (UpdateInstallerLauncher::helperFile(), stranger);
    root.deleteRecursively();
}

TEST (PrivateTempFolder, IsTheUsersOwnAndNothingElseAtItsPathIsTaken)
{
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File& path)> prepare; // false: the case cannot be set up here
        bool taken;
    };
    // A folder is made when there is none, and one that is there is taken if it is a real folder,
    // owned by this user and closed to others. The other things tried at the path give an empty
    // File. The chmod sets the open mode outright, because the umask can take bits away from
    // mkdir's.
    const Case cases[] = {
        {"missing", [] (const juce::File&) { return true; }, true},
        {"made before", [] (const juce::File& path) { return mkdir (path.getFullPathName().toRawUTF8(), 0700) == 0; },
         true},
        {"open to others",
         [] (const juce::File& path)
         {
             return mkdir (path.getFullPathName().toRawUTF8(), 0700) == 0 &&
                    chmod (path.getFullPathName().toRawUTF8(), 0755) == 0;
         },
         false},
        {"a link to a folder",
         [] (const juce::File& path)
         {
             return path.getSiblingFile ("elsewhere").createDirectory() &&
                    path.getSiblingFile ("elsewhere").createSymbolicLink (path, true);
         },
         false},
        {"a file", [] (const juce::File& path) { return path.create().wasOk(); }, false},
        {"another user's",
         [] (const juce::File& path)
         {
             // Giving a folder away needs root, so for other users this returns false and the case
             // is skipped.
             return mkdir (path.getFullPathName().toRawUTF8(), 0700) == 0 &&
                    chown (path.getFullPathName().toRawUTF8(), 65534, 65534) == 0;
         },
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto temp =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("korvel-private-" + juce::String ((int) getpid()), "");
        ASSERT_TRUE (temp.createDirectory().wasOk());
        const auto path = temp.getChildFile (PrivateTempFolder::name());
        if (c.prepare (path))
        {
            const auto folder = PrivateTempFolder::get (temp);
            EXPECT_EQ (folder, c.taken ? path : juce::File());
            struct stat info;
            // lstat looks at what is at the path itself and doesn't follow a link.
            if (c.taken && lstat (path.getFullPathName().toRawUTF8(), &info) == 0)
            {
                EXPECT_EQ (info.st_mode & 0777, 0700u);
                EXPECT_EQ (info.st_uid, getuid());
            }
        }
        else
        {
            EXPECT_NE (getuid(), 0u) << "only a user who may not give a folder away skips this";
        }
        temp.deleteRecursively();
    }
}

TEST (UpdateInstallerLauncher, HandsTheHelperACopyInThePrivateFolderOrNothing)
{
    const auto root =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("korvel-launch-" + juce::String ((int) getpid()), "");
    const auto temp = root.getChildFile ("tmp");
    ASSERT_TRUE (temp.createDirectory().wasOk());
    // A stand-in helper that writes down what it was handed.
    const auto helper = root.getChildFile ("helper.sh");
    const auto handed = root.getChildFile ("handed.txt");
    // The helper's second argument is the archive, after the command. The text is written without
    // a byte order mark and with plain line feeds, since a mark or a carriage return in the first
    // line would keep the script from starting.
    helper.replaceWithText ("#!/bin/sh\necho \"$2\" > '" + handed.getFullPathName() + "'\n", false, false, "\n");
    ASSERT_TRUE (helper.setExecutePermission (true));
    const auto download = root.getChildFile ("Downloads/KorvelUpdate.zip");
    download.create();
    download.replaceWithText ("the update");

    const ScopedEnvironment environment{{"TMPDIR", temp.getFullPathName()},
                                        {UpdateInstallerLauncher::helperVariable, helper.getFullPathName()}};
    const auto privateFolder = PrivateTempFolder::get (temp);
    ASSERT_NE (privateFolder, juce::File());
    // Running instances register there too, not in the temporary folder all users share.
    EXPECT_EQ (UpdateInstallerLauncher::instancesFolder().getParentDirectory(), privateFolder);

    {
        UpdateInstallerLauncher launcher (download, {});
        int exitCode = -100;
        Object observer;
        // Connected after the constructor has started the helper, so the end has to be reported
        // later, from the message loop. -100 means no answer yet.
        launcher.finished.connect (&observer, [&exitCode] (int code) { exitCode = code; });
        // The helper is handed this copy, as the path in handed.txt shows below, and not the file
        // in Downloads.
        EXPECT_EQ (launcher.getInstallerCopy().getParentDirectory(), privateFolder);
        EXPECT_EQ (launcher.getInstallerCopy().loadFileAsString(), "the update");
        ASSERT_TRUE (test::runMessageLoopUntil ([&exitCode] { return exitCode != -100; }, 20000));
        EXPECT_EQ (exitCode, 0);
        EXPECT_EQ (handed.loadFileAsString().trim(), launcher.getInstallerCopy().getFullPathName());
    }

    // A copy that fails (here: nothing to copy) starts no helper on whatever is at its path.
    handed.deleteFile();
    UpdateInstallerLauncher failed (root.getChildFile ("Downloads/missing.zip"), {});
    EXPECT_FALSE (failed.hasCopy());
    EXPECT_FALSE (failed.hasHelper());
    // Leaves time for a helper started by mistake to write handed.txt, which was deleted above so
    // that its absence counts.
    test::runMessageLoopFor (200);
    EXPECT_FALSE (handed.exists());
    root.deleteRecursively();
}
} // namespace
} // namespace korvel
