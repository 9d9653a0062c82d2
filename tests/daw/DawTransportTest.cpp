// The timeline's transport and callback on a fake device: sample-exact MIDI clip notes, the loop,
// notes that end while the clip list is busy, pan, the master volume ramp, output sanitising,
// the metronome and a callback that never allocates.
#include "DawTimelineRig.h"
#include "support/AllocationCounter.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

namespace
{
using dawtest::TimelineRig;

constexpr int samplesPerBeat = 24000;  // 120 BPM at 48 kHz

/** A rig with one MIDI track playing the impulse instrument. */
struct MidiTimeline : ::testing::Test
{
    dawtest::TempFolder temp;
    TimelineRig rig;
    int slot = -1;

    void SetUp() override
    {
        rig.start();
        slot = rig.engine->addTrackOfType ("keys", DawTrack::midiTrack);
        rig.engine->setTrackSounds (slot, dawtest::loadSounds (dawtest::writeImpulseInstrument (temp.folder)));
    }

    void addClip (const juce::String& json) { ASSERT_GT (rig.engine->addMidiClipFromJson (slot, json), 0); }

    /** Index of the last sample above the threshold in [from, to), or -1. */
    int lastSound (int from, int to) const
    {
        for (int i = std::min (to, (int) rig.left.size()) - 1; i >= from; --i)
            if (std::abs (rig.left[(size_t) i]) > 1.0e-4f)
                return i;
        return -1;
    }
    int firstSound (int from) const
    {
        const int onset = testsupport::firstOnset (rig.left.data() + from, (int) rig.left.size() - from, 1.0e-4f);
        return onset < 0 ? -1 : from + onset;
    }
};

TEST_F (MidiTimeline, NotesStartAndEndOnTheirExactSamples)
{
    // Beat 1 at 120 BPM is sample 24000; the note lasts half a beat.
    addClip (R"({"start":0,"length":4,"notes":[{"b":1,"l":0.5,"n":60}]})");
    rig.engine->play();
    rig.render (2 * samplesPerBeat);

    EXPECT_EQ (firstSound (0), samplesPerBeat);
    EXPECT_GT (rig.left[(size_t) samplesPerBeat], 0.5f) << "the impulse opens the note";
    EXPECT_EQ (lastSound (0, (int) rig.left.size()), samplesPerBeat + samplesPerBeat / 2 - 1);
}

TEST_F (MidiTimeline, NoteEndingInItsOwnBlockSoundsForOneSample)
{
    // The clip end cuts the note 0.24 samples after its start: both events fall on one sample
    // of one block, and the note-off must still come after the note-on.
    addClip (R"({"start":0,"length":1.00001,"notes":[{"b":1,"l":1,"n":60}]})");
    rig.engine->play();
    rig.render (2 * samplesPerBeat);

    EXPECT_EQ (firstSound (0), samplesPerBeat);
    EXPECT_EQ (lastSound (0, (int) rig.left.size()), samplesPerBeat);
}

TEST_F (MidiTimeline, LoopWrapsAtTheFirstBlockAtOrAfterItsEndAndSilencesHeldNotes)
{
    // A note at beat 0, and one held across the loop end.
    addClip (R"({"start":0,"length":8,"notes":[{"b":0,"l":0.5,"n":60},{"b":3.5,"l":2,"n":64}]})");
    rig.engine->setLoopRegion (0.0, 4.0);
    rig.engine->setLoopEnabled (true);
    rig.engine->play();
    rig.render (6 * samplesPerBeat);

    // Beat 4 is sample 96000, inside block 187; the block after it (from 96256) starts again at 0.
    const int wrap = 188 * rig.blockSize;
    EXPECT_EQ (firstSound (samplesPerBeat), 3 * samplesPerBeat + samplesPerBeat / 2);
    EXPECT_EQ (lastSound (samplesPerBeat, wrap), wrap - 1) << "the held note sounds until the wrap";
    EXPECT_EQ (firstSound (wrap), wrap) << "beat 0 plays again at the wrap";
    EXPECT_EQ (lastSound (wrap, wrap + samplesPerBeat), wrap + samplesPerBeat / 2 - 1)
        << "the held note was silenced by the wrap";
}

TEST_F (MidiTimeline, LoopWhoseEndIsNotAfterItsStartNeverWraps)
{
    for (const auto& [start, end] : { std::pair { 4.0, 4.0 }, std::pair { 6.0, 2.0 } })
    {
        rig.engine->stop();
        rig.engine->seekBeats (0.0);
        rig.engine->setLoopRegion (start, end);
        rig.engine->setLoopEnabled (true);
        rig.engine->play();
        rig.render (8 * samplesPerBeat);
        rig.block();
        EXPECT_GT (rig.engine->getPositionBeats(), 8.0) << start << ".." << end;
    }
}

TEST_F (MidiTimeline, NoteEndsOnTimeWhileAnotherThreadHoldsTheClipList)
{
    addClip (R"({"start":0,"length":4,"notes":[{"b":1,"l":0.5,"n":60}]})");
    rig.engine->play();
    rig.render (30000);  // the note has started

    std::mutex gate;
    std::condition_variable changed;
    bool held = false, release = false;
    std::thread holder ([&] {
        const std::lock_guard<std::mutex> clips (DawEngineProbe::track (*rig.engine, slot).clipLock);
        std::unique_lock<std::mutex> lock (gate);
        held = true;
        changed.notify_all();
        changed.wait (lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock (gate);
        changed.wait (lock, [&] { return held; });
    }
    rig.render (20000);  // past the note's end, all with the clip list held
    {
        const std::lock_guard<std::mutex> lock (gate);
        release = true;
    }
    changed.notify_all();
    holder.join();

    EXPECT_EQ (lastSound (0, (int) rig.left.size()), samplesPerBeat + samplesPerBeat / 2 - 1);
}

TEST_F (MidiTimeline, PanAndMasterVolume)
{
    addClip (R"({"start":0,"length":8,"notes":[{"b":0,"l":8,"n":60}]})");
    rig.engine->setTrackPan (slot, 1.0f);
    rig.engine->play();
    rig.render (8192);
    EXPECT_TRUE (testsupport::isSilent (rig.left.data(), (int) rig.left.size(), 0.0f)) << "pan +1: left exactly 0";
    EXPECT_GT (testsupport::peak (rig.right.data(), (int) rig.right.size()), 0.1f);

    // The held level, then a change of master volume to 0 slides to silence over one block.
    const float held = rig.right.back();
    ASSERT_GT (held, 0.01f);
    rig.engine->setMasterVolume (0.0f);
    const auto before = rig.right.size();
    rig.block();
    for (int k = 0; k < rig.blockSize; k += 37)
        EXPECT_NEAR (rig.right[before + (size_t) k], held * (1.0f - (float) k / (float) rig.blockSize), 1.0e-5f) << k;
    rig.block();
    EXPECT_TRUE (testsupport::isSilent (rig.right.data() + before + (size_t) rig.blockSize, rig.blockSize, 0.0f));
}

TEST (DawTimelineOutput, NonFiniteBecomesZeroAndOverloadIsClipped)
{
    TimelineRig rig (512, 1);
    rig.start();
    const int slot = rig.engine->addTrackOfType ("mic", DawTrack::audioTrack);
    rig.engine->setTrackInput (slot, 0);
    rig.engine->setTrackMonitoring (slot, true);
    const float table[] = { std::numeric_limits<float>::quiet_NaN(), 2.0f, -2.0f, std::numeric_limits<float>::infinity(), 0.25f };
    rig.inputSource = [&] (int, float* data, int n) {
        for (int i = 0; i < n; ++i)
            data[i] = table[i % 5];
    };
    rig.block();
    // Monitoring gain 0.8 x 1.5 and track volume 0.9: 0.25 becomes 0.27.
    const float expected[] = { 0.0f, 1.0f, -1.0f, 0.0f, 0.27f };
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (rig.left[(size_t) i], expected[i % 5], 1.0e-6f) << i;
}

TEST (DawTimelineMetronome, ThreeFourClicksAfterASeek)
{
    TimelineRig rig;
    rig.start();
    rig.engine->setTimeSignature (3, 4);
    rig.engine->setMetronomeEnabled (true);
    rig.engine->seekBeats (0.0);
    rig.engine->play();
    rig.render (8 * samplesPerBeat);

    const auto clicks = testsupport::onsets (rig.left.data(), (int) rig.left.size(), 1.0e-3f, 4000);
    ASSERT_EQ (clicks.size(), 8u);
    for (int beat = 0; beat < 8; ++beat)
    {
        const int at = beat * samplesPerBeat;
        EXPECT_NEAR (clicks[(size_t) beat], at, 1) << beat;
        // Each click is 30 ms (1440 samples) of sine, then silence until the next beat.
        const int from = clicks[(size_t) beat];
        EXPECT_GT (testsupport::peak (rig.left.data() + from + 1380, 60), 0.0f) << beat;
        EXPECT_TRUE (testsupport::isSilent (rig.left.data() + at + 1442, samplesPerBeat - 1444)) << beat;
        const double hz = testsupport::zeroCrossingFrequencyHz (rig.left.data() + from, 1200, rig.rate);
        EXPECT_NEAR (hz, beat % 3 == 0 ? 1760.0 : 880.0, 20.0) << beat;
    }
}

TEST_F (MidiTimeline, CallbackNeverAllocatesNorFrees)
{
    addClip (R"({"start":0,"length":4,"notes":[{"b":0,"l":0.3,"n":60},{"b":1,"l":0.3,"n":62,"t":-1.4},{"b":2.5,"l":2,"n":67}]})");
    rig.engine->setTrackOctave (slot, 1);
    rig.engine->setLoopRegion (0.0, 4.0);
    rig.engine->setLoopEnabled (true);
    rig.engine->setMetronomeEnabled (true);
    rig.engine->play();
    rig.render (4096);
    // The rig keeps what the callback wrote: room for it now, so only the engine is counted.
    rig.left.reserve (rig.left.size() + 1000 * 512 + 10000);
    rig.right.reserve (rig.right.size() + 1000 * 512 + 10000);

    testsupport::ScopedAllocationCounter counter;
    for (int i = 0; i < 1000; ++i)
    {
        rig.block (i == 500 ? 10000 : 0);  // one block longer than the buffers of device start
        if (i == 700)
            rig.engine->seekBeats (1.0);
        if (i == 800)
            rig.engine->stop();
        if (i == 810)
            rig.engine->play();
    }
    EXPECT_EQ (counter.stop(), 0u);
    EXPECT_EQ (testsupport::freesWhileArmed(), 0u);
}
} // namespace

namespace
{
TEST_F (MidiTimeline, OfflineBlockWaitsForABusyClipListWhereTheLiveOneSkipsIt)
{
    addClip (R"({"start":0,"length":4,"notes":[{"b":0,"l":1,"n":60}]})");
    juce::AudioBuffer<float> outputs (2, 512);
    DawBlockRequest request;
    request.outputs = outputs.getArrayOfWritePointers();
    request.numOutputs = 2;
    request.numSamples = 512;
    request.playing = true;

    // Another thread holds the clip list for 300 ms.
    std::atomic<bool> held { false };
    std::thread holder ([&] {
        const std::lock_guard<std::mutex> clips (DawEngineProbe::track (*rig.engine, slot).clipLock);
        held = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
    });
    while (! held.load())
        std::this_thread::yield();

    outputs.clear();
    ASSERT_TRUE (rig.engine->renderBlock (request));
    EXPECT_TRUE (testsupport::isSilent (outputs.getReadPointer (0), 512)) << "live: the busy clip list is skipped";

    request.offline = true;
    outputs.clear();
    ASSERT_TRUE (rig.engine->renderBlock (request));
    holder.join();
    EXPECT_EQ (testsupport::firstOnset (outputs.getReadPointer (0), 512, 1.0e-4f), 0) << "offline: waited for the notes";
}
} // namespace

namespace
{
TEST_F (MidiTimeline, AnOfflineRenderIsUnchangedByADeviceRestartWhileItRuns)
{
    // A render fills blocks as large as the engine takes; a device restarting meanwhile with a
    // much smaller block must neither shrink those buffers nor change a sample of the render.
    addClip (R"({"start":0,"length":4,"notes":[{"b":0.25,"l":0.5,"n":60},{"b":1.5,"l":0.25,"n":64}]})");
    testsupport::FakeAudioDevice largeDevice (48000.0, 8192);
    rig.engine->audioDeviceAboutToStart (&largeDevice);
    const int total = 2 * samplesPerBeat;
    const int renderBlock = rig.engine->maxBlockSamples();
    ASSERT_GT (renderBlock, 8192) << "the render's blocks are larger than a small device needs";

    const auto renderAll = [&] (const std::function<void()>& betweenBlocks) {
        juce::AudioBuffer<float> outputs (2, renderBlock);
        std::vector<float> left;
        DawBlockRequest request;
        request.outputs = outputs.getArrayOfWritePointers();
        request.numOutputs = 2;
        request.playing = true;
        request.offline = true;
        for (int done = 0; done < total; done += renderBlock)
        {
            request.numSamples = std::min (renderBlock, total - done);
            request.startBeat = (double) done / samplesPerBeat;
            outputs.clear();
            EXPECT_TRUE (rig.engine->renderBlock (request));
            left.insert (left.end(), outputs.getReadPointer (0), outputs.getReadPointer (0) + request.numSamples);
            betweenBlocks();
        }
        return left;
    };

    const auto reference = renderAll ([] {});
    ASSERT_FALSE (testsupport::isSilent (reference.data(), (int) reference.size()));

    testsupport::FakeAudioDevice smallDevice (48000.0, 64);
    std::atomic<bool> rendering { true };
    std::thread restarts ([&] {
        while (rendering.load())
            rig.engine->audioDeviceAboutToStart (&smallDevice);
    });
    const auto withRestarts = renderAll ([&] {
        rig.engine->audioDeviceAboutToStart (&smallDevice);
        EXPECT_GE (rig.engine->maxBlockSamples(), renderBlock);
    });
    rendering = false;
    restarts.join();

    ASSERT_EQ (withRestarts.size(), reference.size());
    for (size_t i = 0; i < reference.size(); ++i)
        ASSERT_EQ (withRestarts[i], reference[i]) << "sample " << i;
}
} // namespace
