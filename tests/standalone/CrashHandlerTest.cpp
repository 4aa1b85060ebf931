/*
 * Crashes child processes on purpose and reads what the crash handler leaves behind in a temporary
 * folder. A forked child installs the handler, makes a logger current and crashes; the parent
 * waits for it, then checks the wait status, the report and the copied log. The handler is
 * installed in the child only, so the test process keeps its own signal handling. The default
 * report folder is checked separately, by pointing HOME at a temporary folder.
 */
#include "standalone/CrashHandler.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvel;

namespace
{
// Kept out of line so that the crash has a frame of its own in the backtrace.
__attribute__ ((noinline)) void writeThroughBadPointer (volatile int* pointer) { *pointer = 42; }

/** Runs `crash` in a child process with the handler installed for `folder` and the given
    logger current; returns the child's wait status. */
int crashInChild (const juce::File& folder, juce::Logger* logger, void (*crash)())
{
    const auto child = fork();
    if (child == 0)
    {
        // Exit codes 3 and 4 tell a failed install from a crash that returned; both fail the
        // signal check in the parent. _exit skips exit handlers and stdio flushing, so the child
        // does not repeat output the parent has buffered.
        if (! CrashHandler::install (folder))
            _exit (3);
        juce::Logger::setCurrentLogger (logger);
        crash();
        _exit (4);
    }
    int status = 0;
    waitpid (child, &status, 0);
    return status;
}

juce::String hexAddress (std::uintptr_t address) { return "0x" + juce::String::toHexString ((juce::int64) address).paddedLeft ('0', 16); }
} // namespace

TEST (CrashHandler, WritesTheReportAndCopiesTheFileLog)
{
    struct Case
    {
        const char* what;
        void (*crash)();
        int signal;
        const char* signalText;
        bool withFileLog;
    };
    const std::vector<Case> cases {
        { "bad pointer", [] { writeThroughBadPointer (reinterpret_cast<volatile int*> (0x10)); }, SIGSEGV,
          "Signal: 11 (SIGSEGV)", true },
        { "abort, as an uncaught exception ends", [] { std::abort(); }, SIGABRT, "Signal: 6 (SIGABRT)", false },
    };

    for (const auto& c : cases)
    {
        test::TemporaryFolder folder;
        // A copy from an earlier crash is replaced, or left alone when there is no file log.
        ASSERT_TRUE (folder["KorvelLog.txt"].replaceWithText ("older copy"));
        // The welcome text is written on construction, in the parent, so it is already in the log
        // file when the child is forked.
        juce::FileLogger fileLogger (folder["Korvel.log"], "log before the crash", 0);
        juce::Logger* previous = juce::Logger::getCurrentLogger();

        const auto status = crashInChild (folder.get(), c.withFileLog ? &fileLogger : previous, c.crash);
        ASSERT_TRUE (WIFSIGNALED (status)) << c.what << ": the process dies of the signal, status " << status;
        EXPECT_EQ (WTERMSIG (status), c.signal) << c.what;

        const auto report = folder["KorvelDump.dmp"].loadFileAsString();
        EXPECT_TRUE (report.contains (c.signalText)) << c.what << "\n" << report.substring (0, 400);
        if (c.signal == SIGSEGV)
        {
            EXPECT_TRUE (report.contains ("Address: " + hexAddress (0x10))) << report.substring (0, 400);
        }

        // A missing heading gives an empty string, so the frame count below fails instead of
        // counting other lines of the report.
        const auto backtrace = report.fromFirstOccurrenceOf ("Backtrace of the crashing thread:\n", false, false)
                                   .upToFirstOccurrenceOf ("\n\n", false, false);
        juce::StringArray frames;
        frames.addLines (backtrace);
        EXPECT_GE (frames.size(), 4) << c.what << "\n" << backtrace;
        EXPECT_TRUE (backtrace.contains ("korvel_tests(")) << c.what << "\n" << backtrace;
        EXPECT_TRUE (report.contains ("Memory map:\n")) << c.what;

        const auto copy = folder["KorvelLog.txt"].loadFileAsString();
        if (c.withFileLog)
        {
            EXPECT_TRUE (copy.contains ("log before the crash")) << copy;
            // The handler's own CRASH line is in the copy, so the log has to be copied after that
            // line is written.
            EXPECT_TRUE (copy.contains ("CrashHandler::handleSignal(int, siginfo_t*, void*): CRASH")) << copy;
        }
        else
        {
            EXPECT_EQ (copy, "older copy");
        }
    }
}

TEST (CrashHandler, ReportsGoToTheDesktopOrElseTheHomeFolder)
{
    test::TemporaryFolder home;
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", home.get().getFullPathName().toRawUTF8(), 1);

    // The fresh folder has no Desktop yet, so this check must come before the directory is
    // created.
    EXPECT_EQ (CrashHandler::defaultFolder(), home.get());
    ASSERT_TRUE (home["Desktop"].createDirectory());
    EXPECT_EQ (CrashHandler::defaultFolder(), home["Desktop"]);

    setenv ("HOME", previousHome.toRawUTF8(), 1);
}
