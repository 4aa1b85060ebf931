/*
 * Writes a crash report from inside a signal handler and then lets the signal end the process.
 * install does the preparation beforehand: it stores the paths in static buffers, loads the
 * unwinder, sets up a separate stack and registers the handler. On a fatal signal the handler
 * notes the crash on stderr and in the log, writes the report, copies the log and raises the
 * signal again. The buffers are shared by the whole process, so a later install replaces the paths
 * of an earlier one.
 */
#include "standalone/CrashHandler.h"

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace korvel
{

namespace
{
constexpr int fatalSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };

char dumpPath[4096];
char logCopyPath[4096];
// Room to run the handler when the crash was a stack overflow.
alignas (16) char alternateStack[256 * 1024];

bool copyPath (const juce::File& file, char (&destination)[4096])
{
    const auto path = file.getFullPathName();
    const auto bytes = path.getNumBytesAsUTF8();
    // The byte count leaves out the terminating zero, so the longest path that fits has 4095
    // bytes. A longer one leaves the destination as it was.
    if (bytes + 1 > sizeof (destination))
        return false;
    std::memcpy (destination, path.toRawUTF8(), bytes + 1);
    return true;
}

// Everything below runs inside the signal handler: no allocation, no locks, no stdio.

void writeText (int fd, const char* text)
{
    auto length = std::strlen (text);
    while (length > 0)
    {
        // write may accept only part of the text, so the loop goes on from where it stopped. An
        // error ends it silently, as there is nowhere to report it.
        const auto written = ::write (fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= (size_t) written;
    }
}

void writeDecimal (int fd, long value)
{
    // Digits are filled from the end backwards. The longest 64-bit value takes 20 characters with
    // its sign, plus the terminating zero.
    char digits[24];
    char* p = digits + sizeof (digits);
    *--p = 0;
    const bool negative = value < 0;
    // Negating as unsigned is also defined for the smallest long, whose positive value does not
    // fit a long.
    auto magnitude = negative ? 0ul - (unsigned long) value : (unsigned long) value;
    // The body runs at least once, so that 0 is written as "0".
    do
    {
        *--p = (char) ('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--p = '-';
    writeText (fd, p);
}

void writeHex (int fd, std::uintptr_t value)
{
    char digits[2 + 2 * sizeof (value) + 1];
    digits[0] = '0';
    digits[1] = 'x';
    // Takes the highest four bits first and keeps leading zeros: with 8 bytes the shifts run from
    // 60 down to 0.
    for (size_t i = 0; i < 2 * sizeof (value); ++i)
        digits[2 + i] = "0123456789abcdef"[(value >> (4 * (2 * sizeof (value) - 1 - i))) & 0xf];
    digits[sizeof (digits) - 1] = 0;
    writeText (fd, digits);
}

const char* signalName (int signalNumber)
{
    switch (signalNumber)
    {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "unknown";
    }
}

void copyFile (const char* from, int toFd)
{
    const int fromFd = ::open (from, O_RDONLY);
    if (fromFd < 0)
        return;
    char buffer[4096];
    for (;;)
    {
        const auto n = ::read (fromFd, buffer, sizeof (buffer));
        if (n <= 0)
            break;
        if (::write (toFd, buffer, (size_t) n) != n)
            break;
    }
    ::close (fromFd);
}

/** The file the current logger writes to, or null. Reads the logger's own path text, which
    the string holds as UTF-8: nothing is allocated. */
const char* currentLogFile()
{
    // The cast gives null when there is no logger or one of another kind. The returned text
    // belongs to the logger and must not be used after it is gone.
    if (auto* fileLogger = dynamic_cast<juce::FileLogger*> (juce::Logger::getCurrentLogger()))
        return fileLogger->getLogFile().getFullPathName().toRawUTF8();
    return nullptr;
}
} // namespace

juce::File CrashHandler::defaultFolder()
{
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    return desktop.isDirectory() ? desktop : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

bool CrashHandler::install (const juce::File& folder)
{
    // The paths are checked first, so a failure here returns before any signal action is changed.
    if (! copyPath (folder.getChildFile (dumpFileName), dumpPath)
        || ! copyPath (folder.getChildFile (logCopyFileName), logCopyPath))
        return false;

    // The first backtrace loads the unwinder, which allocates: not in the handler.
    void* frames[4];
    backtrace (frames, 4);

    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof (alternateStack);
    // The alternate stack applies to the thread that calls install, not to the whole process.
    sigaltstack (&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &CrashHandler::handleSignal;
    // SA_SIGINFO passes the fault details and context, and SA_ONSTACK switches to the alternate
    // stack. SA_RESETHAND restores the default action on entry, so the same signal raised again
    // ends the process instead of entering the handler once more.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset (&action.sa_mask);

    bool installed = true;
    // sigaction stands on the left of &&, so the remaining signals are still registered after one
    // has failed.
    for (auto signalNumber : fatalSignals)
        installed = sigaction (signalNumber, &action, nullptr) == 0 && installed;
    return installed;
}

void CrashHandler::handleSignal (int signalNumber, siginfo_t* info, void* context)
{
    const char* crashLine = ": CRASH\n";

    writeText (STDERR_FILENO, __PRETTY_FUNCTION__);
    writeText (STDERR_FILENO, crashLine);
    const auto* logFile = currentLogFile();
    if (logFile != nullptr)
    {
        // Without O_CREAT a log that does not exist is not created.
        const int logFd = ::open (logFile, O_WRONLY | O_APPEND);
        if (logFd >= 0)
        {
            writeText (logFd, __PRETTY_FUNCTION__);
            writeText (logFd, crashLine);
            ::close (logFd);
        }
    }

    // O_TRUNC replaces the report of an earlier crash.
    const int fd = ::open (dumpPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
    {
        writeText (fd, "Korvel crash report\nVersion: " KORVEL_VERSION_STRING "\nSignal: ");
        writeDecimal (fd, signalNumber);
        writeText (fd, " (");
        writeText (fd, signalName (signalNumber));
        writeText (fd, ")\nCode: ");
        writeDecimal (fd, info != nullptr ? info->si_code : 0);
        writeText (fd, "\nAddress: ");
        writeHex (fd, info != nullptr ? (std::uintptr_t) info->si_addr : 0);
#if defined(__x86_64__)
        if (context != nullptr)
        {
            writeText (fd, "\nInstruction: ");
            writeHex (fd, (std::uintptr_t) static_cast<ucontext_t*> (context)->uc_mcontext.gregs[REG_RIP]);
        }
#else
        juce::ignoreUnused (context);
#endif
        writeText (fd, "\nProcess: ");
        writeDecimal (fd, (long) ::getpid());
        writeText (fd, "\nThread: ");
        writeDecimal (fd, (long) ::syscall (SYS_gettid));
        writeText (fd, "\n\nBacktrace of the crashing thread:\n");

        void* frames[128];
        const auto count = backtrace (frames, 128);
        // This variant writes straight to the descriptor; backtrace_symbols would allocate its
        // result.
        backtrace_symbols_fd (frames, count, fd);

        writeText (fd, "\nMemory map:\n");
        // The map shows where each module was loaded, which is needed to relate the raw addresses
        // above to a binary.
        copyFile ("/proc/self/maps", fd);
        ::close (fd);
    }

    // The log is copied last, so the copy includes the crash line appended above.
    if (logFile != nullptr)
    {
        const int copyFd = ::open (logCopyPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (copyFd >= 0)
        {
            copyFile (logFile, copyFd);
            ::close (copyFd);
        }
    }

    // The action was reset on entry: the process now dies of the signal as it would have.
    ::raise (signalNumber);
}

} // namespace korvel
