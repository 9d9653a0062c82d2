// The per-block functions the live callback runs: no allocation nor free in steady state, no waiting
// when another thread holds the effect lock (the chains are skipped, the pads play dry).
#include "PadAudioFixtures.h"

#include "support/AllocationCounter.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>

using namespace padtest;

namespace
{
constexpr int block = 256;

struct RealTimeTest : ::testing::Test
{
    void SetUp() override
    {
        const auto sine = writeSine (temp.folder, "sine");
        const auto burst = writeBurst (temp.folder, "burst");
        loadAndSettle (*engine, 0, 0, sine);
        loadAndSettle (*engine, 0, 1, burst);
        engine->setPadAudioStretch (0, 1, 1.37);   // resampled
        engine->setPadAudioFades (0, 1, 0.1, 0.1);
        engine->setPadAudioTrim (0, 1, 0.01, 0.3);  // short loop: wraps inside blocks
        engine->addPadEffect (0, 1, "Booster");
        engine->setPadEffectParameter (0, 1, 0, "level", 1.0f);
        engine->addPadEffect (0, 1, "Delay");
        engine->addPadEffect (0, 2, "Chorus");     // a MIDI pad: takes the sampler output
        engine->addSynthEffect (0, "Booster");
        engine->setSynthEffectParameter (0, 0, "level", 1.0f);
        engine->addSynthEffect (0, "Reverb");
        engine->addEffect (0, "Compressor");
        for (int p : { 0, 1, 2 })
            engine->previewPadAudio (0, p);
        engine->startPadNow (0, 2);
    }

    /** One block of what the callback does for channel 0 and input 0. */
    void runBlock()
    {
        channel.clear();
        engine->renderChannelPads (0, channel, block);
        engine->processSynthChain (0, channel, block);
        input.clear();
        engine->processInputChain (0, input, block);
    }

    TempFolder temp;
    std::unique_ptr<StudioEngine> engine = makeEngine (block);
    juce::AudioBuffer<float> channel { 2, block };
    juce::AudioBuffer<float> input { 2, block };
};
} // namespace

TEST_F (RealTimeTest, SteadyStateBlocksAllocateNothing)
{
    for (int i = 0; i < 50; ++i)
        runBlock();

    testsupport::ScopedAllocationCounter counter;
    for (int i = 0; i < 400; ++i)  // more than two passes of the short loop
        runBlock();
    EXPECT_EQ (counter.stop(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    EXPECT_FALSE (testsupport::isSilent (channel.getReadPointer (0), block));

    // A pad stopping and its tail running out allocate nothing either.
    engine->stopPadNow (0, 1);
    testsupport::ScopedAllocationCounter tailCounter;
    for (int i = 0; i < (int) (6.5 * rate / block); ++i)
        runBlock();
    EXPECT_EQ (tailCounter.stop(), 0u);
    EXPECT_EQ (tailCounter.frees(), 0u);
}

TEST_F (RealTimeTest, BusyEffectLockSkipsChainsInsteadOfWaiting)
{
    for (int i = 0; i < 20; ++i)
        runBlock();

    std::atomic<bool> held { false }, release { false };
    std::thread editor ([&] {
        const std::lock_guard<std::mutex> guard (engine->getEffectLock());
        held = true;
        while (! release.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });
    while (! held.load())
        std::this_thread::yield();

    // Both boosters (x6 each) are skipped: the channel holds only the dry players, at most
    // 0.5 x cos(pi/4) each.
    float loudest = 0.0f;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i)
    {
        runBlock();
        loudest = std::max (loudest, testsupport::peak (channel.getReadPointer (0), block));
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;

    release = true;
    editor.join();

    EXPECT_LT (std::chrono::duration<double> (elapsed).count(), 1.0);
    EXPECT_GT (loudest, 0.3f);
    EXPECT_LT (loudest, 0.5f * 0.7072f * 2.0f);

    // Once the lock is free again the chains run: the boosters make the channel far louder.
    float wet = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        runBlock();
        wet = std::max (wet, testsupport::peak (channel.getReadPointer (0), block));
    }
    EXPECT_GT (wet, 2.0f * loudest);
}
