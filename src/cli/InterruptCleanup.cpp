#include "cli/InterruptCleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace korvel
{

namespace
{
constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler may only read what is complete before it is armed.
char watchedPath[4096];
std::atomic<bool> armed{false};
struct sigaction previous[std::size (signals)];

extern "C" void removeWatchedFileAndDie (int signal)
{
    if (armed.load())
        ::unlink (watchedPath);
    // The default action, now that the handler has returned the signal to it.
    struct sigaction fallback
    {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset (&fallback.sa_mask);
    ::sigaction (signal, &fallback, nullptr);
    ::raise (signal);
}
} // namespace

InterruptCleanup::InterruptCleanup (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    jassert (!armed.load() && path.size() < sizeof (watchedPath));
    if (path.size() >= sizeof (watchedPath))
        return;
    std::memcpy (watchedPath, path.c_str(), path.size() + 1);

    struct sigaction action
    {
    };
    action.sa_handler = removeWatchedFileAndDie;
    sigemptyset (&action.sa_mask);
    for (size_t i = 0; i < std::size (signals); ++i)
    {
        ::sigaction (signals[i], &action, &previous[i]);
        // A signal the process was started to ignore (a background job's interrupt, a
        // hang-up under nohup) stays ignored.
        if (previous[i].sa_handler == SIG_IGN)
            ::sigaction (signals[i], &previous[i], nullptr);
    }
    armed = true;
}

InterruptCleanup::~InterruptCleanup()
{
    if (!armed.exchange (false))
        return;
    for (size_t i = 0; i < std::size (signals); ++i)
        ::sigaction (signals[i], &previous[i], nullptr);
}

} // namespace korvel
