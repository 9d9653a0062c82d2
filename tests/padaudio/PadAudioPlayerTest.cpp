// The pad audio player measured on rendered output: loop and one-shot timing, trim, pan, region
// fades, and the flip to reversed playback once the reversed copy is ready.
#include "PadAudioFixtures.h"

#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <cmath>
#include <thread>

using namespace padtest;

namespace
{
struct PlayerTest : ::testing::Test
{
    TempFolder temp;
    std::unique_ptr<StudioEngine> engine = makeEngine();
    LivePadAudioPlayer& player = engine->getPadAudioPlayer (4, 0);
};

struct TimingCase
{
    int mode;
    int blockSize;
    int expectedOnsets;
};
} // namespace

TEST_F (PlayerTest, LoopRepeatsEveryRegionLengthAndOneShotStopsAfterOnePass)
{
    loadAndSettle (*engine, 4, 0, writeBurst (temp.folder, "burst"));

    // Block sizes that do and do not divide the 44100-sample loop: the period must not depend on them.
    const TimingCase cases[] = { { 0, 441, 4 }, { 0, 512, 4 }, { 0, 1000, 4 }, { 1, 512, 1 }, { 1, 441, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " block " << c.blockSize);
        engine->setPadAudioMode (4, 0, c.mode);
        player.playing = false;
        player.restart();

        const int blocks = (int) std::ceil (3.5 * rate / c.blockSize);
        const auto out = renderPlayer (player, blocks, c.blockSize);
        const auto starts = testsupport::onsets (out.left.data(), out.size(), 0.02f, 4410);

        ASSERT_EQ ((int) starts.size(), c.expectedOnsets);
        // Later passes start with the 6 ms declick, which delays the threshold crossing a little.
        for (size_t i = 2; i < starts.size(); ++i)
            EXPECT_NEAR (starts[i] - starts[i - 1], 44100, 2);
        if (starts.size() > 1)
            EXPECT_NEAR (starts[1] - starts[0], 44100, 60);
        EXPECT_EQ (player.playing.load(), c.mode == 0);
    }
}

TEST_F (PlayerTest, TrimStartsTheRegionInsideTheFile)
{
    loadAndSettle (*engine, 4, 0, writeBurst (temp.folder, "late", 22050));
    engine->setPadAudioMode (4, 0, 1);

    engine->setPadAudioTrim (4, 0, 0.5, 0.25);
    player.restart();
    auto out = renderPlayer (player, 40, 512);
    EXPECT_LT (testsupport::firstOnset (out.left.data(), out.size(), 0.02f), 300);
    // A 0.25 s one-shot region: nothing after it.
    EXPECT_TRUE (testsupport::isSilent (out.left.data() + 11100, out.size() - 11100));
    EXPECT_FALSE (player.playing.load());
}

TEST_F (PlayerTest, EqualPowerPanAndGain)
{
    loadAndSettle (*engine, 4, 0, writeSine (temp.folder, "sine"));
    const double sourceRms = 0.5 / std::sqrt (2.0);

    struct PanCase
    {
        float pan, gain;
        double left, right;
    };
    const PanCase cases[] = { { 0.0f, 1.0f, 0.7071, 0.7071 }, { -1.0f, 1.0f, 1.0, 0.0 }, { 1.0f, 0.5f, 0.0, 0.5 },
                              { 0.5f, 2.0f, 2.0 * std::cos (0.375 * juce::MathConstants<double>::pi),
                                2.0 * std::sin (0.375 * juce::MathConstants<double>::pi) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "pan " << c.pan << " gain " << c.gain);
        engine->setPadAudioPan (4, 0, c.pan);
        engine->setPadAudioGain (4, 0, c.gain);
        player.playing = false;
        player.restart();
        const auto out = renderPlayer (player, 40, 512);
        // Measure away from the start's declick.
        EXPECT_NEAR (testsupport::rms (out.left.data() + 4096, 8192) / sourceRms, c.left, 0.01);
        EXPECT_NEAR (testsupport::rms (out.right.data() + 4096, 8192) / sourceRms, c.right, 0.01);
    }
}

TEST_F (PlayerTest, RegionFadesShapeTheStartAndEnd)
{
    loadAndSettle (*engine, 4, 0, writeSine (temp.folder, "sine"));
    engine->setPadAudioMode (4, 0, 1);
    engine->setPadAudioFades (4, 0, 0.25, 0.25);
    player.restart();
    const auto out = renderPlayer (player, 87, 512);

    const auto level = [&] (double fromSeconds) { return testsupport::rms (out.left.data() + (int) (fromSeconds * rate), 1000); };
    EXPECT_LT (level (0.01), 0.05 * level (0.5));  // start of the fade-in
    EXPECT_LT (level (0.10), level (0.20));        // still rising
    EXPECT_GT (level (0.10), level (0.01));
    EXPECT_LT (level (0.85), 0.9 * level (0.5));   // fade-out falling
    EXPECT_GT (level (0.85), level (0.96));
    EXPECT_LT (level (0.96), 0.05 * level (0.5));  // nearly gone at the end
}

TEST_F (PlayerTest, ReverseFlipsToTheMirroredPositionWithADeclickOnceReady)
{
    loadAndSettle (*engine, 4, 0, writeRamp (temp.folder, "ramp"));
    player.restart();
    auto before = renderPlayer (player, 20, 512);  // forward up to ~0.23 s
    EXPECT_GT (before.left.back(), before.left[2000]);

    engine->setPadAudioReverse (4, 0, true);
    // Until the reversed reader is installed playback carries on forwards.
    ASSERT_TRUE (waitFor ([&] { return player.reverseReady.load(); }, 20000));
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    const auto flipPosition = player.position;
    const float valueAtFlip = 0.1f + 0.8f * (float) flipPosition / (float) rate;
    auto after = renderPlayer (player, 4, 512);

    EXPECT_TRUE (player.reverseActive);
    EXPECT_EQ (player.position, (juce::int64) rate - flipPosition + 4 * 512);
    // The jump is smoothed: it starts from silence and reaches the mirrored value within 6 ms...
    EXPECT_LT (std::abs (after.left[0]), 0.02f);
    EXPECT_LT (after.left[100], after.left[200]);
    // ...then the ramp runs downwards from where forward playback left it (left gain cos(pi/4)).
    const float gainLeft = std::cos (0.25f * juce::MathConstants<float>::pi);
    EXPECT_NEAR (after.left[300] / gainLeft, valueAtFlip, 0.02f);
    EXPECT_LT (after.left[1500], after.left[300]);
}

TEST_F (PlayerTest, WaveformReportsOneHundredPeaksWithThreeDecimals)
{
    EXPECT_EQ (engine->getPadAudioWaveform (4, 0), "[]");
    EXPECT_EQ (engine->getPadAudioWaveform (16, 0), "[]");

    loadAndSettle (*engine, 4, 0, writeBurst (temp.folder, "burst"));
    const auto json = engine->getPadAudioWaveform (4, 0);
    ASSERT_TRUE (json.startsWith ("[") && json.endsWith ("]"));
    EXPECT_FALSE (json.containsChar (' '));

    const auto values = juce::StringArray::fromTokens (json.substring (1, json.length() - 1), ",", "");
    ASSERT_EQ (values.size(), 100);
    for (const auto& value : values)
    {
        ASSERT_TRUE (value.containsOnly ("0123456789.")) << value;
        EXPECT_EQ (value.fromFirstOccurrenceOf (".", false, false).length(), 3) << value;
    }
    EXPECT_EQ (values[0], "0.500");  // the burst lies in the first of the 100 chunks
    EXPECT_EQ (values[50], "0.000");
}
