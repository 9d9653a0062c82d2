// Pad chain tails: after a pad stops its effects keep ringing for 6 seconds, are then cleared once,
// and from there on the pad's chain is not run at all.
#include "PadAudioFixtures.h"

#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

using namespace padtest;

namespace
{
/** Passes audio through and counts how often it is run and cleared. */
class CountingEffect final : public AudioEffect
{
public:
    juce::String getName() const override { return "Counting"; }
    void prepare (const juce::dsp::ProcessSpec&) override {}
    void process (const juce::dsp::AudioBlock<float>&) override { ++processed; }
    void applyParameter (const juce::String&, float) override {}
    void reset() override { ++resets; }

    int processed = 0;
    int resets = 0;
};

constexpr int block = 512;
} // namespace

TEST (PadChainTail, DelayRingsForSixSecondsThenTheChainCostsNothing)
{
    TempFolder temp;
    auto engine = makeEngine (block);
    loadAndSettle (*engine, 8, 4, writeBurst (temp.folder, "burst"));
    engine->setPadAudioMode (8, 4, 1);

    engine->addPadEffect (8, 4, "Delay");
    engine->setPadEffectParameter (8, 4, 0, "time", 0.5f);
    engine->setPadEffectParameter (8, 4, 0, "feedback", 0.9f);
    engine->setPadEffectParameter (8, 4, 0, "level", 1.0f);
    auto counter = std::make_unique<CountingEffect>();
    auto* counting = counter.get();
    engine->padChain (8, 4)->append (std::move (counter));

    engine->previewPadAudio (8, 4);
    const int playBlocks = 20;
    auto played = renderChannelPads (*engine, 8, playBlocks, block);
    EXPECT_FALSE (testsupport::isSilent (played.left.data(), played.size()));

    engine->stopPadNow (8, 4);
    const int processedAtStop = counting->processed;
    const int tailBlocks = (int) std::ceil (6.0 * rate / block);
    auto tail = renderChannelPads (*engine, 8, tailBlocks + 200, block);

    // The echoes are heard after the pad stopped, and well into the six seconds.
    const auto echoes = testsupport::onsets (tail.left.data(), tail.size(), 0.01f, 2000);
    ASSERT_FALSE (echoes.empty());
    EXPECT_GT (echoes.back(), (int) (3.0 * rate));

    // The chain ran for the tail's blocks only, was cleared exactly once, and then not run again.
    EXPECT_NEAR (counting->processed - processedAtStop, tailBlocks, 1);
    EXPECT_EQ (counting->resets, 1);
    EXPECT_FALSE (engine->padChain (8, 4)->isTailActive());
    EXPECT_TRUE (testsupport::isSilent (tail.left.data() + (tailBlocks + 1) * block, 199 * block));

    const int processedAfterTail = counting->processed;
    renderChannelPads (*engine, 8, 50, block);
    EXPECT_EQ (counting->processed, processedAfterTail);
    EXPECT_EQ (counting->resets, 1);
}

TEST (PadChainTail, SamplerOutputGoesThroughTheFirstPlayingMidiPadsChain)
{
    auto engine = makeEngine (block);
    engine->addPadEffect (2, 10, "Booster");
    engine->setPadEffectParameter (2, 10, 0, "level", 0.2f);
    engine->addPadEffect (2, 11, "Booster");
    engine->setPadEffectParameter (2, 11, 0, "level", 1.0f);
    engine->startPadNow (2, 10);
    engine->startPadNow (2, 11);

    // channelBuffer holds the sampler's output when the pads run: only pad 10's chain (x2) gets it.
    juce::AudioBuffer<float> channel (2, block);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (channel.getWritePointer (ch), 0.1f, block);
    engine->renderChannelPads (2, channel, block);
    EXPECT_NEAR (channel.getSample (0, 100), 0.2f, 1e-5f);
    EXPECT_NEAR (channel.getSample (1, 100), 0.2f, 1e-5f);
}
