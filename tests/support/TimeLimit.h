#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace korvel::test
{

/** Runs `work` on a thread of its own and waits up to `limitMs` for its result; nothing when
    it takes longer. Work that overstays is left to end on its own, so that a hang fails the
    test at once instead of stalling the run: give it only what it owns (captured by value).
    Work that ends in time is joined, so that what it captured is gone before the result is
    given back (the leak check at exit would otherwise race the thread's last release). */
template <typename Work>
auto resultWithin (int limitMs, Work work) -> std::optional<decltype (work())>
{
    using Result = decltype (work());
    auto task = std::make_shared<std::packaged_task<Result()>> (std::move (work));
    auto future = task->get_future();
    std::thread worker (
        [task]() mutable
        {
            (*task)();
            task.reset();
        });
    task.reset();
    if (future.wait_for (std::chrono::milliseconds (limitMs)) != std::future_status::ready)
    {
        worker.detach();
        return std::nullopt;
    }
    worker.join();
    return future.get();
}

} // namespace korvel::test
