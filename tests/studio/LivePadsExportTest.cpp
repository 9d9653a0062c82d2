// The live-pads render, measured: where the scene run starts and ends, the tail, the master fade-out,
// the render's block size, audio pads read through a slow disk, the length cap, a render without a
// device, and the refusals that must leave files alone.
#include "../live/LiveFixtures.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace livetest;

namespace
{
constexpr double rate = 48000.0;
constexpr int barSamples = 96000; // one 4/4 bar at 120 BPM

/** What a render handed to its sink. */
struct Rendered
{
    bool ok = false;
    double rate = 0.0;
    juce::int64 maxSamples = 0;
    std::vector<float> left, right;
    std::vector<int> blockSizes;
};

Rendered renderToMemory (StudioEngine& engine, std::function<void()> duringRender = {})
{
    Rendered r;
    r.ok = engine.renderLivePadsOffline (
        [&] (double renderRate, juce::int64 maxSamples) {
            r.rate = renderRate;
            r.maxSamples = maxSamples;
            return true;
        },
        [&] (const juce::AudioBuffer<float>& block, int n) {
            r.left.insert (r.left.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
            r.right.insert (r.right.end(), block.getReadPointer (1), block.getReadPointer (1) + n);
            r.blockSizes.push_back (n);
            if (duringRender)
                duringRender();
            return true;
        });
    return r;
}

/** RMS of [start, start + count). */
double windowRms (const std::vector<float>& x, size_t start, size_t count)
{
    return testsupport::rms (x.data() + start, (int) count);
}

struct ExportRig : ::testing::Test
{
    TempFolder temp;
    std::unique_ptr<LiveRig> rig;

    void startRig (int blockSize)
    {
        rig = std::make_unique<LiveRig> (rate, blockSize);
        rig->loadInstrument (4, writeSineInstrument (temp.folder, "sine", 440.0, 20.0));
        rig->start();
    }

    StudioEngine& engine() { return *rig->engine; }

    /** A loop on channel 4 (a sine) of one note at its start held `heldBeats`, which must end in
        the loop's last bar (loops are closed at the nearest whole bar after their last note). */
    void loadBars (int pad, int bars, double heldBeats = 1.0)
    {
        const auto file = writeMidiLoop (temp.folder.getChildFile ("loop" + juce::String (pad) + ".mid"),
                                         { { 0.0, heldBeats } }, 120.0, 5, 4.0 * bars);
        rig->loadLoop (4, pad, file);
    }
};
} // namespace

TEST_F (ExportRig, TheRunStartsAtItsFirstRowWithNotesAndEndsTwoSecondsAfterItsLastRow)
{
    startRig (480);
    loadBars (2, 1);
    loadBars (5, 1);
    // Settings the render must neither hear nor lose.
    engine().setMetronomeEnabled (true);
    engine().setLoopPads ("[5]");
    engine().setProjectLoopEnabled (true);

    const auto r = renderToMemory (engine());
    ASSERT_TRUE (r.ok);
    EXPECT_EQ (r.rate, rate);

    const auto onsets = testsupport::onsets (r.left.data(), (int) r.left.size(), 0.02f, barSamples / 2);
    ASSERT_EQ (onsets.size(), 2u) << "one note per row, and no click of the metronome";
    EXPECT_LT (onsets[0], 32) << "row 2 starts at once, not after the empty rows 0 and 1";
    EXPECT_NEAR (onsets[1], onsets[0] + barSamples, 480);

    // The content ends one bar after row 5 started; then two seconds of tail, nothing more.
    const auto contentEnd = (double) onsets[1] + barSamples;
    EXPECT_NEAR ((double) r.left.size(), contentEnd + 2.0 * rate, 480.0);

    EXPECT_TRUE (engine().getEngineLogText().startsWith (juce::String::fromUTF8 ("✅ Export Live Pads: 6.0 s")))
        << engine().getEngineLogText();
    EXPECT_EQ (engine().getLivePadsExportProgress(), 1.0f);
    EXPECT_FALSE (engine().isLivePadsExportRunning());
    EXPECT_FALSE (engine().isSceneRunning());
    EXPECT_TRUE (engine().isMetronomeEnabled());
    EXPECT_TRUE (engine().isProjectLoopEnabled());
    // The device's format is back.
    EXPECT_EQ (engine().getEffectFormat().maximumBlockSize, 480u);
    EXPECT_EQ (engine().getReportedBlockSize(), 480);
}

TEST_F (ExportRig, AMasterFadeOutEndsTheFileWithALinearRampAndNoTail)
{
    startRig (480);
    loadBars (0, 4, 15.9); // eight seconds of one held note
    engine().setMasterBusEnabled (true);
    engine().setMasterFades (0.0f, 3.0f);

    const auto r = renderToMemory (engine());
    ASSERT_TRUE (r.ok);
    const auto fade = (size_t) (3.0 * rate);
    const auto length = r.left.size();
    EXPECT_NEAR ((double) length, 4.0 * barSamples, 480.0) << "no two-second tail after a fade-out";
    ASSERT_GT (length, fade + (size_t) rate);

    const double steady = windowRms (r.left, length - fade - (size_t) rate, (size_t) rate);
    ASSERT_GT (steady, 0.05);
    const size_t window = 4800; // 44 periods of 440 Hz
    for (size_t start = 0; start + window <= fade; start += window)
    {
        const double expected = 1.0 - (start + window / 2.0) / (double) fade;
        EXPECT_NEAR (windowRms (r.left, length - fade + start, window) / steady, expected, 0.01) << "at " << start;
    }
    EXPECT_LT (std::abs (r.left.back()), 1.0e-3f);
}

TEST_F (ExportRig, TheRenderUsesTheDeviceBlockWhenItIsUsableElse512)
{
    struct Case { int deviceBlock; int renderBlock; };
    for (const auto c : { Case { 32, 512 }, Case { 1024, 1024 }, Case { 8192, 512 } })
    {
        SCOPED_TRACE (c.deviceBlock);
        startRig (c.deviceBlock);
        loadBars (0, 1);
        const auto r = renderToMemory (engine());
        ASSERT_TRUE (r.ok);
        EXPECT_EQ (r.left.size() % (size_t) c.renderBlock, 0u);
        EXPECT_EQ (r.blockSizes.front(), c.renderBlock);
        EXPECT_GT (testsupport::rms (r.left.data(), barSamples), 0.01) << "the chains and samplers took the larger blocks";
        EXPECT_EQ (engine().getEffectFormat().maximumBlockSize, (juce::uint32) c.deviceBlock);
        rig.reset();
    }
}

namespace
{
/** A reader of an in-memory stereo signal that takes its time over every read, like a slow disk. */
class SlowReader final : public juce::AudioFormatReader
{
public:
    SlowReader (const juce::AudioBuffer<float>& source, double rateToUse, int delayMs)
        : juce::AudioFormatReader (nullptr, "Slow"), signal (source), delay (delayMs)
    {
        sampleRate = rateToUse;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        numChannels = 2;
        lengthInSamples = source.getNumSamples();
    }

    bool readSamples (int* const* dest, int numDestChannels, int startOffset, juce::int64 startSample, int numSamples) override
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (delay));
        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            if (dest[ch] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*> (dest[ch]) + startOffset;
            for (int i = 0; i < numSamples; ++i)
            {
                const auto s = startSample + i;
                out[i] = s >= 0 && s < lengthInSamples ? signal.getSample (juce::jmin (ch, 1), (int) s) : 0.0f;
            }
        }
        return true;
    }

private:
    const juce::AudioBuffer<float>& signal;
    const int delay;
};
} // namespace

TEST_F (ExportRig, AudioPadsReadThroughASlowDiskAreRenderedWhole)
{
    startRig (480);
    // A silent MIDI pad (no instrument on its channel) that makes the scene last two bars.
    rig->loadLoop (6, 0, writeMidiLoop (temp.folder.getChildFile ("two-bars.mid"), { { 0.0, 1.0 }, { 7.0, 0.5 } }, 120.0, 7));

    const int length = 4 * (int) rate;
    juce::AudioBuffer<float> source (2, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const auto v = (float) (0.15 * std::sin (juce::MathConstants<double>::twoPi * 331.0 * t)
                                + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 1237.0 * t + 0.5));
        source.setSample (0, i, v);
        source.setSample (1, i, v);
    }

    juce::TimeSliceThread slowDisk ("slow disk");
    slowDisk.startThread();
    auto& player = engine().getPadAudioPlayer (5, 0);
    player.installFile (LivePadAudioPlayer::openBuffered (std::make_unique<SlowReader> (source, rate, 40),
                                                          std::make_unique<SlowReader> (source, rate, 40), slowDisk, 0, 0),
                        {}, "slow");

    const auto r = renderToMemory (engine());
    ASSERT_TRUE (r.ok);
    ASSERT_GE ((int) r.left.size(), length);

    // Skip the start's declick and stop a block before the scene ends.
    const int from = 960, to = length - 960;
    double best = 0.0;
    for (int lag = -8; lag <= 8; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = from; i < to; ++i)
        {
            const double x = source.getSample (0, i), y = r.left[(size_t) (i + lag)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        best = juce::jmax (best, xy / std::sqrt (xx * yy + 1.0e-30));
    }
    EXPECT_GT (best, 0.999);

    for (int i = from; i + 240 <= to; i += 240)
        ASSERT_GT (testsupport::rms (r.left.data() + i, 240), 0.02) << "gap at sample " << i;

    EXPECT_EQ (player.getFilePath(), "slow");
    player.unload();
}

TEST_F (ExportRig, HittingTheLengthCapIsLogged)
{
    startRig (512);
    loadBars (0, 1);
    // The page slows the tempo right after the render started: the run would now last 48 s, past
    // the 30 s cap fixed at the start.
    bool slowed = false;
    const auto r = renderToMemory (engine(), [&] {
        if (! std::exchange (slowed, true))
            engine().setGlobalBPM (5.0);
    });
    ASSERT_TRUE (r.ok);
    EXPECT_EQ (r.maxSamples, (juce::int64) (30.0 * rate));
    EXPECT_GE ((juce::int64) r.left.size(), r.maxSamples);
    EXPECT_LT ((juce::int64) r.left.size(), r.maxSamples + 512);
    const auto log = engine().getEngineLogText();
    EXPECT_TRUE (log.contains (juce::String::fromUTF8 ("limite de 30.0 s atingido"))) << log;
}

TEST (LivePadsExportWithoutDevice, RendersAtItsOwnRateWithPreparedSamplers)
{
    TempFolder temp;
    StudioEngine engine;
    engine.loadInstrument (4, writeSineInstrument (temp.folder, "sine", 440.0).getFullPathName());
    engine.loadPadLoop (4, 0, writeMidiLoop (temp.folder.getChildFile ("loop.mid"), { { 0.0, 3.0 } }, 120.0, 5, 4.0).getFullPathName(),
                        "loop");
    engine.waitForPadLoopLoads();

    const auto r = renderToMemory (engine);
    ASSERT_TRUE (r.ok);
    EXPECT_EQ (r.rate, 48000.0);
    EXPECT_NEAR (testsupport::dominantFrequencyHz (r.left.data() + 4800, 32768, 48000.0), 440.0, 2.0);
    EXPECT_EQ (engine.getReportedSampleRate(), 0.0) << "no device figures are made up";
}

TEST_F (ExportRig, RefusalsTouchNoFile)
{
    startRig (512);
    const auto target = temp.folder.getChildFile ("out.wav");
    target.replaceWithText ("old bytes");

    // An empty project, and one with only audio pads, is refused.
    EXPECT_EQ (engine().exportLivePadsProjectToWav (target.getFullPathName()), juce::String());
    EXPECT_EQ (engine().getEngineLogText(), "EXPORT LP: projeto vazio (nenhum pad com notas).");
    EXPECT_EQ (target.loadFileAsString(), "old bytes");

    // A second export while one runs is refused before it looks at its file.
    loadBars (0, 1);
    juce::WaitableEvent firstBlock, release { true };
    bool firstOk = false;
    std::thread first ([&] {
        firstOk = engine().renderLivePadsOffline ([] (double, juce::int64) { return true; },
                                                  [&] (const juce::AudioBuffer<float>&, int) {
                                                      firstBlock.signal();
                                                      release.wait();
                                                      return true;
                                                  });
    });
    ASSERT_TRUE (firstBlock.wait (10000));
    EXPECT_TRUE (engine().isLivePadsExportRunning());
    EXPECT_EQ (engine().exportLivePadsProjectToWav (target.getFullPathName()), juce::String());
    EXPECT_EQ (engine().exportLivePadsProjectToMp3 (temp.folder.getChildFile ("new/out.mp3").getFullPathName()), juce::String());
    EXPECT_EQ (engine().getEngineLogText(), juce::String::fromUTF8 ("EXPORT LP: gravação/export em curso."));
    release.signal();
    first.join();
    EXPECT_TRUE (firstOk);

    EXPECT_EQ (target.loadFileAsString(), "old bytes");
    EXPECT_FALSE (temp.folder.getChildFile ("new").exists());
    EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);

    // Then the export replaces the old file whole.
    EXPECT_EQ (engine().exportLivePadsProjectToWav (target.getFullPathName()), target.getFullPathName());
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (target.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->sampleRate, rate);
    EXPECT_GE (reader->lengthInSamples, (juce::int64) (barSamples + 2 * rate));
}

TEST_F (ExportRig, TwoRendersOfTheSameProjectAreIdentical)
{
    startRig (512);
    loadBars (0, 1);
    loadBars (1, 1);
    engine().addSynthEffect (4, "Compressor");
    engine().addMasterEffect ("Reverb");
    engine().setMasterBusEnabled (true);
    // Live play leaves tails, positions and the bar clock behind.
    engine().playAllChannels();
    rig->render (barSamples + barSamples / 2);

    const auto first = renderToMemory (engine());
    engine().playAllChannels();
    rig->render (barSamples / 3);
    const auto second = renderToMemory (engine());
    ASSERT_TRUE (first.ok && second.ok);
    ASSERT_GT (testsupport::rms (first.left.data(), barSamples), 0.01);
    EXPECT_TRUE (first.left == second.left && first.right == second.right);
}
