// The studio's effect chains: chain descriptions replacing a running chain, the swap seen from a
// rendering thread, pad chain slots and the effect operations' index checks.
#include "PadAudioFixtures.h"

#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace padtest;

namespace
{
/** n Booster effects of the given level: the chain's gain is (1 + 5 × level)^n. */
juce::String boosters (int n, double level)
{
    // Each item is a JSON object with a Booster level; boosters (2, 0.2) gives two effects of 1 +
    // 5 × 0.2 = 2, a gain of 4, and n = 0 gives "[]".
    juce::StringArray items;
    for (int i = 0; i < n; ++i)
        items.add ("{\"type\":\"Booster\",\"params\":{\"level\":" + juce::String (level) + "}}");
    return "[" + items.joinIntoString (",") + "]";
}

/** The gain an input chain applies to a constant block of 0.01. */
float inputChainGain (StudioEngine& engine, int input)
{
    // Both channels hold the constant 0.01; only sample 100 of the left channel is read, so the
    // result is one measured ratio of output to input.
    juce::AudioBuffer<float> block (2, 256);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.01f, 256);
    engine.processInputChain (input, block, 256);
    return block.getSample (0, 100) / 0.01f;
}

// Each test gets its own engine, set up for 512-sample blocks.
struct ChainsTest : ::testing::Test
{
    std::unique_ptr<StudioEngine> engine = makeEngine();
};
} // namespace

TEST_F (ChainsTest, ChainDescriptionReplacesTheInputChainAndLogs)
{
    engine->applyChain (1, boosters (2, 0.2));
    EXPECT_NEAR (inputChainGain (*engine, 1), 4.0f, 1e-4);
    EXPECT_EQ (engine->getEngineLogText(), juce::String::fromUTF8 ("✅ applyChain: 2 efeitos prontos no canal 1"));

    // Invalid JSON and non-arrays leave the running chain alone.
    for (const auto* bad : { "[{\"type\":", "{\"type\":\"Booster\"}", "42" })
    {
        // The three strings are cut-off JSON, a single object instead of an array, and a bare
        // number: each one keeps the gain of 4 and logs the invalid-JSON message.
        engine->applyChain (1, bad);
        EXPECT_NEAR (inputChainGain (*engine, 1), 4.0f, 1e-4) << bad;
        EXPECT_EQ (engine->getEngineLogText(), juce::String::fromUTF8 ("⚠️ applyChain: JSON inválido para canal 1"));
    }

    // Unknown types are skipped, disabled effects pass audio unchanged.
    engine->applyChain (1, "[{\"type\":\"Boostr\"},{\"type\":\"Booster\",\"enabled\":false,\"params\":{\"level\":1}}]");
    // "Boostr" is dropped, leaving only the disabled Booster, which would give 6 at level 1 if it
    // ran; a gain of 1 shows it is passed over.
    EXPECT_EQ (engine->inputChain (1).size(), 1);
    EXPECT_NEAR (inputChainGain (*engine, 1), 1.0f, 1e-4);

    engine->applyChain (1, "[]");
    EXPECT_EQ (engine->inputChain (1).size(), 0);
    EXPECT_EQ (engine->getEngineLogText(), juce::String::fromUTF8 ("✅ applyChain: 0 efeitos prontos no canal 1"));

    // Out of range: nothing changes, nothing is logged.
    engine->applyChain (4, boosters (1, 0.2));
    // Index 4 for the input chain and 16 for the synth chain are out of range; the log still shows
    // the message from the empty chain above.
    engine->applySynthChain (16, boosters (1, 0.2));
    EXPECT_EQ (engine->getEngineLogText(), juce::String::fromUTF8 ("✅ applyChain: 0 efeitos prontos no canal 1"));
}

TEST_F (ChainsTest, RenderingThreadNeverSeesAHalfBuiltChain)
{
    // Chain A: three x3 boosters (27); chain B: two x2 boosters (4). A partly built A would give 3 or
    // 9, a partly built B 2; a skipped block (lock busy) gives 1.
    const auto chainA = boosters (3, 0.4);
    // Chain A: 1 + 5 × 0.4 = 3 per booster, so 3³ = 27; chain B: (1 + 5 × 0.2)² = 4.
    const auto chainB = boosters (2, 0.2);
    engine->applyChain (0, chainA);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, bad { 0 }, skipped { 0 };
    // Stands in for the audio callback, sorting the gain of each block from right channel sample
    // 64 into skipped, expected or bad.
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 128);
        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.01f, 128);
            engine->processInputChain (0, block, 128);
            const float gain = block.getSample (1, 64) / 0.01f;
            // The tolerance for 27 is ten times wider than for 4 because the larger gain scales
            // the float rounding error.
            if (std::abs (gain - 1.0f) < 1e-3f)
                ++skipped;
            else if (std::abs (gain - 27.0f) > 1e-2f && std::abs (gain - 4.0f) > 1e-3f)
                ++bad;
            ++blocks;
        }
    });

    // Waiting for 10 blocks makes sure the rendering thread is running before the swaps start.
    while (blocks.load() < 10)
        std::this_thread::yield();
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    // Swaps at least 400 times, alternating B and A, and keeps going until 5000 blocks have run or
    // 5 s have passed.
    for (int i = 0; i < 400 || (blocks.load() < 5000 && juce::Time::getMillisecondCounter() < deadline); ++i)
        engine->applyChain (0, i % 2 == 0 ? chainB : chainA);
    running = false;
    audio.join();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (bad.load(), 0);
    // Blocks are allowed to be skipped, but not every one of them.
    EXPECT_LT (skipped.load(), blocks.load());
}

TEST_F (ChainsTest, SynthChainOperationsAndIndexChecks)
{
    engine->addSynthEffect (3, "Booster");
    // The unknown effect type, synth channel 16 and input 4 are all ignored, leaving one Booster
    // on channel 3.
    engine->addSynthEffect (3, "NoSuchEffect");
    engine->addSynthEffect (16, "Booster");
    engine->addEffect (4, "Booster");
    ASSERT_EQ (engine->channelChain (3).size(), 1);

    engine->setSynthEffectParameter (3, 0, "level", 0.2f);
    // Slot 5 does not exist, so the gain stays 1 + 5 × 0.2 = 2.
    engine->setSynthEffectParameter (3, 5, "level", 1.0f);

    juce::AudioBuffer<float> block (2, 64);
    // A single 0.1 impulse at sample 10; the ratio read back at the same sample is the chain's
    // gain.
    const auto gainOf = [&] {
        block.clear();
        block.setSample (0, 10, 0.1f);
        engine->processSynthChain (3, block, 64);
        return block.getSample (0, 10) / 0.1f;
    };
    EXPECT_NEAR (gainOf(), 2.0f, 1e-5);
    engine->setSynthEffectBypass (3, 0, true);
    EXPECT_NEAR (gainOf(), 1.0f, 1e-5);
    engine->setSynthEffectBypass (3, 0, false);
    EXPECT_NEAR (gainOf(), 2.0f, 1e-5);

    engine->applySynthChain (3, "not json");
    EXPECT_EQ (engine->channelChain (3).size(), 1);
    engine->clearSynthEffects (3);
    EXPECT_EQ (engine->channelChain (3).size(), 0);
}

TEST_F (ChainsTest, RemovingTheLastPadEffectDeletesTheSlotAndThePadPlaysDry)
{
    TempFolder temp;
    loadAndSettle (*engine, 5, 2, writeSine (temp.folder, "sine"));
    engine->addPadEffect (5, 2, "Booster");
    engine->addPadEffect (5, 2, "Booster");
    engine->addPadEffect (5, 9, "Booster");
    engine->setPadEffectParameter (5, 2, 0, "level", 0.2f);
    // Pads 2 and 9 of channel 5 each have a chain, so the count is 2.
    EXPECT_EQ (engine->getPadChainCount (5), 2);

    engine->previewPadAudio (5, 2);
    // 20 blocks of 512 give 10240 samples; the RMS over samples 4096 to 8191 stays clear of the
    // start.
    const auto level = [&] {
        const auto out = renderChannelPads (*engine, 5, 20, 512);
        return testsupport::rms (out.left.data() + 4096, 4096);
    };
    const double wet = level();

    engine->removePadEffect (5, 2, 7);  // no such index: nothing changes
    EXPECT_EQ (engine->padChain (5, 2)->size(), 2);
    engine->removePadEffect (5, 2, 0);
    engine->removePadEffect (5, 2, 0);
    // Once both effects are removed the pad's slot is deleted, not left empty, so padChain returns
    // null and only pad 9's slot is counted.
    EXPECT_EQ (engine->padChain (5, 2), nullptr);
    EXPECT_EQ (engine->getPadChainCount (5), 1);
    EXPECT_NEAR (wet / level(), 2.0, 0.01);

    engine->clearPadEffects (5, 9);
    EXPECT_EQ (engine->getPadChainCount (5), 0);
    // The dry level is the sine's RMS of 0.354 times the centre-pan left gain cos(π/4) ≈ 0.707,
    // about 0.25.
    EXPECT_NEAR (level(), 0.5 / std::sqrt (2.0) * std::cos (0.25 * juce::MathConstants<double>::pi), 0.005);
}

TEST_F (ChainsTest, MasterChainOperations)
{
    engine->addMasterEffect ("Booster");
    engine->addMasterEffect ("Booster");
    engine->addMasterEffect ("Nope");
    ASSERT_EQ (engine->getMasterBus().chain.size(), 2);
    engine->setMasterEffectParameter (1, "level", 0.2f);
    engine->setMasterEffectBypass (0, true);
    EXPECT_FALSE (engine->getMasterBus().chain.isEnabled (0));
    // Index 2 is out of range with two effects and is ignored; removing index 0 removes the
    // bypassed Booster, leaving the enabled one.
    engine->removeMasterEffect (2);
    engine->removeMasterEffect (0);
    ASSERT_EQ (engine->getMasterBus().chain.size(), 1);
    EXPECT_TRUE (engine->getMasterBus().chain.isEnabled (0));
    engine->clearMasterEffects();
    EXPECT_EQ (engine->getMasterBus().chain.size(), 0);
}
