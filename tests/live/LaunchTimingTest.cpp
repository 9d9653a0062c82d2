// When launched pads start: at once when nothing plays, at the next bar of the launch clock, at
// the longest loop's wrap, and the preview pad injected at the scene's position. Onsets are
// measured in the rendered audio.
#include "LiveFixtures.h"
#include "studio/StudioLaunchState.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

using namespace livetest;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr float onsetThreshold = 0.02f;
constexpr int barSamples = 88200; // 4 beats at 120 BPM

struct LaunchFixture : ::testing::Test
{
    TempFolder temp;
    LiveRig rig { rate, blockSize };
    StudioEngine& engine = *rig.engine;

    void SetUp() override
    {
        const auto sfz = writeSineInstrument (temp.folder, "sine", 440.0);
        for (int c = 4; c < 8; ++c)
            rig.loadInstrument (c, sfz);
        rig.start();
    }

    juce::File loop (const juce::String& name, const std::vector<Note>& notes, double endBeat = 0.0)
    {
        return writeMidiLoop (temp.folder.getChildFile (name + ".mid"), notes, 120.0, 1, endBeat);
    }
};
} // namespace

TEST_F (LaunchFixture, QueuedPadStartsInTheNextBlockWhenNothingPlays)
{
    rig.loadLoop (4, 0, loop ("downbeat", { { 0.0, 1.0 } }));
    engine.playPad (4, 0, "");
    EXPECT_TRUE (engine.getPadIsQueued (4, 0));

    const auto audio = rig.render (blockSize);
    EXPECT_TRUE (engine.getPadIsPlaying (4, 0));
    EXPECT_FALSE (engine.getPadIsQueued (4, 0));
    const int onset = testsupport::firstOnset (audio.data(), (int) audio.size(), onsetThreshold);
    ASSERT_GE (onset, 0);
    EXPECT_LT (onset, 64);
}

TEST_F (LaunchFixture, PadQueuedWhileAnotherPlaysStartsAtTheBar)
{
    // The first pad plays on a muted channel: it runs the clock without being heard.
    rig.loadLoop (4, 0, loop ("bar", { { 0.0, 1.0 } }));
    rig.loadLoop (5, 0, loop ("other", { { 0.0, 1.0 } }));
    engine.setChannelMute (4, true);
    engine.playPad (4, 0, "");
    rig.block();
    ASSERT_TRUE (engine.getPadIsPlaying (4, 0));

    // Queue directly: with a pad playing, playPad would join at the loop's wrap instead.
    engine.queuePadForBar (5, 0);
    const auto audio = rig.render (barSamples + 4 * blockSize);
    const int onset = testsupport::firstOnset (audio.data(), (int) audio.size(), onsetThreshold);

    // The first pad started at the beginning of the previous block.
    const int sinceFirstStart = onset + blockSize;
    EXPECT_NEAR (sinceFirstStart, barSamples, blockSize);
    EXPECT_TRUE (engine.getPadIsPlaying (5, 0));
}

TEST_F (LaunchFixture, PlayPadWhileALoopPlaysJoinsAtItsWrap)
{
    // A two-bar master: a join waits for its wrap, not for the next bar.
    rig.loadLoop (4, 0, loop ("master", { { 0.0, 1.0 }, { 7.0, 0.5 } }));
    ASSERT_DOUBLE_EQ (engine.getPadLoopLength (4, 0), 4.0);
    rig.loadLoop (5, 0, loop ("joiner", { { 0.0, 1.0 } }));
    engine.setChannelMute (4, true);
    engine.playPad (4, 0, "");
    rig.block();

    engine.playPad (5, 0, "");
    EXPECT_EQ (gSceneJoinPad[5].load(), 0);
    EXPECT_FALSE (engine.getPadIsQueued (5, 0));

    const auto audio = rig.render (2 * barSamples + 4 * blockSize);
    const int onset = testsupport::firstOnset (audio.data(), (int) audio.size(), onsetThreshold);
    EXPECT_NEAR (onset + blockSize, 2 * barSamples, blockSize);
    EXPECT_EQ (gSceneJoinPad[5].load(), -1);
    EXPECT_TRUE (engine.getPadIsPlaying (5, 0));
}

TEST_F (LaunchFixture, PreviewPadIsInjectedAtTheScenePosition)
{
    rig.loadLoop (4, 0, loop ("scene", { { 0.0, 0.1 } }, 8.0));
    // The preview plays a short note on every beat.
    std::vector<Note> beats;
    for (int b = 0; b < 8; ++b)
        beats.push_back ({ (double) b, 0.1 });
    rig.loadLoop (4, 99, loop ("preview", beats));

    engine.playAllChannels();
    rig.render ((int) (1.3 * rate));
    const double position = engine.getPadPosition (4, 0);
    ASSERT_GT (position, 1.0);
    ASSERT_LT (position, 1.5);
    const auto before = rig.render (blockSize);
    ASSERT_TRUE (testsupport::isSilent (before.data(), blockSize, onsetThreshold));

    engine.playPad (4, 99, "");
    EXPECT_FALSE (engine.getPadIsPlaying (4, 0));
    EXPECT_TRUE (engine.getPadIsPlaying (4, 99));
    EXPECT_DOUBLE_EQ (engine.getPadPosition (4, 99), engine.getPadPosition (4, 0));

    // The beats already passed are skipped: the next note is beat 3 (1.5 reference seconds).
    const double injectedAt = engine.getPadPosition (4, 99);
    const auto audio = rig.render ((int) rate);
    const int onset = testsupport::firstOnset (audio.data(), (int) audio.size(), onsetThreshold);
    EXPECT_NEAR (onset, (1.5 - injectedAt) * rate, blockSize);
}
