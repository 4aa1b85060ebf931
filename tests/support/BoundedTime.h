#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace korvel::test
{

/** Runs `work` on a thread of its own and waits for it at most `limitMs`. Work that is still
    going then ends the test process at once with a failure (a thread that cannot be stopped
    must not hold the test), so the caller only ever sees work that finished. */
inline void finishWithin (int limitMs, const char* what, std::function<void()> work)
{
    std::packaged_task<void()> task (std::move (work));
    auto done = task.get_future();
    std::thread thread (std::move (task));
    if (done.wait_for (std::chrono::milliseconds (limitMs)) != std::future_status::ready)
    {
        std::fprintf (stderr, "FAILED: %s did not finish within %d ms\n", what, limitMs);
        std::fflush (stderr);
        std::_Exit (1);
    }
    thread.join();
    done.get();
}

} // namespace korvel::test
