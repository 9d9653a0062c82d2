// Notes from other threads reach the samplers through the audio blocks: controller notes played
// over a running loop lose no block and leave no note hanging, and an instrument replaced while
// its notes ring goes quiet at once and is freed away from the audio thread.
#include "LiveFixtures.h"
#include "support/AllocationCounter.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace livetest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;
constexpr int channel = 4;

/** Voices of the channel's sampler whose key is still held down. */
std::vector<int> heldKeys (StudioEngine& engine)
{
    std::vector<int> keys;
    auto& synth = engine.getChannelSynth (channel);
    for (int v = 0; v < synth.getNumVoices(); ++v)
        if (auto* voice = synth.getVoice (v); voice->isVoiceActive() && voice->isKeyDown())
            keys.push_back (voice->getCurrentlyPlayingNote());
    std::sort (keys.begin(), keys.end());
    return keys;
}

bool waitForLoader (StudioEngine& engine)
{
    for (int waited = 0; waited < 15000 && engine.isLoaderBusy(); waited += 10)
        juce::Thread::sleep (10);
    return ! engine.isLoaderBusy();
}

int activeVoices (StudioEngine& engine)
{
    int active = 0;
    auto& synth = engine.getChannelSynth (channel);
    for (int v = 0; v < synth.getNumVoices(); ++v)
        active += synth.getVoice (v)->isVoiceActive() ? 1 : 0;
    return active;
}

struct NoteDelivery : ::testing::Test
{
    TempFolder temp;
    LiveRig rig { rate, blockSize };
    StudioEngine& engine = *rig.engine;
};
} // namespace

TEST_F (NoteDelivery, ControllerNotesOverARunningLoopLoseNoBlockAndHangNoNote)
{
    rig.loadInstrument (channel, writeSineInstrument (temp.folder, "sine", 440.0, 8.0));
    // Key 69 sounds through the whole bar (its note-off and the next note-on meet at the wrap);
    // key 72 comes and goes inside it.
    rig.loadLoop (channel, 0, writeMidiLoop (temp.folder.getChildFile ("held.mid"),
                                             { { 0.0, 4.0, 69 }, { 0.5, 3.0, 72 } }, 120.0, channel + 1, 4.0));
    engine.setActiveMidiChannel (channel);
    rig.start();
    engine.playPad (channel, 0, "");
    rig.render (blockSize * 4);
    ASSERT_TRUE (engine.getPadIsPlaying (channel, 0));

    // A controller on its own thread plays short notes on other keys as fast as a busy player
    // could, while the loop runs for three bars.
    std::atomic<bool> playing { true };
    std::thread controller ([this, &playing] {
        for (int i = 0; playing.load(); ++i)
        {
            const int key = 40 + i % 20;
            engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, key, (juce::uint8) 90));
            std::this_thread::sleep_for (std::chrono::microseconds (50));
            engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, key));
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });

    const int bars = 3;
    const int numBlocks = (int) (bars * 2.0 * rate) / blockSize;
    std::vector<double> levels;
    levels.reserve ((size_t) numBlocks);
    testsupport::ScopedAllocationCounter counter;
    for (int b = 0; b < numBlocks; ++b)
    {
        rig.block();
        levels.push_back (testsupport::rms (rig.outputs.getReadPointer (0), blockSize));
    }
    const auto allocations = counter.stop();
    const auto frees = counter.frees();

    playing = false;
    controller.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    int silentBlocks = 0;
    for (const double level : levels)
        silentBlocks += level < 1.0e-3 ? 1 : 0;
    EXPECT_EQ (silentBlocks, 0) << "every block of the channel is heard";

    // The controller's last note-off is delivered by the next block; inside the bar only the
    // loop's own keys may still be down, each once.
    rig.render (blockSize * 4);
    for (const int key : heldKeys (engine))
        EXPECT_TRUE (key == 69 || key == 72) << "key " << key << " hangs";
    const auto keys = heldKeys (engine);
    EXPECT_EQ (std::adjacent_find (keys.begin(), keys.end()), keys.end()) << "a loop key is held twice";

    engine.stopPadChannel (channel);
    rig.render ((int) rate);
    EXPECT_EQ (activeVoices (engine), 0) << "after the loop stops every voice ends";
}

TEST_F (NoteDelivery, ReplacingAnInstrumentEndsItsNotesAndFreesNothingOnTheAudioThread)
{
    engine.setRootPath (temp.folder.getFullPathName());
    const auto low = writeSineInstrument (temp.folder, "low", 440.0, 8.0);
    const auto high = writeSineInstrument (temp.folder, "high", 660.0, 8.0);

    struct Case
    {
        const char* name;
        std::function<void()> replace;
    };
    const Case cases[] = {
        { "loadInstrument", [&] { engine.loadInstrument (channel, high.getFullPathName()); } },
        { "loadSFZSync", [&] { engine.loadSFZSync (channel, "high.sfz"); } },
        { "loadSFZ", [&] { engine.loadSFZ (channel, "high.sfz"); } },
        { "unload", [&] { engine.clearChannelInstrument (channel); } },
    };

    rig.start();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine.loadInstrument (channel, low.getFullPathName());
        for (const int key : { 69, 72, 76 })
            engine.noteOn (channel, key, 100.0f);
        const auto before = rig.render ((int) (0.2 * rate));
        ASSERT_GT (testsupport::rms (before.data() + before.size() / 2, (int) before.size() / 2), 0.01);

        c.replace();

        // From the replacement on the channel is silent, also while an asynchronous load runs,
        // and the note-offs of the old notes free nothing on the audio thread.
        std::vector<float> after ((size_t) rate);
        {
            testsupport::ScopedAllocationCounter counter;
            for (int done = 0; done + blockSize <= (int) after.size(); done += blockSize)
            {
                if (done == 10 * blockSize)
                    for (const int key : { 69, 72, 76 })
                        engine.noteOff (channel, key);
                rig.block();
                std::copy_n (rig.outputs.getReadPointer (0), blockSize, after.begin() + done);
            }
            EXPECT_EQ (counter.stop(), 0u);
            EXPECT_EQ (counter.frees(), 0u);
        }
        EXPECT_TRUE (testsupport::isSilent (after.data(), (int) after.size(), 1.0e-4f))
            << "the old instrument keeps sounding: peak " << testsupport::peak (after.data(), (int) after.size());
        EXPECT_EQ (activeVoices (engine), 0);
        ASSERT_TRUE (waitForLoader (engine));

        if (juce::String (c.name) != "unload")
        {
            engine.noteOn (channel, 69, 100.0f);
            const auto played = rig.render ((int) (0.3 * rate));
            EXPECT_NEAR (testsupport::dominantFrequencyHz (played.data() + played.size() / 3, 8192, rate), 660.0, 5.0)
                << "the new instrument plays";
            engine.noteOff (channel, 69);
            rig.render ((int) rate);
        }
    }
}

TEST_F (NoteDelivery, APadStoppedByAJoinLeavesNoNoteHanging)
{
    // Channel 4's loop is the master; channel 5's pad 0 wraps with it and starts a note right at
    // the downbeat where pad 1 joins and stops it.
    const auto sine = writeSineInstrument (temp.folder, "sine", 440.0, 8.0);
    rig.loadInstrument (channel, sine);
    rig.loadInstrument (channel + 1, sine);
    const auto file = [this] (const char* name, int key) {
        return writeMidiLoop (temp.folder.getChildFile (name), { { 0.0, 1.0, key } }, 120.0, 1, 4.0);
    };
    rig.loadLoop (channel, 0, file ("master.mid", 69));
    rig.loadLoop (channel + 1, 0, file ("stopped.mid", 60));
    rig.loadLoop (channel + 1, 1, file ("joining.mid", 72));
    // At this tempo the loops wrap inside a block, so the stopped pad's next note is already
    // in the block that the join ends.
    engine.setGlobalBPM (110.0);
    rig.start();

    engine.playPad (channel, 0, "");
    engine.playPad (channel + 1, 0, "");
    rig.block();
    ASSERT_TRUE (engine.getPadIsPlaying (channel + 1, 0));
    engine.playPad (channel + 1, 1, "");

    const int joined = rig.renderUntil ([this] { return engine.getPadIsPlaying (channel + 1, 1); }, 3 * (int) rate);
    ASSERT_GE (joined, 0);
    rig.render (blockSize * 4);

    auto& synth = engine.getChannelSynth (channel + 1);
    std::vector<int> keys;
    for (int v = 0; v < synth.getNumVoices(); ++v)
        if (auto* voice = synth.getVoice (v); voice->isVoiceActive() && voice->isKeyDown())
            keys.push_back (voice->getCurrentlyPlayingNote());
    EXPECT_EQ (keys, std::vector<int> { 72 }) << "only the joining pad's note is held";
}
