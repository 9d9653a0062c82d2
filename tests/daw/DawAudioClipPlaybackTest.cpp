// Audio clips played by the timeline callback on a fake device: stretch, trim, the minimum fades,
// a start in the middle of a clip, the reversed copy, and a callback that stays free of
// allocations with stretched, panned, faded clips beside a MIDI track.
#include "DawTimelineRig.h"
#include "audio/QorReverseCache.h"
#include "support/AllocationCounter.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <random>

namespace
{
using dawtest::TimelineRig;

constexpr int rate = 48000;
constexpr float trackVolume = 0.9f;

/** 0.1 rising to 0.9 over the file: a level that tells which file sample is playing. */
std::vector<float> ramp (int length)
{
    std::vector<float> samples ((size_t) length);
    for (int i = 0; i < length; ++i)
        samples[(size_t) i] = 0.1f + 0.8f * (float) i / (float) length;
    return samples;
}

struct AudioClipTimeline : ::testing::Test
{
    dawtest::TempFolder temp;
    TimelineRig rig;
    int slot = -1;

    void SetUp() override
    {
        rig.start();
        rig.engine->setRootPath (temp.folder.getFullPathName());
        slot = rig.engine->addTrackOfType ("audio", DawTrack::audioTrack);
    }

    /** Adds a clip of the file at startBeat and waits until it is decoded; its id. */
    int addClip (const juce::File& file, double startBeat)
    {
        const int id = rig.engine->addAudioClipFromFile (slot, file.getFullPathName(), startBeat);
        EXPECT_GT (id, 0);
        const auto ready = dawtest::utf8 ("✅ Clip de áudio pronto: ") + file.getFileName();
        EXPECT_TRUE (dawtest::waitFor ([&] { return rig.engine->getLastLoadLog() == ready; })) << rig.engine->getLastLoadLog();
        return id;
    }

    juce::File writeSamples (const char* name, const std::vector<float>& samples)
    {
        auto file = temp.folder.getChildFile (name);
        dawtest::writeFloatWav (file, samples);
        return file;
    }

    int lastSound() const
    {
        for (int i = (int) rig.left.size() - 1; i >= 0; --i)
            if (std::abs (rig.left[(size_t) i]) > 1.0e-4f)
                return i;
        return -1;
    }
};

TEST_F (AudioClipTimeline, StretchTwoPlaysAnOctaveLowerOverTwiceTheBeats)
{
    const auto loop = temp.folder.getChildFile ("loop.wav");
    dawtest::writeSineWav (loop, 2.0);
    const int id = addClip (loop, 0.0);
    ASSERT_TRUE (rig.engine->setClipStretch (slot, id, 2.0));
    ASSERT_TRUE (rig.engine->getTrackClipsJson (slot).contains ("\"len\":8.0000"));
    rig.engine->play();
    rig.render (5 * rate);

    EXPECT_NEAR (testsupport::dominantFrequencyHz (rig.left.data() + rate, 65536, rate), 220.0, 1.0);
    // 8 beats at 120 BPM are 4 s: sound until then, silence after.
    EXPECT_GT (testsupport::rms (rig.left.data() + 4 * rate - 6000, 2000), 0.1);
    // The last few samples of the fade-out are below the threshold.
    EXPECT_NEAR (lastSound(), 4 * rate - 32, 32);
}

TEST_F (AudioClipTimeline, TrimmedClipPlaysItsRegionThenSilence)
{
    const auto samples = ramp (2 * rate);
    const int id = addClip (writeSamples ("ramp.wav", samples), 0.0);
    ASSERT_TRUE (rig.engine->trimClip (slot, id, 0.0, 0.5, 1.0));
    rig.engine->play();
    rig.render (3 * rate / 2);

    // Away from the fades, output sample k is file sample 0.5 s + k.
    for (int k = 400; k < rate - 2000; k += 997)
        EXPECT_NEAR (rig.left[(size_t) k], trackVolume * samples[(size_t) (rate / 2 + k)], 1.0e-3f) << k;
    EXPECT_NEAR (lastSound(), rate - 16, 16);
}

TEST_F (AudioClipTimeline, EveryClipGetsTheMinimumFades)
{
    constexpr float level = 0.5f;
    const int id = addClip (writeSamples ("flat.wav", std::vector<float> (rate, level)), 0.0);
    rig.engine->play();
    rig.render (rate + 2048);

    const float full = trackVolume * level;
    // 6 ms (288 samples) in and 40 ms (1920 samples) out, both smooth steps.
    EXPECT_LT (std::abs (rig.left[0]), 1.0e-3f);
    EXPECT_NEAR (rig.left[144], full * 0.5f, 0.01f);
    EXPECT_NEAR (rig.left[300], full, 1.0e-3f);
    EXPECT_NEAR (rig.left[(size_t) (rate - 1921)], full, 1.0e-3f);
    EXPECT_NEAR (rig.left[(size_t) (rate - 960)], full * 0.5f, 0.01f);
    EXPECT_LT (std::abs (rig.left[(size_t) (rate - 1)]), 0.01f);

    // A 20 ms clip is shorter than the fade-out: it never reaches its full level.
    rig.engine->removeClip (slot, id);
    addClip (writeSamples ("short.wav", std::vector<float> (960, level)), 8.0);
    rig.left.clear();
    rig.engine->seekBeats (8.0);
    rig.render (2048);
    const float shortPeak = testsupport::peak (rig.left.data(), (int) rig.left.size());
    EXPECT_GT (shortPeak, 0.1f * full);
    // In and out fades meet at about 0.86 of the level.
    EXPECT_LT (shortPeak, 0.9f * full);
}

TEST_F (AudioClipTimeline, StartingInsideAClipLinesUpWithTheFile)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> samples (2 * rate);
    for (auto& s : samples)
        s = noise (random);
    addClip (writeSamples ("noise.wav", samples), 0.0);
    rig.engine->seekBeats (1.0);  // file second 0.5
    rig.engine->play();
    rig.render (rate / 2);

    int bestLag = 0;
    double best = -1.0;
    for (int lag = -20; lag <= 20; ++lag)
    {
        double sum = 0.0;
        for (int k = 100; k < 20000; ++k)
            sum += rig.left[(size_t) k] * samples[(size_t) (rate / 2 + k + lag)];
        if (sum > best)
            std::tie (best, bestLag) = std::pair { sum, lag };
    }
    EXPECT_EQ (bestLag, 0);
    EXPECT_NEAR (rig.left[5000], trackVolume * samples[(size_t) (rate / 2 + 5000)], 1.0e-3f);
}

TEST_F (AudioClipTimeline, ReversedClipPlaysTheReversedCopy)
{
    const auto samples = ramp (rate);
    const auto file = writeSamples ("rising.wav", samples);
    const int id = addClip (file, 0.0);

    auto& formats = DawEngineProbe::formats (*rig.engine);
    const auto copy = QorReverseCache::reversedCopyOf (formats, file, (juce::int64) samples.size());
    ASSERT_TRUE (copy.existsAsFile());
    auto reader = DawClipAudio::openReversedReader (formats, DawEngineProbe::diskThread (*rig.engine), copy);
    ASSERT_NE (reader, nullptr);
    {
        auto& track = DawEngineProbe::track (*rig.engine, slot);
        const std::lock_guard<std::mutex> lock (track.clipLock);
        for (auto& clip : track.audioClips)
            if (clip->id == id)
            {
                clip->installReversedReader (std::move (reader), copy);
                clip->reversed = true;
            }
    }
    juce::Thread::sleep (200);  // let the disk thread read the copy ahead
    rig.engine->play();
    rig.render (rate);

    for (int k = 400; k < rate - 2000; k += 997)
        EXPECT_NEAR (rig.left[(size_t) k], trackVolume * samples[(size_t) (rate - 1 - k)], 1.0e-3f) << k;
}

TEST_F (AudioClipTimeline, CallbackNeverAllocatesNorFreesWithClipsAndNotes)
{
    const auto loop = temp.folder.getChildFile ("loop.wav");
    dawtest::writeSineWav (loop, 2.0);
    for (int c = 0; c < 4; ++c)
    {
        const int id = addClip (loop, c * 2.0);
        rig.engine->setClipStretch (slot, id, 0.6 + 0.7 * c);
        rig.engine->setClipFades (slot, id, 0.2, 0.3);
        rig.engine->setClipPan (slot, id, c % 2 == 0 ? -0.4f : 0.0f);
    }
    const int keys = rig.engine->addTrackOfType ("keys", DawTrack::midiTrack);
    rig.engine->setTrackSounds (keys, dawtest::loadSounds (dawtest::writeImpulseInstrument (temp.folder)));
    rig.engine->addMidiClipFromJson (keys, R"({"start":0,"length":8,"notes":[{"b":0,"l":1,"n":60},{"b":3,"l":2,"n":67}]})");
    rig.engine->setLoopRegion (0.0, 8.0);
    rig.engine->setLoopEnabled (true);
    rig.engine->setMetronomeEnabled (true);
    rig.engine->play();
    rig.render (4096);
    rig.left.reserve (rig.left.size() + 1000 * 512 + 10000);
    rig.right.reserve (rig.right.size() + 1000 * 512 + 10000);

    testsupport::ScopedAllocationCounter counter;
    for (int i = 0; i < 1000; ++i)
        rig.block (i == 300 ? 10000 : 0);  // one block longer than the buffers of device start
    EXPECT_EQ (counter.stop(), 0u);
    EXPECT_EQ (testsupport::freesWhileArmed(), 0u);
    EXPECT_GT (testsupport::rms (rig.left.data() + 4096, 100000), 0.01);
}
} // namespace
