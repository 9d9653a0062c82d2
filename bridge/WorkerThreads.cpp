/*
 * Runs each long job on its own std::thread. Every thread shares a counter, mutex and condition
 * variable with its owner through a shared_ptr, and has its own ended flag. start reaps finished
 * threads and counts up before launching. The thread counts down under the lock and notifies, and
 * waitForAll waits for zero before joining.
 */
#include "bridge/WorkerThreads.h"

#include <algorithm>
#include <chrono>

namespace qorbridge
{
WorkerThreads::~WorkerThreads()
{
    // Joining here could block for good; the shared count keeps the threads' bookkeeping valid
    // after this object is gone.
    for (auto& worker : workers)
        if (worker.thread.joinable())
            worker.thread.detach();
}

void WorkerThreads::joinEnded()
{
    for (auto& worker : workers)
        if (worker.ended->load())
            worker.thread.join();

    // Only joined threads are no longer joinable, so exactly those are dropped.
    workers.erase (std::remove_if (workers.begin(), workers.end(), [] (const Worker& w) { return ! w.thread.joinable(); }),
                   workers.end());
}

void WorkerThreads::start (std::function<void()> work)
{
    joinEnded();

    auto ended = std::make_shared<std::atomic<bool>> (false);
    {
        const std::lock_guard<std::mutex> guard (count->lock);
        // Counted before the thread exists, so waitForAll cannot see zero while a started job has
        // yet to run.
        ++count->running;
    }

    std::thread thread ([count = count, ended, work = std::move (work)]() mutable {
        work();
        work = nullptr; // what the work captured goes while the owner still waits for it

        // The last touch of anything shared: after this the thread only returns.
        const std::lock_guard<std::mutex> guard (count->lock);
        ended->store (true);
        --count->running;
        count->ended.notify_all();
    });
    workers.push_back ({ std::move (thread), std::move (ended) });
}

bool WorkerThreads::waitForAll (int timeoutMs)
{
    {
        std::unique_lock<std::mutex> guard (count->lock);
        // On timeout nothing is joined and still-running threads stay in the list.
        if (! count->ended.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return count->running == 0; }))
            return false;
    }
    joinEnded();
    return true;
}
} // namespace qorbridge
