// The engine's audio-pad operations: loading and removing files, settings stored clamped, preview.
#include "PadAudioFixtures.h"

#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace padtest;

namespace
{
struct PadAudioEngineTest : ::testing::Test
{
    TempFolder temp;
    // A fresh engine for each test.
    std::unique_ptr<StudioEngine> engine = makeEngine();
};
} // namespace

TEST_F (PadAudioEngineTest, LoadingReportsTheFileAndRaisesTheSceneScanLimit)
{
    const auto file = writeBurst (temp.folder, "burst");
    engine->loadPadAudioFile (2, 20, file.getFullPathName());

    const auto& player = engine->getPadAudioPlayer (2, 20);
    EXPECT_TRUE (player.loaded.load());
    // The burst is one second long, and the trim length starts as the whole file.
    EXPECT_NEAR (engine->getPadAudioFileSeconds (2, 20), 1.0, 1e-9);
    EXPECT_NEAR (player.trimLength.load(), 1.0, 1e-9);
    // Pad 20 raises the scan limit to 21, the pad index plus one.
    EXPECT_EQ (engine->getSceneScanLimit(), 21);
    EXPECT_TRUE (engine->getEngineLogText().startsWith (juce::String::fromUTF8 ("🎵 Áudio carregado no Pad 20")));

    // The preview pad never widens the scan, and the limit never shrinks.
    engine->loadPadAudioFile (2, 99, file.getFullPathName());
    engine->loadPadAudioFile (3, 5, file.getFullPathName());
    EXPECT_EQ (engine->getSceneScanLimit(), 21);
}

TEST_F (PadAudioEngineTest, UnreadableFileLeavesThePadAsItWas)
{
    const auto good = writeBurst (temp.folder, "burst");
    engine->loadPadAudioFile (1, 3, good.getFullPathName());
    // A snapshot compared after the failed loads.
    const auto waveform = engine->getPadAudioWaveform (1, 3);

    const auto bogus = temp.folder.getChildFile ("bogus.wav");
    bogus.replaceWithText ("not audio at all");
    // An unreadable file and a missing one both fail and leave the loaded file, path and waveform
    // in place.
    engine->loadPadAudioFile (1, 3, bogus.getFullPathName());
    engine->loadPadAudioFile (1, 3, temp.folder.getChildFile ("missing.wav").getFullPathName());

    const auto& player = engine->getPadAudioPlayer (1, 3);
    EXPECT_TRUE (player.loaded.load());
    EXPECT_EQ (player.getFilePath(), good.getFullPathName());
    EXPECT_EQ (engine->getPadAudioWaveform (1, 3), waveform);
}

TEST_F (PadAudioEngineTest, EmptyPathRemovesTheAudio)
{
    loadAndSettle (*engine, 1, 3, writeBurst (temp.folder, "burst"));
    engine->previewPadAudio (1, 3);
    // Preview and reverse are set first, so removal is shown to clear playing and both reverse
    // flags.
    engine->setPadAudioReverse (1, 3, true);
    // An empty path removes the audio instead of trying to load a file.
    engine->loadPadAudioFile (1, 3, {});

    const auto& player = engine->getPadAudioPlayer (1, 3);
    EXPECT_FALSE (player.loaded.load());
    EXPECT_FALSE (player.playing.load());
    EXPECT_FALSE (player.reverseRequested.load());
    EXPECT_FALSE (player.reverseReady.load());
    EXPECT_EQ (engine->getPadAudioWaveform (1, 3), "[]");
    EXPECT_EQ (engine->getPadAudioFileSeconds (1, 3), 0.0);
    EXPECT_TRUE (player.getFilePath().isEmpty());
}

TEST_F (PadAudioEngineTest, SettingsAreStoredClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto& player = engine->getPadAudioPlayer (0, 7);

    // Trim start -3 becomes 0, and length 0.001 is raised to the minimum of 0.02 s.
    engine->setPadAudioTrim (0, 7, -3.0, 0.001);
    EXPECT_EQ (player.trimStart.load(), 0.0);
    EXPECT_EQ (player.trimLength.load(), 0.02);

    struct FadeCase
    {
        double in, out, storedIn, storedOut;
    };
    // Each fade is held within 0 to 0.5: 0.8 becomes 0.5, -1 becomes 0, 0.7 becomes 0.5, and NaN
    // becomes 0.
    for (const auto& c : { FadeCase { 0.8, -1.0, 0.5, 0.0 }, FadeCase { 0.2, 0.3, 0.2, 0.3 }, FadeCase { nan, 0.7, 0.0, 0.5 } })
    {
        engine->setPadAudioFades (0, 7, c.in, c.out);
        EXPECT_EQ (player.fadeIn.load(), c.storedIn);
        EXPECT_EQ (player.fadeOut.load(), c.storedOut);
    }

    struct PanCase
    {
        float pan, stored;
    };
    // Pan is held within -1 to 1, and NaN becomes centre, 0.
    for (const auto& c : { PanCase { 3.0f, 1.0f }, PanCase { -7.0f, -1.0f }, PanCase { 0.25f, 0.25f }, PanCase { nan, 0.0f } })
    {
        engine->setPadAudioPan (0, 7, c.pan);
        EXPECT_EQ (player.pan.load(), c.stored);
    }

    // Mode, stretch and gain are taken as given, except values that would poison the mix.
    engine->setPadAudioMode (0, 7, 5);
    engine->setPadAudioStretch (0, 7, 0.5);
    engine->setPadAudioGain (0, 7, 3.0f);
    EXPECT_EQ (player.mode.load(), 5);
    EXPECT_EQ (player.stretch.load(), 0.5);
    EXPECT_EQ (player.gain.load(), 3.0f);
    engine->setPadAudioGain (0, 7, nan);
    // A NaN gain is stored as 0.
    EXPECT_EQ (player.gain.load(), 0.0f);

    // Out-of-range pads are ignored.
    engine->setPadAudioGain (16, 7, 2.0f);
    engine->setPadAudioPan (0, 128, 0.5f);
    EXPECT_EQ (engine->getPadAudioFileSeconds (-1, 0), 0.0);
}

TEST_F (PadAudioEngineTest, StretchPlaysTheFileSlowerAndPreviewStartsAtOnce)
{
    loadAndSettle (*engine, 6, 1, writeBurst (temp.folder, "burst"));
    engine->setPadAudioStretch (6, 1, 2.0);
    engine->previewPadAudio (6, 1);
    EXPECT_TRUE (engine->getPadIsPlaying (6, 1));

    // Stretch 2 reads the file half as fast: a 1-second loop lasts 2 seconds.
    const auto out = renderChannelPads (*engine, 6, (int) std::ceil (4.5 * rate / 512), 512);
    const auto starts = testsupport::onsets (out.left.data(), out.size(), 0.02f, 4410);
    ASSERT_EQ (starts.size(), 3u);
    // 88200 samples is 2 s at 44.1 kHz, one pass of the stretched loop.
    EXPECT_NEAR (starts[1] - starts[0], 88200, 120);  // the second pass starts with the declick
    EXPECT_NEAR (starts[2] - starts[1], 88200, 3);

    // The burst's 1 kHz sounds an octave lower.
    EXPECT_NEAR (testsupport::zeroCrossingFrequencyHz (out.left.data() + starts[0] + 300, 500, rate), 500.0, 10.0);
}
