// Scene runs: the order scenes play in, when a scene ends (repeat counts and partial loops), the
// end of a run without project loop, and the batch status the page polls.
#include "LiveFixtures.h"

#include <gtest/gtest.h>

using namespace livetest;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr int barSamples = 88200;

struct SceneFixture : ::testing::Test
{
    TempFolder temp;
    LiveRig rig { rate, blockSize };
    StudioEngine& engine = *rig.engine;

    void SetUp() override
    {
        rig.loadInstrument (4, writeSineInstrument (temp.folder, "sine", 440.0));
        rig.start();
    }

    /** A loop of `bars` bars with a note at its start. */
    void loadBars (int pad, int bars)
    {
        const auto file = writeMidiLoop (temp.folder.getChildFile ("loop" + juce::String (pad) + ".mid"),
                                         { { 0.0, 1.0 }, { 4.0 * bars - 1.0, 0.5 } });
        rig.loadLoop (4, pad, file);
    }

    /** Renders until the current scene changes or the run stops; samples taken, -1 on timeout. */
    int samplesUntilSceneChanges (int maxSamples)
    {
        const int scene = engine.getGlobalScenePad();
        return rig.renderUntil ([&] { return engine.getGlobalScenePad() != scene || ! engine.isSceneRunning(); },
                                maxSamples);
    }
};
} // namespace

TEST_F (SceneFixture, WithoutProjectLoopTheRunPlaysTheRowsWithContentThenEnds)
{
    loadBars (0, 1);
    loadBars (2, 1);
    engine.setProjectLoopEnabled (false);
    engine.playAllChannels();
    EXPECT_EQ (engine.getGlobalScenePad(), 0);
    EXPECT_TRUE (engine.getPadIsPlaying (4, 0));

    EXPECT_NEAR (samplesUntilSceneChanges (3 * barSamples), barSamples, blockSize);
    EXPECT_EQ (engine.getGlobalScenePad(), 2);
    EXPECT_TRUE (engine.getPadIsPlaying (4, 2));
    EXPECT_FALSE (engine.getPadIsPlaying (4, 0));
    EXPECT_EQ (engine.getBatchPadStatus().indexOf ("\"f\""), -1);

    EXPECT_NEAR (samplesUntilSceneChanges (3 * barSamples), barSamples, blockSize);
    EXPECT_FALSE (engine.isSceneRunning());
    EXPECT_FALSE (engine.getPadIsPlaying (4, 2));

    const auto first = engine.getBatchPadStatus();
    EXPECT_TRUE (first.endsWith (",\"f\":1}")) << first;
    EXPECT_EQ (engine.getBatchPadStatus().indexOf ("\"f\""), -1);
    EXPECT_EQ (engine.getMetroBeat(), -1);
}

TEST_F (SceneFixture, WithProjectLoopTheRunWrapsToTheFirstRowWithContent)
{
    loadBars (0, 1);
    loadBars (3, 1);
    engine.playAllChannels();
    std::vector<int> visited;
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_GE (samplesUntilSceneChanges (3 * barSamples), 0);
        visited.push_back (engine.getGlobalScenePad());
    }
    EXPECT_TRUE (engine.isSceneRunning());
    EXPECT_EQ (visited, (std::vector<int> { 3, 0, 3, 0 }));
}

TEST_F (SceneFixture, RepeatCountsAndFractionsSetHowLongASceneLasts)
{
    struct Case
    {
        int bars;
        double repeat;
        int expectedSamples;
    };
    const Case cases[] = {
        { 1, 1.0, barSamples },
        { 1, 3.0, 3 * barSamples },
        { 2, 2.4, 4 * barSamples },     // rounds to 2 passes of 2 bars
        { 2, 0.5, barSamples },         // the first half of a 2-bar loop
        { 1, 0.25, barSamples / 4 },    // one beat of a 1-bar loop
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bars) + " bars, repeat " + juce::String (c.repeat));
        loadBars (0, c.bars);
        loadBars (1, 1);
        engine.setPadRepeatCount (4, 0, c.repeat);
        engine.playAllChannels();
        EXPECT_NEAR (samplesUntilSceneChanges (8 * barSamples), c.expectedSamples, blockSize);
        EXPECT_EQ (engine.getGlobalScenePad(), 1);
        engine.stopAllChannels();
    }
}

TEST_F (SceneFixture, RepeatCountSetterRoundsAndClamps)
{
    struct Case
    {
        double count;
        float fraction;
        int repeats;
    };
    const Case cases[] = { { 0.5, 0.5f, 1 }, { 0.05, 0.1f, 1 }, { 3.6, 1.0f, 4 }, { 40.0, 1.0f, 16 }, { 0.9995, 0.999f, 1 } };
    for (const auto& c : cases)
    {
        engine.setPadRepeatCount (2, 7, c.count);
        EXPECT_FLOAT_EQ (engine.getPadRepeatFraction (2, 7), c.fraction) << c.count;
        EXPECT_EQ (engine.getPadRepeatCount (2, 7), c.repeats) << c.count;
    }
}

TEST_F (SceneFixture, BatchStatusOfAFreshEngineIsEmpty)
{
    EXPECT_EQ (engine.getBatchPadStatus(), "{\"s\":0,\"p\":[],\"q\":[]}");
}

TEST_F (SceneFixture, BatchStatusReportsProgressOverAllRepeatsAndTheQueue)
{
    loadBars (0, 1);
    loadBars (1, 1);
    engine.setPadRepeatCount (4, 0, 2);
    engine.playAllChannels();
    // Half of the first of two passes: a quarter of the pad's whole run.
    rig.render (barSamples / 2 - blockSize);
    engine.queuePadForBar (4, 1);
    EXPECT_EQ (engine.getBatchPadStatus(), "{\"s\":0,\"p\":[[4,0,0.25]],\"q\":[[4,1]]}");
}

TEST_F (SceneFixture, PausedRunsSendNoPadNotesAndKeepTheirPlace)
{
    loadBars (0, 1);
    engine.playAllChannels();
    rig.render (barSamples / 4);
    engine.pauseMidi();
    const double position = engine.getPadPosition (4, 0);
    const auto paused = rig.render (barSamples / 2);
    EXPECT_DOUBLE_EQ (engine.getPadPosition (4, 0), position);
    EXPECT_EQ (engine.getMetroBeat(), -1);

    engine.resumeMidi();
    rig.render (blockSize);
    EXPECT_GT (engine.getPadPosition (4, 0), position);
    // Notes released at the pause have faded; nothing new was played meanwhile.
    EXPECT_LT (*std::max_element (paused.end() - blockSize, paused.end()), 0.01f);
}
