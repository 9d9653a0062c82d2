// The application host: its start-up (studio engine on the default output, the timeline engine
// on the same device and the studio engine's controller MIDI, assets folder given to both),
// commands without a row answered as unhandled, and its shutdown: background work waited for
// before the engine that work uses is destroyed, the timeline off the device before the studio
// engine (which owns the device) goes, even while something else still holds a share of it, and a
// close in the middle of a long instrument load that ends at once. Started in the background,
// calls made meanwhile are answered by the engines once they exist.
#include "support/DrivenDevice.h"
#include "app/ApplicationHost.h"
#include "bridge/AppFolders.h"
#include "daw/DawEngine.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using qorbridge::CallThread;
using qorbridge::CommandArgs;

// What the slow rows saw; plain functions cannot carry a fixture.
std::atomic<bool> gSlowRowStarted { false };
// Set by slowWork only after its last read of the engine, from a worker or pool thread, so it is
// atomic. The close test reads it right after the host is destroyed, so true there means the
// destruction waited for the work.
std::atomic<bool> gSlowRowFinished { false };
// Compared with the moment host.reset() returns. A finish time no later than that moment shows the
// close waited for the work.
Clock::time_point gSlowRowFinishedAt;
// The engine log as read at the very end of the work. It equals the log taken before the call only
// if the engine was still intact when the work ended.
juce::String gLogSeenAtTheEnd;

/** Like an export: long work that reads the engine again at its end. */
juce::var slowWork (StudioEngine& engine, const CommandArgs&)
{
    // Tells the test thread that the row is running, so the host is closed in the middle of the
    // work and not before a thread has picked the row up.
    gSlowRowStarted = true;
    // 400 ms keeps the work going well past the moment the test destroys the host.
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    // This read after the sleep is what needs the engine to still exist while the host is closing.
    gLogSeenAtTheEnd = engine.getEngineLogText();
    // The time is taken before the flag is set, so a true flag always comes with its finish time.
    gSlowRowFinishedAt = Clock::now();
    gSlowRowFinished = true;
    return "done";
}

// The same work is registered under two call threads, so the close is checked for waiting on both
// the worker path and the loading-pool path.
constexpr qorbridge::StudioCommandRow slowRows[] = {
    { "slowOnWorker", CallThread::worker, slowWork },
    { "slowOnPool", CallThread::loadingPool, slowWork },
};

// Given to the host as its studio command lookup. It scans the two rows by name and gives nullptr
// for any other name.
const qorbridge::StudioCommandRow* findSlowRow (const juce::String& name)
{
    for (const auto& row : slowRows)
        if (name == row.name)
            return &row;
    return nullptr;
}

// Every test needs JUCE's message manager, because gateway replies and the host's start-up use the
// message loop. The initialiser lives as long as the test.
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
    // Either start-up line is accepted, so a machine with no usable audio output still passes. The
    // log is printed on failure.
    EXPECT_TRUE (log.startsWith (juce::String::fromUTF8 ("✅ QOR Engine Ready"))
                 || log.startsWith (juce::String::fromUTF8 ("❌ Desktop: falha ao abrir a saida de audio: ")))
        << log;

    const auto assets = resolveAssetsRoot();
    ASSERT_TRUE (assets.isDirectory()) << "the build's assets folder exists";
    // The studio engine's root must be exactly the folder the build resolves, compared as full
    // path names.
    EXPECT_EQ (studio->getRootPath(), assets.getFullPathName());
    EXPECT_FALSE (host.isArmed());
}

TEST_F (ApplicationHostTest, ExportCommandsAnswerFromTheirWorkerThread)
{
    ApplicationHost host;
    // Each export command gets paths that do not exist, so it finds nothing to do and answers
    // quickly.
    for (const auto* command : { "encodeWavToMp3", "exportLivePadsWav", "exportLivePadsMp3" })
    {
        SCOPED_TRACE (command);
        int completions = 0;
        juce::var result;
        host.getGateway().invoke ("qor_call", { command, CommandArgs { "/nonexistent/a.wav", "/nonexistent/a.mp3" } },
                                  [&] (juce::var v) { ++completions; result = v; });
        // This is checked right after invoke returns. A reply counted already would mean the
        // command ran inline on the calling thread.
        EXPECT_EQ (completions, 0) << "the work runs on a worker, not on the message thread";
        // Waits up to 100 × 50 ms = 5 s, running the message loop so that a reply posted to it can
        // reach the callback.
        for (int i = 0; i < 100 && completions == 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        // Exactly one reply: a second call of the callback would also fail here.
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
        // The flags are globals shared by both loop cases, so they are cleared before each case.
        gSlowRowStarted = false;
        gSlowRowFinished = false;
        gLogSeenAtTheEnd = {};

        // The host gets only the slow studio lookup. The other command tables keep their defaults.
        auto host = std::make_unique<ApplicationHost> (qorbridge::CommandTables { .findStudio = findSlowRow });
        // The log is taken before the work starts, as the reference for what the work must still
        // see at its end.
        const auto startLog = host->getStudioEngine()->getEngineLogText();
        bool answered = false;
        host->getGateway().invoke ("qor_call", { command, CommandArgs() }, [&] (juce::var) { answered = true; });

        // Polls up to 500 × 2 ms = 1 s for the row to start.
        for (int i = 0; i < 500 && ! gSlowRowStarted; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        ASSERT_TRUE (gSlowRowStarted);

        // Destroys the host on this thread while the work is still sleeping on another.
        host.reset();
        const auto closedAt = Clock::now();

        ASSERT_TRUE (gSlowRowFinished) << "the host waited for the work";
        EXPECT_LE (gSlowRowFinishedAt, closedAt);
        EXPECT_EQ (gLogSeenAtTheEnd, startLog) << "the engine was still whole at the work's end";

        // Runs the loop for 100 ms, so any reply that had been queued would have a chance to
        // arrive.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_FALSE (answered) << "no reply after the host closed";
    }
}

TEST_F (ApplicationHostTest, QuittingDuringATimelineExportCancelsItAtOnceAndLeavesNoFile)
{
    // A random 64-bit hex suffix gives each run its own temporary folder.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("halvorin-quit-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("long.mp3");

    auto host = std::make_unique<ApplicationHost>();
    // A raw pointer, used only while the host, which holds the engine, is still alive.
    auto* daw = host->getDawEngine().get();
    // A note after more than a quarter of an hour: minutes of encoding to the end.
    const int slot = daw->addTrackOfType ("late", DawTrack::midiTrack);
    // A positive result means the clip was added. The late start is what makes the export long.
    ASSERT_GT (daw->addMidiClipFromJson (slot, R"({"start":2000,"length":4,"notes":[{"b":0,"l":1,"n":60,"v":100}]})"), 0);
    host->getGateway().invoke ("qor_call", { "dawExportMp3", CommandArgs { target.getFullPathName() } }, [] (juce::var) {});
    // Polls up to 1000 × 2 ms = 2 s for the export to begin.
    for (int i = 0; i < 1000 && ! daw->isExporting(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    ASSERT_TRUE (daw->isExporting());
    // Another 200 ms puts the encoding well under way, so the quit lands on a running export.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    const auto quitAt = Clock::now();
    host.reset();
    const auto quitMs = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - quitAt).count();
    // 2000 ms bounds the quit. An export of several minutes that was waited on would exceed this
    // by far.
    EXPECT_LT (quitMs, 2000) << "the host waited for the export";
    // Counts files and folders alike, so a leftover partial output or temporary file of either
    // kind would fail the test.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0);
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).isEmpty())
        << "no file, and no temporary file, is left";
    // The folder is removed even though the checks above expect it to be empty.
    folder.deleteRecursively();
}

TEST_F (ApplicationHostTest, ClosingDuringALongInstrumentLoadEndsAtOnce)
{
    // The shipped piano: 120 compressed files, seconds of decoding on any machine.
    const juce::String piano = "QOR_Instruments_M4A/001_piano.sfz";
    const auto assets = resolveAssetsRoot();
    // Skips unless both the instrument file and at least 100 files in its sample folder are
    // present. A partial install would finish loading too quickly to be interrupted.
    if (! assets.getChildFile (piano).existsAsFile()
        || assets.getChildFile ("QOR_Instruments_M4A/Piano").getNumberOfChildFiles (juce::File::findFiles) < 100)
        GTEST_SKIP() << "piano not installed (run scripts/install-piano)";

    struct Case
    {
        const char* command;
        const char* loadingLog; // what the engine's log starts with once the load runs
        // True when the load log is read from the timeline engine, false when it is read from the
        // studio engine.
        bool timeline;
    };
    const Case cases[] = {
        { "dawLoadTrackInstrument", "⏳ [DAW] A carregar: ", true },      // a worker thread
        { "dawLoadTrackInstrumentAsync", "⏳ [DAW] A carregar: ", true }, // the timeline's instrument pool
        { "loadSFZSync", "⏳ [ANDROID SYNC] A carregar: ", false },       // the loading pool
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        auto host = std::make_unique<ApplicationHost>();
        auto* studio = host->getStudioEngine();
        std::weak_ptr<DawEngine> timeline = host->getDawEngine();
        // Timeline cases load into a fresh MIDI track. The studio case uses slot 2 as it stands.
        const int slot = c.timeline ? host->getDawEngine()->addTrackOfType ({}, DawTrack::midiTrack) : 2;
        host->getGateway().invoke ("qor_call", { c.command, CommandArgs { slot, piano } }, [] (juce::var) {});

        // Locks the weak pointer on every call. It is only called while the host still holds the
        // timeline.
        const auto loadLog = [&] {
            auto daw = timeline.lock();
            return c.timeline ? daw->getLastLoadLog() : studio->getEngineLogText();
        };
        // Polls up to 500 × 10 ms = 5 s until the log shows the load has begun.
        for (int i = 0; i < 500 && ! loadLog().startsWith (juce::String::fromUTF8 (c.loadingLog)); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        ASSERT_TRUE (loadLog().startsWith (juce::String::fromUTF8 (c.loadingLog))) << loadLog();
        std::this_thread::sleep_for (std::chrono::milliseconds (300)); // some files decoded, most not
        // Checked again after 300 ms. If the load had already ended, a fast close would prove
        // nothing.
        ASSERT_TRUE (loadLog().startsWith (juce::String::fromUTF8 (c.loadingLog))) << "the load ended before the close";

        const auto closing = Clock::now();
        host.reset();
        // A close that waited for the whole decode would take seconds and fail this bound.
        EXPECT_LT (Clock::now() - closing, std::chrono::seconds (2)) << "the close waited for the load";
        // The host held the only share, so destroying it must also end the timeline.
        EXPECT_TRUE (timeline.expired());
    }
}

TEST_F (ApplicationHostTest, BothEnginesRenderEveryBlockOfTheOneDevice)
{
    ApplicationHost host;
    auto* studio = host.getStudioEngine();
    auto daw = host.getDawEngine();
    ASSERT_NE (daw, nullptr);
    EXPECT_EQ (daw->getRootPath(), resolveAssetsRoot().getFullPathName()) << "the same assets folder as the studio";
    // Both engines are compared by the address of one device manager, which proves they share a
    // single device.
    EXPECT_EQ (daw->getAttachedDeviceManager(), &studio->getDeviceHost().manager) << "the studio engine's device";
    EXPECT_TRUE (daw->isMidiInputAttached()) << "linked to the studio engine's controller MIDI";

    // Swaps in a device the test drives by hand, at 48 kHz with 256-sample blocks.
    auto* device = testsupport::openDrivenDevice (studio->getDeviceHost().manager, 48000.0, 256);
    ASSERT_NE (device, nullptr);
    // The metronome while playing gives the timeline audible output without loading any
    // instrument.
    daw->setMetronomeEnabled (true);
    daw->play();

    const int studioBefore = studio->getAudioCycles();
    const int timelineBefore = daw->getCallbackCount();
    const float peak = device->render (100);
    // Each rendered block must reach both engines exactly once: 100 blocks add 100 to each
    // counter.
    EXPECT_EQ (studio->getAudioCycles() - studioBefore, 100);
    EXPECT_EQ (daw->getCallbackCount() - timelineBefore, 100);
    // Only the timeline is producing sound here, so a peak above 0.05 shows its audio is mixed
    // into the device output.
    EXPECT_GT (peak, 0.05f) << "the timeline's metronome reaches the device's output";
    daw->stop();
}

// A timeline command that keeps working (and holds its share of the engine) for a while.
std::atomic<bool> gTimelineWorkStarted { false };
// Read after the host is gone. True means the engine still answered a full status after 300 ms, so
// the close waited for the worker.
std::atomic<bool> gTimelineWorkSawAWholeEngine { false };

juce::var timelineWork (DawEngine& daw, const CommandArgs&)
{
    gTimelineWorkStarted = true;
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    // A status that holds the "tr" key counts as coming from an intact engine.
    gTimelineWorkSawAWholeEngine = juce::JSON::parse (daw.getStatusJson()).hasProperty ("tr");
    return {};
}

constexpr qorbridge::DawCommandRow timelineRows[] = { { "timelineWork", CallThread::worker, timelineWork } };

const qorbridge::DawCommandRow* findTimelineRow (const juce::String& name)
{
    // A single row, so the name is compared with it directly.
    return name == timelineRows[0].name ? &timelineRows[0] : nullptr;
}

TEST_F (ApplicationHostTest, TheTimelineLeavesTheDeviceBeforeTheStudioEngineGoes)
{
    enum class OtherShare { none, runningWorker, keptPastTheHost };
    struct Case
    {
        const char* what;
        OtherShare share;
    };
    const Case cases[] = {
        { "nothing else holds the timeline", OtherShare::none },
        { "a timeline worker runs at close", OtherShare::runningWorker },
        { "a share outlives the host", OtherShare::keptPastTheHost },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        gTimelineWorkStarted = false;
        gTimelineWorkSawAWholeEngine = false;

        // The host gets only the timeline lookup, so "timelineWork" resolves to a row on the
        // worker thread.
        auto host = std::make_unique<ApplicationHost> (qorbridge::CommandTables { .findDaw = findTimelineRow });
        auto* device = testsupport::openDrivenDevice (host->getStudioEngine()->getDeviceHost().manager, 48000.0, 256);
        ASSERT_NE (device, nullptr);
        // A weak pointer watches the timeline's lifetime without extending it.
        std::weak_ptr<DawEngine> timeline = host->getDawEngine();
        // Only the third case keeps a share of its own past the host. The other cases hold
        // nullptr.
        auto kept = c.share == OtherShare::keptPastTheHost ? host->getDawEngine() : nullptr;

        if (c.share == OtherShare::runningWorker)
        {
            host->getGateway().invoke ("qor_call", { "timelineWork", CommandArgs() }, [] (juce::var) {});
            // Polls up to 1 s, so the close happens while the worker sleeps and holds its share.
            for (int i = 0; i < 500 && ! gTimelineWorkStarted; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            ASSERT_TRUE (gTimelineWorkStarted);
        }

        // The device stops while the studio engine is being destroyed: see which timeline is
        // still there, and whether one more block would still reach it.
        bool timelineAliveAtStop = false;
        // Stays -1 unless a timeline was still alive when the device stopped.
        int blocksReachingTimeline = -1;
        // The device stops while the studio engine's device manager is being torn down. The
        // timeline's state is sampled at exactly that moment.
        device->onStop = [&] {
            if (auto alive = timeline.lock())
            {
                timelineAliveAtStop = true;
                const int before = alive->getCallbackCount();
                // One more block through the manager's callback. If the timeline's counter rises,
                // the timeline was still attached to the device.
                device->render (1);
                blocksReachingTimeline = alive->getCallbackCount() - before;
            }
        };

        host.reset();

        if (c.share == OtherShare::runningWorker)
            EXPECT_TRUE (gTimelineWorkSawAWholeEngine) << "the host waited for the worker";

        if (c.share == OtherShare::keptPastTheHost)
        {
            EXPECT_TRUE (timelineAliveAtStop);
            // 0 means the surviving timeline was detached from the device before the studio engine
            // ended.
            EXPECT_EQ (blocksReachingTimeline, 0) << "its callback was gone before the studio engine's end";
            EXPECT_FALSE (kept->isMidiInputAttached()) << "unhooked from the studio engine's MIDI";
            EXPECT_EQ (kept->getAttachedDeviceManager(), nullptr);
            // Drops the last share after the host is gone.
            kept.reset(); // the last share: its destructor must leave the destroyed device manager alone
        }
        else
        {
            // With no outside share, the worker's share included, the timeline must already be
            // destroyed when the device stops.
            EXPECT_FALSE (timelineAliveAtStop) << "destroyed before the studio engine";
        }
        // In every case, no share of the timeline is left once the test's own share is released.
        EXPECT_TRUE (timeline.expired());
    }
}
} // namespace

TEST_F (ApplicationHostTest, CallsMadeWhileTheEnginesStartInTheBackgroundAreAnsweredByThem)
{
    const auto engineReady = juce::String::fromUTF8 ("✅ QOR Engine Ready");
    const auto noDevice = juce::String::fromUTF8 ("❌ Desktop: falha ao abrir a saida de audio: ");
    struct Case
    {
        const char* command;
        CommandArgs args;
        std::function<bool (const juce::var&)> answeredByTheEngine;
    };
    const Case cases[] = {
        { "getEngineLog", {}, [&] (const juce::var& v) { return v.toString().startsWith (engineReady) || v.toString().startsWith (noDevice); } },
        { "getDawStatus", {}, [] (const juce::var& v) { return juce::JSON::parse (v.toString()).hasProperty ("tr"); } },
        // A worker row: nothing to export answers an empty text, not the unhandled reply.
        { "exportLivePadsWav", { "/nonexistent/a.wav" }, [] (const juce::var& v) { return v == juce::var (juce::String()); } },
    };

    // Default command tables, with the engines created in the background instead of in the
    // constructor.
    ApplicationHost host ({}, ApplicationHost::EngineStart::inBackground);
    // The engines reach the host through the message loop, which has not run yet.
    ASSERT_EQ (host.getStudioEngine(), nullptr);

    // One empty slot per case, filled by its reply.
    std::vector<std::optional<juce::var>> answers (std::size (cases));
    for (size_t i = 0; i < std::size (cases); ++i)
        host.getGateway().invoke ("qor_call", { cases[i].command, cases[i].args }, [&answers, i] (juce::var v) {
            EXPECT_FALSE (answers[i].has_value()) << "answered twice";
            answers[i] = v;
        });

    const auto allAnswered = [&] { return std::all_of (answers.begin(), answers.end(), [] (auto& a) { return a.has_value(); }); };
    // Waits up to 2000 × 10 ms = 20 s, running the loop that both finishes the start-up and
    // carries the replies.
    for (int i = 0; i < 2000 && ! allAnswered(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].command);
        ASSERT_TRUE (answers[i].has_value());
        EXPECT_TRUE (cases[i].answeredByTheEngine (*answers[i])) << juce::JSON::toString (*answers[i], true);
    }

    auto* studio = host.getStudioEngine();
    ASSERT_NE (studio, nullptr);
    auto daw = host.getDawEngine();
    ASSERT_NE (daw, nullptr);
    // Once started in the background, the engines are linked to each other just as in the
    // synchronous start.
    EXPECT_EQ (daw->getAttachedDeviceManager(), &studio->getDeviceHost().manager);
    EXPECT_TRUE (daw->isMidiInputAttached());
    EXPECT_EQ (studio->getRootPath(), resolveAssetsRoot().getFullPathName());
    EXPECT_EQ (daw->getRootPath(), resolveAssetsRoot().getFullPathName());
}

TEST_F (ApplicationHostTest, ClosingWhileTheEnginesStartReleasesThemAndAnswersNothing)
{
    bool answered = false;
    {
        // The host goes out of scope with a call still pending, before any message loop has run.
        ApplicationHost host ({}, ApplicationHost::EngineStart::inBackground);
        host.getGateway().invoke ("qor_call", { "getEngineLog", CommandArgs() }, [&] (juce::var) { answered = true; });
    }
    // Checks the engine's static live-instance pointer, so this holds even though the host no
    // longer exists to be asked.
    EXPECT_EQ (StudioEngine::sLiveInstance.load(), nullptr) << "the studio engine started meanwhile is gone";

    // Gives any queued reply or start-up message 200 ms to run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_FALSE (answered) << "no reply after the host closed";
}
