#pragma once

#include <juce_core/juce_core.h>

#include <csignal>

namespace korvel
{

/** Writes a crash report when the process dies of a fatal signal (SIGSEGV, SIGBUS, SIGFPE,
    SIGILL, SIGABRT, the last also ending an uncaught exception): the signal, the faulting
    address, a backtrace of the crashing thread and the memory map (to symbolise it
    offline) go into "KorvelDump.dmp"; then, when the current logger writes to a file, that
    file is copied to "KorvelLog.txt" beside it. The process then dies of the signal as it
    would have. The handler itself makes only async-signal-safe calls: every path is worked
    out when it is installed. */
class CrashHandler
{
public:
    static constexpr const char* dumpFileName = "KorvelDump.dmp";
    static constexpr const char* logCopyFileName = "KorvelLog.txt";

    /** The user's desktop folder, or the home folder when there is no desktop folder. */
    static juce::File defaultFolder();

    /** Installs the handler for the fatal signals, writing its files into `folder`; false
        when the paths are too long or a signal could not be caught. */
    static bool install (const juce::File& folder = defaultFolder());

private:
    static void handleSignal (int signalNumber, siginfo_t* info, void* context);
};

} // namespace korvel
