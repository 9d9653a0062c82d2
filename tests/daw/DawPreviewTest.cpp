// The file preview played by the timeline callback: a one-shot that stops after exactly its file,
// a loop that restarts from the last seek point, a start past the end, the messages of a missing
// file, a file on a slow disk that starts at once and is heard whole once it arrives, and a
// 192 kHz file on a 48 kHz device with 2048-sample blocks that plays at its pitch without a single
// allocation in the callback.
#include "DawTimelineRig.h"
#include "support/AllocationCounter.h"
#include "support/SignalAnalysis.h"
#include "support/SlowAudioFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace
{
using dawtest::TimelineRig;

constexpr int rate = 48000;
constexpr float previewGain = 0.9f;
/** Lets the disk thread read the (short) file ahead before the rig renders faster than real time. */
constexpr int readAheadMs = 300;

/** 0.1 rising to 0.9: the level tells which file sample is playing. */
std::vector<float> ramp (int length)
{
    std::vector<float> samples ((size_t) length);
    for (int i = 0; i < length; ++i)
        samples[(size_t) i] = 0.1f + 0.8f * (float) i / (float) length;
    return samples;
}

struct PreviewFixture : ::testing::Test
{
    dawtest::TempFolder temp;
    TimelineRig rig;

    void SetUp() override
    {
        rig.start();
        rig.engine->setRootPath (temp.folder.getFullPathName());
    }

    juce::File write (const char* name, const std::vector<float>& samples, double fileRate = rate)
    {
        auto file = temp.folder.getChildFile (name);
        dawtest::writeFloatWav (file, samples, fileRate);
        return file;
    }
};

TEST_F (PreviewFixture, AOneShotStopsAfterExactlyItsFile)
{
    write ("two.wav", std::vector<float> (2 * rate, 0.5f));
    ASSERT_TRUE (rig.engine->startPreview ("two.wav", false, 0.0));
    EXPECT_EQ (rig.engine->getLastLoadLog(), dawtest::utf8 ("🎧 Preview: two.wav"));
    EXPECT_TRUE (rig.engine->isPreviewPlaying());
    EXPECT_DOUBLE_EQ (rig.engine->getPreviewLengthSeconds(), 2.0);
    EXPECT_TRUE (rig.engine->getStatusJson().contains (R"("pv":1,"pvPos":0.000,"pvLen":2.000,"pvLoop":0,)"));
    juce::Thread::sleep (readAheadMs);

    rig.render (3 * rate);
    int sounding = 0, last = -1;
    for (size_t i = 0; i < rig.left.size(); ++i)
        if (std::abs (rig.left[i] - 0.5f * previewGain) < 1.0e-5f && std::abs (rig.right[i] - 0.5f * previewGain) < 1.0e-5f)
        {
            ++sounding;
            last = (int) i;
        }
    EXPECT_EQ (sounding, 2 * rate);
    EXPECT_EQ (last, 2 * rate - 1);
    EXPECT_TRUE (testsupport::isSilent (rig.left.data() + 2 * rate, (int) rig.left.size() - 2 * rate));
    EXPECT_FALSE (rig.engine->isPreviewPlaying());
    EXPECT_DOUBLE_EQ (rig.engine->getPreviewPositionSeconds(), 2.0);
    EXPECT_TRUE (rig.engine->getStatusJson().contains (R"("pv":0,"pvPos":2.000,"pvLen":2.000,"pvLoop":0,)"));
}

TEST_F (PreviewFixture, ALoopRestartsFromTheLastSeekPoint)
{
    const auto samples = ramp (2 * rate);
    write ("ramp.wav", samples);
    ASSERT_TRUE (rig.engine->startPreview ("ramp.wav", true, 0.0));
    EXPECT_EQ (rig.engine->getLastLoadLog(), dawtest::utf8 ("🎧 Preview: ramp.wav (loop)"));
    juce::Thread::sleep (readAheadMs);
    rig.render (rate / 2);

    rig.engine->seekPreview (1.5);
    EXPECT_DOUBLE_EQ (rig.engine->getPreviewPositionSeconds(), 1.5);
    const size_t seekAt = rig.left.size();
    rig.render (2 * rate);  // four loops of the last half second

    const int loopStart = 3 * rate / 2, loopLength = rate / 2;
    int wrong = 0;
    for (size_t i = seekAt; i < rig.left.size(); ++i)
    {
        const int fileIndex = loopStart + (int) ((i - seekAt) % (size_t) loopLength);
        if (std::abs (rig.left[i] - samples[(size_t) fileIndex] * previewGain) > 1.0e-5f)
            ++wrong;
    }
    EXPECT_EQ (wrong, 0);
    EXPECT_TRUE (rig.engine->isPreviewPlaying());
    EXPECT_TRUE (rig.engine->isPreviewLooping());

    rig.engine->stopPreview();
    EXPECT_FALSE (rig.engine->isPreviewPlaying());
    EXPECT_FALSE (rig.engine->isPreviewLooping());
    const size_t stoppedAt = rig.left.size();
    rig.render (rate / 10);
    EXPECT_TRUE (testsupport::isSilent (rig.left.data() + stoppedAt, (int) (rig.left.size() - stoppedAt)));
}

TEST_F (PreviewFixture, AStartPastTheEndStartsAtTheBeginning)
{
    const auto samples = ramp (rate);
    write ("one.wav", samples);
    struct Case
    {
        double start, expectedSeconds;
    };
    for (const auto& c : { Case { 10.0, 0.0 }, Case { 1.0, 0.0 }, Case { -3.0, 0.0 }, Case { 0.25, 0.25 } })
    {
        SCOPED_TRACE (c.start);
        ASSERT_TRUE (rig.engine->startPreview (temp.folder.getChildFile ("one.wav").getFullPathName(), false, c.start));
        EXPECT_DOUBLE_EQ (rig.engine->getPreviewPositionSeconds(), c.expectedSeconds);
        // The preview waits, silent, for the disk thread to read its start: the first sample
        // heard is the one there.
        rig.left.clear();
        for (int i = 0; i < 200 && (rig.left.empty() || testsupport::isSilent (rig.left.data(), (int) rig.left.size())); ++i)
        {
            rig.block();
            juce::Thread::sleep (10);
        }
        const auto firstHeard = std::find_if (rig.left.begin(), rig.left.end(), [] (float v) { return v != 0.0f; });
        ASSERT_NE (firstHeard, rig.left.end());
        EXPECT_NEAR (*firstHeard, samples[(size_t) (c.expectedSeconds * rate)] * previewGain, 1.0e-5f);
    }
}

TEST_F (PreviewFixture, ASlowDiskNeitherHoldsTheCallerNorCutsTheFilesStart)
{
    auto settings = std::make_shared<testsupport::SlowWavFormat::Settings>();
    settings->readDelayMs = 800;  // every read of the file, on the disk thread
    testsupport::SlowWavFormat::putInFront (DawEngineProbe::formats (*rig.engine), settings);
    const auto samples = ramp (rate);
    write ("slow.wav", samples);

    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE (rig.engine->startPreview ("slow.wav", false, 0.0));
    const auto waited = std::chrono::steady_clock::now() - before;
    // The reads take 800 ms each: a start that waited for one took hundreds of milliseconds.
    EXPECT_LT (waited, std::chrono::milliseconds (100)) << "the caller waited for the disk";

    // Blocks played while the disk is still reading are silent and keep the file's start.
    for (int i = 0; i < 8; ++i)
    {
        rig.block();
        juce::Thread::sleep (25);
    }
    const auto whileReading = rig.left.size();
    EXPECT_TRUE (testsupport::isSilent (rig.left.data(), (int) whileReading));
    EXPECT_DOUBLE_EQ (rig.engine->getPreviewPositionSeconds(), 0.0);

    juce::Thread::sleep (2500);  // both of the file's blocks read
    rig.render (2 * rate);
    std::vector<size_t> sounding;
    for (size_t i = 0; i < rig.left.size(); ++i)
        if (std::abs (rig.left[i]) > 1.0e-6f)
            sounding.push_back (i);
    ASSERT_EQ (sounding.size(), (size_t) rate) << "every sample of the file is heard";
    int wrong = 0;
    for (size_t k = 0; k < sounding.size(); ++k)
        if (sounding[k] != sounding[0] + k || std::abs (rig.left[sounding[k]] - samples[k] * previewGain) > 1.0e-5f)
            ++wrong;
    EXPECT_EQ (wrong, 0) << "the file plays from its first sample to its last, in one piece";
    EXPECT_FALSE (rig.engine->isPreviewPlaying());
}

TEST_F (PreviewFixture, AMissingFileIsReported)
{
    EXPECT_FALSE (rig.engine->startPreview ("nowhere/none.wav", false, 0.0));
    EXPECT_EQ (rig.engine->getLastLoadLog(), dawtest::utf8 ("❌ ERRO (preview): Áudio não encontrado: nowhere/none.wav"));
    temp.folder.getChildFile ("text.wav").replaceWithText ("not audio");
    EXPECT_FALSE (rig.engine->startPreview ("text.wav", true, 0.0));
    EXPECT_EQ (rig.engine->getLastLoadLog(), dawtest::utf8 ("❌ ERRO (preview): formato não suportado: text.wav"));
    EXPECT_FALSE (rig.engine->isPreviewPlaying());
}

TEST (PreviewDevice, A192kHzFileOnA48kHzDeviceWith2048SampleBlocksNeverAllocates)
{
    constexpr int block = 2048;
    constexpr double fileRate = 192000.0;
    dawtest::TempFolder temp;
    TimelineRig rig (block);
    rig.start();
    std::vector<float> tone ((size_t) fileRate);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / fileRate);
    const auto file = temp.folder.getChildFile ("hires.wav");
    dawtest::writeFloatWav (file, tone, fileRate);
    ASSERT_TRUE (rig.engine->startPreview (file.getFullPathName(), false, 0.0));
    juce::Thread::sleep (readAheadMs);

    juce::AudioBuffer<float> outputs (2, block);
    std::vector<float> heard;
    std::size_t allocations = 0, frees = 0;
    for (int b = 0; b < 30; ++b)
    {
        testsupport::ScopedAllocationCounter counter;
        rig.engine->audioDeviceIOCallbackWithContext (nullptr, 0, outputs.getArrayOfWritePointers(), 2, block, {});
        frees += counter.frees();
        allocations += counter.stop();
        heard.insert (heard.end(), outputs.getReadPointer (0), outputs.getReadPointer (0) + block);
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    // One second of file at its own pitch, then silence.
    EXPECT_NEAR (testsupport::dominantFrequencyHz (heard.data() + 4096, 32768, rate), 1000.0, 2.0);
    EXPECT_NEAR (testsupport::rms (heard.data() + 4096, 32768), 0.5 * previewGain / std::sqrt (2.0), 0.01);
    EXPECT_TRUE (testsupport::isSilent (heard.data() + rate + 16, (int) heard.size() - rate - 16));
    EXPECT_FALSE (rig.engine->isPreviewPlaying());
}
} // namespace
