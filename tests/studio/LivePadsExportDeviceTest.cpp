// The live-pads render on the JACK device: a routing change asked for while it renders answers at
// once and waits for the render's end, so the render equals one made without it; afterwards the
// change reaches the device and the engine plays on it again.
#include "../live/LiveFixtures.h"
#include "StudioFixtures.h"
#include "studio/StudioStartup.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace
{
struct Rendered
{
    bool ok = false;
    std::vector<float> left, right;
};

struct ExportOnJack : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    livetest::TempFolder temp;
    std::unique_ptr<StudioEngine> studio;

    void SetUp() override
    {
        if (! studiotest::jackServerReachable())
            GTEST_SKIP() << "no JACK server reachable (start `jackd --no-realtime -d dummy -r 48000 -p 1024`)";
        startStudioEngine (studio);
        ASSERT_TRUE (studio->getDeviceHost().hasOpenDevice());

        studio->loadInstrument (4, livetest::writeSineInstrument (temp.folder, "sine", 440.0, 20.0).getFullPathName());
        for (const int pad : { 0, 1 })
        {
            const auto loop = livetest::writeMidiLoop (temp.folder.getChildFile ("loop" + juce::String (pad) + ".mid"),
                                                       { { 0.0, 1.0, 69 + 12 * pad }, { 2.0, 1.0, 64 } }, 120.0, 5, 4.0);
            studio->loadPadLoop (4, pad, loop.getFullPathName(), "loop");
        }
        studio->waitForPadLoopLoads();
    }

    void TearDown() override
    {
        if (studio != nullptr)
            studio->waitForPadLoopLoads();
        studio.reset();
    }

    /** Renders on a worker thread; `duringRender` runs on this (the message) thread while the
        render stands still at its twentieth block. */
    Rendered render (const std::function<void()>& duringRender = {})
    {
        Rendered r;
        std::atomic<bool> paused { false }, resume { false };
        std::thread worker ([&] {
            int blocks = 0;
            r.ok = studio->renderLivePadsOffline ([] (double, juce::int64) { return true; },
                                                  [&] (const juce::AudioBuffer<float>& block, int n) {
                                                      r.left.insert (r.left.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
                                                      r.right.insert (r.right.end(), block.getReadPointer (1), block.getReadPointer (1) + n);
                                                      if (++blocks == 20 && duringRender)
                                                      {
                                                          paused = true;
                                                          for (int i = 0; i < 500 && ! resume.load(); ++i)
                                                              juce::Thread::sleep (10);
                                                      }
                                                      return true;
                                                  });
        });
        if (duringRender)
        {
            for (int i = 0; i < 1000 && ! paused.load(); ++i)
                juce::Thread::sleep (5);
            EXPECT_TRUE (paused.load()) << "the render reached its twentieth block";
            duringRender();
            resume = true;
        }
        worker.join();
        return r;
    }
};
} // namespace

TEST_F (ExportOnJack, ARoutingChangeDuringTheRenderWaitsForItsEnd)
{
    const auto reference = render();
    ASSERT_TRUE (reference.ok);
    ASSERT_GT (reference.left.size(), 100000u);
    EXPECT_GT (testsupport::rms (reference.left.data(), (int) reference.left.size()), 0.01);

    double answeredMs = -1.0;
    const auto routed = render ([&] {
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        studio->setAudioRouting ("None", "System Default");
        answeredMs = juce::Time::getMillisecondCounterHiRes() - t0;
        EXPECT_TRUE (studio->isLivePadsExportRunning());
        // Long enough for a device that had the engine back to run many blocks through it.
        juce::Thread::sleep (400);
    });
    ASSERT_TRUE (routed.ok);
    EXPECT_GE (answeredMs, 0.0);
    EXPECT_LT (answeredMs, 100.0) << "the routing call answers while the render runs";

    ASSERT_EQ (routed.left.size(), reference.left.size());
    EXPECT_EQ (std::memcmp (routed.left.data(), reference.left.data(), routed.left.size() * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (routed.right.data(), reference.right.data(), routed.right.size() * sizeof (float)), 0);

    // The change held back is made on the message thread once the render has ended.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    EXPECT_EQ (studio->getEngineLogText(), juce::String::fromUTF8 ("✅ Saída-only ativa (playback)."));
    const int cycles = studio->getAudioCycles();
    EXPECT_TRUE (studiotest::waitFor ([&] { return studio->getAudioCycles() > cycles + 5; }, 3000))
        << "the device plays the engine again";
}
