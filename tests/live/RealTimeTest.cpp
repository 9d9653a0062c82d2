// The callback's real-time contract: no allocation nor free in steady state with pads, scenes and
// the click running, and no waiting when another thread holds the render or effect lock.
#include "LiveFixtures.h"
#include "support/AllocationCounter.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

using namespace livetest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;

/** Holds a mutex on its own thread until released, as a loader or an effect edit would. */
class LockHolder
{
public:
    // The constructor returns only once the thread holds m, so the test goes on with the lock
    // taken. The thread keeps it until the destructor sets released.
    explicit LockHolder (std::mutex& m)
        : thread ([this, &m] {
              // Taken before signalling, so held becomes true only while m is really locked.
              const std::lock_guard<std::mutex> guard (m);
              {
                  std::unique_lock<std::mutex> lock (signal);
                  held = true;
                  changed.notify_all();
                  // The wait releases signal while sleeping, so the destructor can set released,
                  // while m stays locked throughout.
                  changed.wait (lock, [this] { return released; });
              }
          })
    {
        std::unique_lock<std::mutex> lock (signal);
        changed.wait (lock, [this] { return held; });
    }

    // Sets released under signal, wakes the thread and joins it; m is unlocked when the thread's
    // guard goes out of scope.
    ~LockHolder()
    {
        {
            const std::lock_guard<std::mutex> lock (signal);
            released = true;
        }
        changed.notify_all();
        thread.join();
    }

private:
    std::mutex signal;
    std::condition_variable changed;
    bool held = false, released = false;
    // Declared last so that signal, changed and the flags are constructed before the thread starts
    // and uses them.
    std::thread thread;
};

struct RealTimeFixture : ::testing::Test
{
    TempFolder temp;
    LiveRig rig { rate, blockSize };
    StudioEngine& engine = *rig.engine;

    void SetUp() override
    {
        const auto sfz = writeSineInstrument (temp.folder, "sine", 440.0, 1.0);
        // Short loops with many notes so wraps, note-offs and launches all happen while counting.
        std::vector<Note> notes;
        // Sixteen 0.2-beat notes a quarter beat apart, giving one bar dense with note-ons and
        // note-offs.
        for (int i = 0; i < 16; ++i)
            notes.push_back ({ i * 0.25, 0.2, 60 + i % 12 });
        const auto file = writeMidiLoop (temp.folder.getChildFile ("busy.mid"), notes);
        for (int c = 4; c < 12; ++c)
        {
            rig.loadInstrument (c, sfz);
            rig.loadLoop (c, 0, file);
            rig.loadLoop (c, 1, file);
            // A fractional repeat count and fades on pad 0 add more work to the blocks that are
            // counted.
            engine.setPadRepeatCount (c, 0, 0.5);
            engine.setPadFades (c, 0, 0.2f, 0.2f);
        }
        rig.start();
    }
};
} // namespace

TEST_F (RealTimeFixture, SteadyStateAllocatesNothing)
{
    // Free play with a bar launch and a join, then a scene run with the click on.
    for (int c = 4; c < 12; ++c)
        engine.playPad (c, 0, "");
    // Four warm-up blocks run outside the counters, so the first blocks after the pads start are
    // not counted.
    rig.render (blockSize * 4);
    {
        testsupport::ScopedAllocationCounter counter;
        for (int i = 0; i < 2000; ++i)
        {
            // Queued inside the counted region, so the queuing and the launch at the next bar are
            // both held to zero allocations and frees.
            if (i == 100)
                engine.queuePadForBar (5, 1);
            rig.block();
        }
        EXPECT_EQ (counter.stop(), 0u);
        EXPECT_EQ (counter.frees(), 0u);
    }
    // The queued pad has started within the 2000 blocks, about 5.3 s at 128 samples and 48 kHz.
    EXPECT_TRUE (engine.getPadIsPlaying (5, 1));

    engine.setMetronomeEnabled (true);
    engine.setMasterBusEnabled (true);
    engine.setMasterFades (0.5f, 0.0f);
    engine.setPadRepeatCount (4, 1, 2);
    engine.playAllChannels();
    rig.render (blockSize * 4);
    {
        testsupport::ScopedAllocationCounter counter;
        for (int i = 0; i < 4000; ++i)
            rig.block();
        EXPECT_EQ (counter.stop(), 0u);
        EXPECT_EQ (counter.frees(), 0u);
    }
}

TEST_F (RealTimeFixture, BusyRenderLockSkipsTheMixInsteadOfWaiting)
{
    engine.playPad (4, 0, "");
    rig.render (blockSize * 8);
    ASSERT_TRUE (engine.getPadIsPlaying (4, 0));
    engine.setMetronomeEnabled (true);

    std::vector<float> audio;
    double position = 0.0;
    {
        // While the render lock is held the callback skips the mix. The 16 blocks still return
        // quickly, the pad's position stays put and the output is silent.
        const LockHolder holder (engine.getRenderLock());
        position = engine.getPadPosition (4, 0);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        audio = rig.render (blockSize * 16);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);
        EXPECT_DOUBLE_EQ (engine.getPadPosition (4, 0), position);
    }
    EXPECT_TRUE (testsupport::isSilent (audio.data(), (int) audio.size()));

    // Once the holder is destroyed and the lock freed, the pad moves on and sound returns.
    const auto resumed = rig.render (blockSize * 8);
    EXPECT_GT (engine.getPadPosition (4, 0), position);
    EXPECT_FALSE (testsupport::isSilent (resumed.data(), (int) resumed.size(), 1.0e-3f));
}

TEST_F (RealTimeFixture, BusyEffectLockDoesNotStopTheMix)
{
    engine.playPad (4, 0, "");
    rig.render (blockSize * 8);

    // Unlike the render lock, a held effect lock does not silence the output.
    const LockHolder holder (engine.getEffectLock());
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto audio = rig.render (blockSize * 16);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);
    EXPECT_FALSE (testsupport::isSilent (audio.data(), (int) audio.size(), 1.0e-3f));
}
