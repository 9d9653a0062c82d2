// The application host: its start-up (studio engine on the default output, assets folder given),
// commands without a row answered as unhandled, and its shutdown waiting for background work
// before the engine that work uses is destroyed.
#include "app/ApplicationHost.h"
#include "bridge/AppFolders.h"

#include <gtest/gtest.h>
#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
using qorbridge::CallThread;
using qorbridge::CommandArgs;

// What the slow rows saw; plain functions cannot carry a fixture.
std::atomic<bool> gSlowRowStarted { false };
std::atomic<bool> gSlowRowFinished { false };
Clock::time_point gSlowRowFinishedAt;
juce::String gLogSeenAtTheEnd;

/** Like an export: long work that reads the engine again at its end. */
juce::var slowWork (StudioEngine& engine, const CommandArgs&)
{
    gSlowRowStarted = true;
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    gLogSeenAtTheEnd = engine.getEngineLogText();
    gSlowRowFinishedAt = Clock::now();
    gSlowRowFinished = true;
    return "done";
}

constexpr qorbridge::StudioCommandRow slowRows[] = {
    { "slowOnWorker", CallThread::worker, slowWork },
    { "slowOnPool", CallThread::loadingPool, slowWork },
};

const qorbridge::StudioCommandRow* findSlowRow (const juce::String& name)
{
    for (const auto& row : slowRows)
        if (name == row.name)
            return &row;
    return nullptr;
}

struct ApplicationHostTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
};

TEST_F (ApplicationHostTest, StartsTheStudioEngineAndGivesItTheAssetsFolder)
{
    ApplicationHost host;
    auto* studio = host.getStudioEngine();
    ASSERT_NE (studio, nullptr);

    const auto log = studio->getEngineLogText();
    EXPECT_TRUE (log.startsWith (juce::String::fromUTF8 ("✅ QOR Engine Ready"))
                 || log.startsWith (juce::String::fromUTF8 ("❌ Desktop: falha ao abrir a saida de audio: ")))
        << log;

    const auto assets = resolveAssetsRoot();
    ASSERT_TRUE (assets.isDirectory()) << "the build's assets folder exists";
    EXPECT_EQ (studio->getRootPath(), assets.getFullPathName());
    EXPECT_FALSE (host.isArmed());
}

TEST_F (ApplicationHostTest, ExportCommandsAnswerFromTheirWorkerThread)
{
    ApplicationHost host;
    for (const auto* command : { "encodeWavToMp3", "exportLivePadsWav", "exportLivePadsMp3" })
    {
        SCOPED_TRACE (command);
        int completions = 0;
        juce::var result;
        host.getGateway().invoke ("qor_call", { command, CommandArgs { "/nonexistent/a.wav", "/nonexistent/a.mp3" } },
                                  [&] (juce::var v) { ++completions; result = v; });
        EXPECT_EQ (completions, 0) << "the work runs on a worker, not on the message thread";
        for (int i = 0; i < 100 && completions == 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (completions, 1);
        // Nothing to convert, nothing to export: an empty text, not the unhandled reply.
        EXPECT_EQ (result, juce::var (juce::String()));
    }
}

TEST_F (ApplicationHostTest, ClosingWaitsForBackgroundWorkBeforeTheEngineGoes)
{
    for (const auto* command : { "slowOnWorker", "slowOnPool" })
    {
        SCOPED_TRACE (command);
        gSlowRowStarted = false;
        gSlowRowFinished = false;
        gLogSeenAtTheEnd = {};

        auto host = std::make_unique<ApplicationHost> (qorbridge::CommandTables { .findStudio = findSlowRow });
        const auto startLog = host->getStudioEngine()->getEngineLogText();
        bool answered = false;
        host->getGateway().invoke ("qor_call", { command, CommandArgs() }, [&] (juce::var) { answered = true; });

        for (int i = 0; i < 500 && ! gSlowRowStarted; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        ASSERT_TRUE (gSlowRowStarted);

        host.reset();
        const auto closedAt = Clock::now();

        ASSERT_TRUE (gSlowRowFinished) << "the host waited for the work";
        EXPECT_LE (gSlowRowFinishedAt, closedAt);
        EXPECT_EQ (gLogSeenAtTheEnd, startLog) << "the engine was still whole at the work's end";

        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_FALSE (answered) << "no reply after the host closed";
    }
}
} // namespace
