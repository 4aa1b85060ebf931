/*
 * Runs the real helper program as a child process and checks its exit codes and what it leaves on
 * disk, then checks how the launcher finds that program. Each run gets a home and a temporary
 * folder of its own, passed through the environment, so nothing is installed for the user running
 * the tests. The launcher tests change the environment of the test process itself and put it back
 * afterwards.
 */
#include "updates/UpdateInstallerLauncher.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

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

    /** Writes an archive with the given entries (name and text). */
    juce::File archive (std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        juce::ZipFile::Builder builder;
        for (auto& [name, text] : entries)
            builder.addEntry (new juce::MemoryInputStream (text, strlen (text), true), 0, name, juce::Time::getCurrentTime());
        auto file = root.getChildFile ("update.zip");
        // A juce::FileOutputStream appends to an existing file, so a previous archive has to be
        // deleted first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        builder.writeToStream (out, nullptr);
        return file;
    }

    /** Runs the helper as the update dialog does; the helper's caller is this process. */
    int runHelper (const juce::StringArray& arguments)
    {
        // `env` sets the two variables for the helper alone and then becomes the helper, so this
        // process stays its direct parent and its own environment does not change.
        juce::StringArray command {"/usr/bin/env", "HOME=" + home.getFullPathName(),
                                   "TMPDIR=" + root.getChildFile ("tmp").getFullPathName(), KORVEL_UPDATE_HELPER_PATH};
        command.addArray (arguments);
        juce::ChildProcess helper;
        // -100 is none of the codes the tests expect, so a helper that could not be started is
        // told apart from one that refused.
        if (! helper.start (command, 0))
            return -100;
        helper.waitForProcessToFinish (30000);
        return (int) helper.getExitCode();
    }

    void registerInstance (const juce::String& name) { instances.getChildFile (name).create(); }

    juce::File root {juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("korvel-helper", "")};
    juce::File home {root.getChildFile ("home")};
    // Lies inside the "tmp" folder that runHelper passes as TMPDIR; the two paths must change
    // together.
    juce::File instances {root.getChildFile ("tmp/KorvelInstances")};
};

const std::initializer_list<std::pair<const char*, const char*>> bundles {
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

// The exit code tells what stands in the way: 1 for the standalone program, 2 for a host. The
// caller's own entry does not block, because its process id is that of this test, and neither does
// an entry whose process has ended.
TEST (UpdateHelper, InstallsOnlyWhenNoOtherInstanceRuns)
{
    const auto self = juce::String ((int) getpid());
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
        // A file the archive does not contain shows whether an old bundle is replaced or left
        // alone.
        f.home.getChildFile (".vst3/Korvel.vst3/Contents/x86_64-linux/Old.so").create();
        for (auto& name : c.registered)
            f.registerInstance (name);

        EXPECT_EQ (f.runHelper ({"/PREPARE", f.archive (bundles).getFullPathName()}), c.expectedExit);

        const auto vst3 = f.home.getChildFile (".vst3/Korvel.vst3/Contents/x86_64-linux/Korvel.so");
        EXPECT_EQ (vst3.loadFileAsString(), c.installs ? "new vst3" : "");
        EXPECT_EQ (f.home.getChildFile (".lv2/Korvel.lv2/manifest.ttl").existsAsFile(), c.installs);
        // The old bundle is replaced whole, not merged into.
        EXPECT_EQ (f.home.getChildFile (".vst3/Korvel.vst3/Contents/x86_64-linux/Old.so").existsAsFile(), ! c.installs);
        // Holds in each case: the entry of the ended process is removed by the helper, and in the
        // other cases it never existed.
        EXPECT_FALSE (f.instances.getChildFile ("Ardour (4000000)").exists());
    }
}

TEST (UpdateHelper, RefusesArchivesThatReachOutsideTheirFolders)
{
    // The entries try parent folders, an absolute path, backslashes and a top folder that is no
    // bundle. The second archive starts with a valid entry, so it shows that all names are checked
    // before the first file is written.
    const std::initializer_list<std::pair<const char*, const char*>> archives[] = {
        {{"Korvel.vst3/../../escaped.txt", "x"}},
        {{"Korvel.lv2/manifest.ttl", "x"}, {"../escaped.txt", "x"}},
        {{"/tmp/escaped.txt", "x"}},
        {{"Korvel.vst3\\..\\..\\escaped.txt", "x"}},
        {{"escaped/escaped.txt", "x"}},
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

TEST (UpdateHelper, AnswersOtherCodesForBadRequests)
{
    HelperFixture f;
    // Code 3 stands for a request the helper does not accept: no arguments, another command or a
    // relative path. An acceptable request whose archive is missing gets 4, like a refused
    // archive.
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
            // The control character marks a variable that was not set, so the destructor can tell
            // it from one that was set to an empty text.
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

// Checks the order of the search: the named file wins although the path also has a helper, the
// path wins over ~/.local/bin, and that folder comes last. All three files exist in every case, so
// the order alone decides.
TEST (UpdateInstallerLauncher, FindsTheHelperNamedOnThePathOrInTheUsersBin)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("korvel-find", "");
    const auto chosen = root.getChildFile ("chosen/helper");
    const auto onPath = root.getChildFile ("path/bin").getChildFile (UpdateInstallerLauncher::helperName);
    const auto userBin = root.getChildFile ("home/.local/bin").getChildFile (UpdateInstallerLauncher::helperName);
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
        const ScopedEnvironment environment {{UpdateInstallerLauncher::helperVariable, c.variable},
                                             {"PATH", c.path},
                                             {"HOME", root.getChildFile ("home").getFullPathName()}};
        EXPECT_EQ (UpdateInstallerLauncher::helperFile(), c.expected);
    }
    root.deleteRecursively();
}
} // namespace
} // namespace korvel
