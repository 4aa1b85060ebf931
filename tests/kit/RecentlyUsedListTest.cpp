/*
 * Tests the list of recently used paths as a file shared between processes. One test starts this
 * same program several times as child processes that add paths while the parent does so too, then
 * counts the survivors. The others check the order after removal, that an unchanged list leaves
 * its file alone, and that a lock held elsewhere makes the update fail without harming the list.
 * The children get their work through an environment variable, which must be set before they
 * start.
 */
#include "kit/RecentlyUsedList.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvel;

namespace
{
// Holds the path of the list file, a bar and a prefix for the child's entries. An unset variable
// makes the child test skip itself in a normal run.
constexpr const char* childVariable = "KORVEL_RECENT_LIST_CHILD";
constexpr int pathsPerProcess = 15;
} // namespace

// Run by the test below in separate processes; does nothing on its own.
TEST (RecentlyUsedListChild, AddsPathsToASharedList)
{
    const auto task = juce::SystemStats::getEnvironmentVariable (childVariable, {});
    if (task.isEmpty())
        GTEST_SKIP() << "runs only as a child process";
    // Splits at the last bar, so a bar inside the folder path does no harm. The prefix, such as
    // p2, never contains one.
    const juce::File listFile (task.upToLastOccurrenceOf ("|", false, false));
    const auto prefix = task.fromLastOccurrenceOf ("|", false, false);
    for (int i = 0; i < pathsPerProcess; ++i)
        ASSERT_TRUE (RecentlyUsedList::addToFront (listFile, juce::File ("/recent/" + prefix + "-" + juce::String (i)), 100));
}

TEST (RecentlyUsedList, ProcessesSharingAListLoseNoEntries)
{
    test::TemporaryFolder folder;
    const auto listFile = folder["RecentlyUsedKits"];
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    std::vector<std::unique_ptr<juce::ChildProcess>> children;
    for (int child = 0; child < 4; ++child)
    {
        // A child inherits the environment as it is when it starts, so the value is replaced
        // before each start. The third child gets the list path followed by |p2.
        setenv (childVariable, (listFile.getFullPathName() + "|p" + juce::String (child)).toRawUTF8(), 1);
        children.push_back (std::make_unique<juce::ChildProcess>());
        // The filter limits the child to the adding test; without it, the child would run this
        // test too and start children of its own.
        ASSERT_TRUE (children.back()->start (
            juce::StringArray { self.getFullPathName(), "--gtest_filter=RecentlyUsedListChild.*" }));
    }
    unsetenv (childVariable);

    // Meanwhile this process writes too.
    for (int i = 0; i < pathsPerProcess; ++i)
        RecentlyUsedList::addToFront (listFile, juce::File ("/recent/parent-" + juce::String (i)), 100);

    for (auto& child : children)
    {
        // Reading the output waits until the child has closed it, so the exit code is asked for
        // after the child's work. The output is also shown if the child failed.
        const auto output = child->readAllProcessOutput();
        EXPECT_EQ (child->getExitCode(), 0u) << output;
    }

    // The limit of 100 is above the 75 paths written by four children and the parent, so a missing
    // path can't be explained by trimming.
    const auto paths = RecentlyUsedList (listFile, 100).getPaths();
    EXPECT_EQ (paths.size(), 5 * pathsPerProcess);
    // The count alone would not reveal a path stored twice in place of a lost one.
    auto unique = paths;
    unique.removeDuplicates (false);
    EXPECT_EQ (unique.size(), paths.size());
}

TEST (RecentlyUsedList, RemovingKeepsTheOrderOfTheRest)
{
    test::TemporaryFolder folder;
    const auto listFile = folder["RecentlyUsedSampleDirectories"];
    for (auto name : { "a", "b", "c" })
        RecentlyUsedList::addToFront (listFile, folder[name]);
    // Adding a, b and c gives the order c, b, a, and taking out b must leave c, a.
    EXPECT_TRUE (RecentlyUsedList::removeFrom (listFile, folder["b"]));
    EXPECT_EQ (RecentlyUsedList (listFile).getPaths(),
               juce::StringArray (folder["c"].getFullPathName(), folder["a"].getFullPathName()));
    // The file holds one path per line, newest first, with no line break after the last.
    EXPECT_EQ (listFile.loadFileAsString(), folder["c"].getFullPathName() + "\n" + folder["a"].getFullPathName());

    // A folder stands where the list file should be, so reading it as a file can't work, and the
    // result has to be an empty list.
    folder["unreadable"].createDirectory();
    EXPECT_TRUE (RecentlyUsedList (folder["unreadable"]).getPaths().isEmpty());
}

TEST (RecentlyUsedList, AnUnchangedListIsNotWrittenAgain)
{
    // Sixteen samples loaded from one folder put that folder first sixteen times.
    test::TemporaryFolder folder;
    const auto listFile = folder["RecentlyUsedSampleDirectories"];
    ASSERT_TRUE (RecentlyUsedList::addToFront (listFile, folder["a"]));
    ASSERT_TRUE (RecentlyUsedList::addToFront (listFile, folder["b"]));
    // The inode number tells whether the file at this path is still the same one; replacing it
    // with a newly written file would give a different number.
    struct stat first {};
    ASSERT_EQ (::stat (listFile.getFullPathName().toRawUTF8(), &first), 0);

    // The folder b is already first, so the call reports success without writing.
    EXPECT_TRUE (RecentlyUsedList::addToFront (listFile, folder["b"]));
    struct stat again {};
    ASSERT_EQ (::stat (listFile.getFullPathName().toRawUTF8(), &again), 0);
    EXPECT_EQ (again.st_ino, first.st_ino) << "the file was replaced although nothing changed";

    // The folder a is already in the list but not first, so it moves to the front and is not added
    // a second time.
    EXPECT_TRUE (RecentlyUsedList::addToFront (listFile, folder["a"]));
    EXPECT_EQ (RecentlyUsedList (listFile).getPaths(),
               juce::StringArray (folder["a"].getFullPathName(), folder["b"].getFullPathName()));
}

TEST (RecentlyUsedList, ALockHeldTooLongSkipsTheUpdateInsteadOfHanging)
{
    test::TemporaryFolder folder;
    const auto listFile = folder["RecentlyUsedKits"];
    // This first update also creates the lock file, which the cases below open without O_CREAT.
    ASSERT_TRUE (RecentlyUsedList::addToFront (listFile, juce::File ("/kits/Old.korvel")));
    const auto lockFile = folder["RecentlyUsedKits_lock"];
    ASSERT_TRUE (lockFile.existsAsFile()) << "the lock lives beside the list, in the user's own folder";

    struct Case
    {
        const char* what;
        // Both cases open the lock file; the second leaves it unlocked, so an open descriptor
        // alone must not block the update.
        bool lockHeldElsewhere;
        bool expectedWritten;
    };
    const Case cases[] = {
        {"a hung holder", true, false},
        {"a free lock", false, true},
    };
    for (const auto& c : cases)
    {
        // Another process holding the lock, as a hung plug-in instance would.
        const auto holder = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR);
        ASSERT_GE (holder, 0);
        if (c.lockHeldElsewhere)
        {
            // An flock lock belongs to the opened descriptor, so it also conflicts with a second
            // open in the same process, and no real second process is needed. LOCK_NB makes the
            // test fail rather than wait if the lock is taken. Closing the descriptor at the end
            // of the round releases it.
            ASSERT_EQ (::flock (holder, LOCK_EX | LOCK_NB), 0);
        }

        const auto added = juce::File ("/kits/" + juce::String (c.what) + ".korvel");
        EXPECT_EQ (RecentlyUsedList::addToFront (listFile, added), c.expectedWritten) << c.what;
        EXPECT_EQ (RecentlyUsedList (listFile).getPaths().contains (added.getFullPathName()), c.expectedWritten)
            << c.what;
        // The earlier entry has to survive both outcomes, so a skipped update may not empty the
        // list either.
        EXPECT_TRUE (RecentlyUsedList (listFile).getPaths().contains ("/kits/Old.korvel")) << c.what;
        ::close (holder);
    }
}
