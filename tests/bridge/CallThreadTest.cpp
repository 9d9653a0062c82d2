// Each command row runs on the thread it names, reached through the gateway the way the page
// reaches it: message rows at once on the message thread, loading-pool rows one at a time in
// arrival order off it, worker rows on threads of their own; the file table is asked first.
#include "bridge/NativeGateway.h"
#include "studio/StudioEngine.h"

#include <gtest/gtest.h>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using qorbridge::CallThread;
using qorbridge::CommandArgs;

/** What a test row saw when it ran. */
struct Visit
{
    juce::String label;
    bool onMessageThread = false;
    std::thread::id thread;
};

// Rows are plain functions, so what they see is kept here; the fixture resets it.
struct RowLog
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Visit> visits;
    int running = 0;
    int mostRunningAtOnce = 0;
    int arrivedAtMeeting = 0;
};
RowLog gLog;

bool onMessageThread()
{
    return juce::MessageManager::getInstance()->isThisTheMessageThread();
}

/** Notes the visit, stays args[1] ms, answers its label (args[0]). */
juce::var visit (const CommandArgs& args)
{
    {
        const std::lock_guard<std::mutex> guard (gLog.lock);
        gLog.visits.push_back ({ args[0].toString(), onMessageThread(), std::this_thread::get_id() });
        gLog.mostRunningAtOnce = std::max (gLog.mostRunningAtOnce, ++gLog.running);
    }
    std::this_thread::sleep_for (std::chrono::milliseconds ((int) args[1]));
    const std::lock_guard<std::mutex> guard (gLog.lock);
    --gLog.running;
    return args[0];
}

/** Waits until args[0] rows have arrived here (at most 10 s); answers whether they all did. */
juce::var meetOthers (StudioEngine&, const CommandArgs& args)
{
    std::unique_lock<std::mutex> guard (gLog.lock);
    ++gLog.arrivedAtMeeting;
    gLog.changed.notify_all();
    return gLog.changed.wait_for (guard, std::chrono::seconds (10), [&] { return gLog.arrivedAtMeeting >= (int) args[0]; });
}

constexpr qorbridge::StudioCommandRow studioRows[] = {
    { "onMessage", CallThread::message, [] (StudioEngine&, const CommandArgs& a) { return visit (a); } },
    { "onPool", CallThread::loadingPool, [] (StudioEngine&, const CommandArgs& a) { return visit (a); } },
    { "onWorker", CallThread::worker, [] (StudioEngine&, const CommandArgs& a) { return visit (a); } },
    { "meetOthers", CallThread::worker, meetOthers },
    { "inBothTables", CallThread::message, [] (StudioEngine&, const CommandArgs&) -> juce::var { return "studio"; } },
};

constexpr qorbridge::FileCommandRow fileRows[] = {
    { "inBothTables", CallThread::message, [] (const qorbridge::FileCommandTarget&, const CommandArgs&) -> juce::var { return "files"; } },
};

template <typename Row, size_t size>
const Row* findIn (const Row (&rows)[size], const juce::String& name)
{
    for (const auto& row : rows)
        if (name == row.name)
            return &row;
    return nullptr;
}

struct CallThreads : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<StudioEngine> studio = std::make_unique<StudioEngine>();
    std::shared_ptr<DawEngine> daw;
    juce::ThreadPool pool { 1 };
    qorbridge::WorkerThreads workers;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::unique_ptr<juce::FileChooser> pick, save;
    bool armed = false;
    qorbridge::NativeGateway gateway { { studio, daw, pool, workers, alive, pick, save, armed,
                                         { [] (const juce::String& n) { return findIn (fileRows, n); },
                                           [] (const juce::String&) -> const qorbridge::DawCommandRow* { return nullptr; },
                                           [] (const juce::String& n) { return findIn (studioRows, n); } } } };

    /** Completions in the order they arrived, each with whether it came on the message thread. */
    std::vector<std::pair<juce::var, bool>> replies;

    CallThreads()
    {
        const std::lock_guard<std::mutex> guard (gLog.lock);
        gLog.visits.clear();
        gLog.running = gLog.mostRunningAtOnce = gLog.arrivedAtMeeting = 0;
    }

    ~CallThreads() override
    {
        pool.removeAllJobs (true, 10000);
        workers.waitForAll (10000);
    }

    void send (const juce::String& command, const CommandArgs& args)
    {
        gateway.invoke ("qor_call", { command, args }, [this] (juce::var v) { replies.emplace_back (v, onMessageThread()); });
    }

    /** Runs the message loop until `count` replies have come, at most 10 s. */
    bool awaitReplies (size_t count)
    {
        for (int i = 0; i < 1000 && replies.size() < count; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return replies.size() == count;
    }
};

TEST_F (CallThreads, EachRowRunsOnTheThreadItNames)
{
    struct Case { const char* command; bool runsOnMessageThread; };
    const Case cases[] = {
        { "onMessage", true },
        { "onPool", false },
        { "onWorker", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        replies.clear();
        gLog.visits.clear();

        send (c.command, { juce::String (c.command), 0 });
        // A message row has answered before the call returns; the others answer later, through
        // the message loop.
        EXPECT_EQ (replies.size(), c.runsOnMessageThread ? 1u : 0u);
        ASSERT_TRUE (awaitReplies (1));
        EXPECT_EQ (replies[0].first.toString(), c.command);
        EXPECT_TRUE (replies[0].second) << "replies come on the message thread";

        const std::lock_guard<std::mutex> guard (gLog.lock);
        ASSERT_EQ (gLog.visits.size(), 1u);
        EXPECT_EQ (gLog.visits[0].onMessageThread, c.runsOnMessageThread);
    }
}

TEST_F (CallThreads, LoadingPoolRowsRunOneAtATimeInArrivalOrder)
{
    const juce::StringArray labels { "first", "second", "third", "fourth", "fifth" };
    for (const auto& label : labels)
        send ("onPool", { label, 20 });
    ASSERT_TRUE (awaitReplies ((size_t) labels.size()));

    const std::lock_guard<std::mutex> guard (gLog.lock);
    EXPECT_EQ (gLog.mostRunningAtOnce, 1);
    ASSERT_EQ (gLog.visits.size(), (size_t) labels.size());
    for (int i = 0; i < labels.size(); ++i)
    {
        EXPECT_EQ (gLog.visits[(size_t) i].label, labels[i]) << "ran in arrival order";
        EXPECT_EQ (replies[(size_t) i].first.toString(), labels[i]) << "answered in arrival order";
        EXPECT_EQ (gLog.visits[(size_t) i].thread, gLog.visits[0].thread) << "one pool thread";
        EXPECT_FALSE (gLog.visits[(size_t) i].onMessageThread);
    }
}

TEST_F (CallThreads, WorkerRowsRunBesideEachOther)
{
    // Each of the three waits until all three have arrived: that only ends well when every one
    // has a thread of its own.
    for (int i = 0; i < 3; ++i)
        send ("meetOthers", { 3 });
    ASSERT_TRUE (awaitReplies (3));
    for (const auto& reply : replies)
        EXPECT_TRUE ((bool) reply.first);
}

TEST_F (CallThreads, FileTableFirstUnknownNamesUnhandledAtOnce)
{
    send ("inBothTables", {});
    send ("inNoTable", {});
    ASSERT_EQ (replies.size(), 2u) << "both answered before their calls returned";
    EXPECT_EQ (replies[0].first.toString(), "files");
    EXPECT_EQ (juce::JSON::toString (replies[1].first, true), "{\"__unhandled\": true}");
}

TEST_F (CallThreads, BackgroundRepliesAreDroppedOnceTheHostCloses)
{
    send ("onPool", { juce::String ("pool"), 100 });
    send ("onWorker", { juce::String ("worker"), 100 });
    alive->store (false);
    pool.removeAllJobs (true, 10000);
    ASSERT_TRUE (workers.waitForAll (10000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_TRUE (replies.empty());
}
} // namespace
