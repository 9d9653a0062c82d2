// Note recording through the live engine: controller notes captured by the callback without
// allocating, sealed into a new loop or overdubbed onto a playing one, and discarded by a cancel
// that cannot reach a take started after it.
#include "LiveFixtures.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace livetest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
// Engine channel 2 is the one recorded; the controller messages in play() carry MIDI channel 1, so
// capture follows the channel made active in SetUp rather than the message's own channel.
constexpr int channel = 2;

struct NoteRecording : ::testing::Test
{
    TempFolder temp;
    LiveRig rig { rate, blockSize };
    StudioEngine& engine = *rig.engine;

    void SetUp() override
    {
        engine.setActiveMidiChannel (channel);
        rig.start();
    }

    /** A controller note, captured by the next block. */
    void play (int note, int velocity = 100)
    {
        // The note-on is only queued here; rig.block() renders one block so the callback captures
        // it. The note-off stays queued until the next render, so each note lasts at least one
        // block.
        engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity));
        rig.block();
        engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOff (1, note));
    }

    // Converts to samples and truncates: 0.25 s at 48 kHz is 12000 samples, about 46.9 blocks of
    // 256.
    void renderSeconds (double seconds) { rig.render ((int) (seconds * rate)); }

    std::vector<std::pair<double, int>> noteOns (int pad)
    {
        std::vector<std::pair<double, int>> ons;
        // Works on a copy of the pad's sequence and keeps only note-ons, as time and note pairs.
        for (const auto* event : engine.copyPadSequence (channel, pad))
            if (event->message.isNoteOn())
                ons.push_back ({ event->message.getTimeStamp(), event->message.getNoteNumber() });
        return ons;
    }
};
} // namespace

TEST_F (NoteRecording, ANewTakeIsSealedIntoThePadStartingOnItsFirstNote)
{
    engine.startNoteRecording (channel, 5);
    EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("🔴 REC Canal 2 Pad 5"));
    // The 0.3 s of silence before the first note is not kept: sealing moves the take's first note
    // to time 0.
    renderSeconds (0.3);
    for (const int note : { 60, 62, 64 })
    {
        play (note);
        renderSeconds (0.25);
    }
    engine.stopNoteRecording (channel);

    // The final message replaces the grid line the sealing wrote before it.
    EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("✅ Gravação selada e quantizada: Canal 3 Pad 6"));
    const auto ons = noteOns (5);
    ASSERT_EQ (ons.size(), 3u);
    EXPECT_DOUBLE_EQ (ons[0].first, 0.0);
    // Played a quarter of a second apart (give or take a block): snapped to the grid of 1/16 s.
    EXPECT_NEAR (ons[1].first, 0.25, 0.02);
    // The third note comes two gaps of 0.25 s plus two blocks of about 5.3 ms from play() after
    // the first, hence the looser tolerance than for the second note.
    EXPECT_NEAR (ons[2].first, 0.5, 0.03);
}

TEST_F (NoteRecording, AnOverdubOverTwoPassesOfATwoBarLoopMakesItFourBars)
{
    // Two bars at 120 BPM: 4 reference seconds.
    rig.loadLoop (channel, 0, writeMidiLoop (temp.folder.getChildFile ("bass.mid"), { { 0.0, 1.0, 40 }, { 6.0, 1.0, 43 } },
                                             120.0, channel + 1));
    // The last note ends at beat 7, which is 3.5 reference seconds, and that rounds up to two bars
    // of 2 s.
    ASSERT_DOUBLE_EQ (engine.copyPadSequence (channel, 0).getEndTime(), 4.0);
    engine.playPad (channel, 0, "");
    renderSeconds (0.05);
    ASSERT_TRUE (engine.getPadIsPlaying (channel, 0));

    // Recording on a pad that is already playing starts an overdub rather than a new take, as the
    // log shows.
    engine.startNoteRecording (channel, 0);
    EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("🟠 OVERDUB Canal 2 Pad 0"));
    renderSeconds (0.45);
    play (50);
    // The loop is 4 s long, so after about 0.5 s plus 7 s the position has wrapped once and note
    // 52 falls on the second pass. Recording across two passes doubles the loop.
    renderSeconds (7.0);
    play (52);
    engine.stopNoteRecording (channel);

    EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("✅ Overdub somado (x2): Canal 3 Pad 1"));
    const auto ons = noteOns (0);
    ASSERT_EQ (ons.size(), 6u);
    // The old bars twice, exactly where they were; the new notes where they were played (snapped).
    const std::vector<std::pair<double, int>> old { { 0.0, 40 }, { 3.0, 43 }, { 4.0, 40 }, { 7.0, 43 } };
    for (const auto& note : old)
        EXPECT_NE (std::find (ons.begin(), ons.end(), note), ons.end()) << note.first << " " << note.second;
    for (const auto& [time, note] : ons)
    {
        if (note == 50)
            EXPECT_NEAR (time, 0.5, 0.02);
        if (note == 52)
            EXPECT_NEAR (time, 7.5, 0.02);
    }
    // The loop doubles from 4 s to 8 s, and the old notes at 0 s and 3 s repeat at 4 s and 7 s.
    EXPECT_DOUBLE_EQ (engine.copyPadSequence (channel, 0).getEndTime(), 8.0);
}

TEST_F (NoteRecording, AnOverdubWhoseLoopWasClearedIsSealedAsANewTake)
{
    rig.loadLoop (channel, 0, writeMidiLoop (temp.folder.getChildFile ("bass.mid"), { { 0.0, 1.0, 40 } }, 120.0,
                                             channel + 1, 8.0));
    engine.playPad (channel, 0, "");
    renderSeconds (0.05);
    engine.startNoteRecording (channel, 0);
    renderSeconds (0.2);
    play (50);
    // Once the loop is cleared during the overdub there is nothing to sum onto, so stopping seals
    // the notes as a new take, as the log shows.
    engine.clearPadMidi (channel, 0);
    renderSeconds (0.2);
    play (52);
    engine.stopNoteRecording (channel);

    EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("✅ Gravação selada e quantizada: Canal 3 Pad 1"));
    std::vector<int> notes;
    for (const auto& on : noteOns (0))
        notes.push_back (on.second);
    // Sorted because only which notes survive is checked, not their timing.
    std::sort (notes.begin(), notes.end());
    EXPECT_EQ (notes, (std::vector<int> { 50, 52 }));
}

TEST_F (NoteRecording, ATakeWithoutNotesLeavesThePadAlone)
{
    engine.startNoteRecording (channel, 1);
    renderSeconds (0.1);
    engine.stopNoteRecording (channel);
    EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("⚪ Nada gravado (pad vazio) Canal 3"));
    // A take with no notes writes nothing, so pad 1 keeps no events at all.
    EXPECT_EQ (engine.copyPadSequence (channel, 1).getNumEvents(), 0);
}

TEST_F (NoteRecording, ACancelDoesNotWipeATakeStartedAfterIt)
{
    engine.startNoteRecording (channel, 3);
    play (60);
    engine.cancelNoteRecording (channel);
    EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("🚫 REC CANCELADO Canal 2 (take descartado)"));

    engine.startNoteRecording (channel, 3);
    play (67);
    // Waits out any pad MIDI edit still pending, so that whatever the cancel left to do has run
    // before the second take is sealed. Had it reached the new take, note 67 would be missing.
    engine.waitForPadMidiEdits();
    renderSeconds (0.1);
    engine.stopNoteRecording (channel);

    const auto ons = noteOns (3);
    ASSERT_EQ (ons.size(), 1u) << engine.getEngineLogText();
    EXPECT_EQ (ons[0].second, 67) << "only the second take's note";
}

TEST_F (NoteRecording, CaptureInTheCallbackAllocatesNothing)
{
    engine.startNoteRecording (channel, 7);
    // Eight note-ons per round, queued on the test thread before the counter is created, so
    // building and queueing them is not counted.
    const auto queueChord = [this] {
        for (int note = 60; note < 68; ++note)
            engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, note, (juce::uint8) 90));
    };
    // Warm-up: the controller queue and the block's MIDI buffer reach their working size.
    for (int round = 0; round < 4; ++round)
    {
        queueChord();
        rig.block();
    }

    std::size_t allocations = 0;
    for (int round = 0; round < 20; ++round)
    {
        queueChord();
        // Scoped around rig.block() alone, the render in which capture happens.
        testsupport::ScopedAllocationCounter counter;
        rig.block();
        allocations += counter.stop();
    }
    EXPECT_EQ (allocations, 0u) << "eight notes captured per block";
    engine.stopNoteRecording (channel);
    // Shows that notes were really captured, so the zero count above does not come from a take
    // that recorded nothing.
    EXPECT_FALSE (engine.copyPadSequence (channel, 7).getNumEvents() == 0);
}
