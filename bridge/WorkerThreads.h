// The worker threads of the bridge: one thread per long command (exports, imports, heavy reports,
// transfers), counted so that the host can wait for them before it destroys the engines they use.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qorbridge
{
class WorkerThreads
{
public:
    WorkerThreads() = default;
    WorkerThreads (const WorkerThreads&) = delete;
    WorkerThreads& operator= (const WorkerThreads&) = delete;
    /** Threads still running here were given up by waitForAll's time limit: they are left to end
        on their own (their bookkeeping outlives this object). */
    ~WorkerThreads();

    /** Runs `work` on a new thread of its own. */
    void start (std::function<void()> work);

    /** Waits until every started thread has ended, at most `timeoutMs`; true when they all have
        (they are then joined). */
    bool waitForAll (int timeoutMs);

private:
    // Shared with the threads: a thread still running after its owner is gone counts down here.
    struct Count
    {
        std::mutex lock;
        std::condition_variable ended;
        int running = 0;
    };

    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    void joinEnded();

    std::shared_ptr<Count> count = std::make_shared<Count>();
    std::vector<Worker> workers;
};
} // namespace qorbridge
