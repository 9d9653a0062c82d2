// Editing a pad's MIDI loop: the drum step grid in both directions, time scaling and reversal,
// and the export as a standard MIDI file read back by an independent reader (Python's mido).
#include "LiveFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <tuple>

using namespace livetest;

namespace
{
constexpr int channel = 9;
constexpr int pad = 4;

struct Event
{
    double time;
    bool on;
    int note;
    int velocity;
    bool operator== (const Event&) const = default;
};

// Keeps note-ons and note-offs only, dropping meta events. Velocity is recorded as 0 for every
// note-off, so note-offs compare equal whatever velocity they carry.
std::vector<Event> eventsOf (const juce::MidiMessageSequence& sequence)
{
    std::vector<Event> events;
    for (const auto* e : sequence)
    {
        const auto& m = e->message;
        if (m.isNoteOnOrOff())
            events.push_back ({ m.getTimeStamp(), m.isNoteOn(), m.getNoteNumber(), m.isNoteOn() ? m.getVelocity() : 0 });
    }
    return events;
}

// Timestamp of the sequence's last event, whatever its kind, so an end marker counts where there
// is one; 0.0 when the sequence is empty.
double endOf (const juce::MidiMessageSequence& sequence)
{
    const int n = sequence.getNumEvents();
    return n > 0 ? sequence.getEventPointer (n - 1)->message.getTimeStamp() : 0.0;
}

juce::var runMidiFacts (const juce::File& file)
{
    juce::ChildProcess python;
    const auto script = juce::File (HALVORIN_LIVE_TEST_DIR).getChildFile ("midi_facts.py");
    // Returns a void var when the interpreter cannot start; callers treat any non-object result as
    // a file that could not be read.
    if (! python.start (juce::StringArray { "/usr/bin/python3", script.getFullPathName(), file.getFullPathName() }))
        return {};
    const auto output = python.readAllProcessOutput();
    python.waitForProcessToFinish (20000);
    // Output that is not valid JSON parses to a non-object, which the callers treat the same way.
    return juce::JSON::parse (output);
}

struct PadMidiEdits : ::testing::Test
{
    TempFolder temp;
    LiveRig rig { 48000.0, 256 };
    StudioEngine& engine = *rig.engine;

    // The grid is applied asynchronously, so the wait makes the pad's sequence final before a test
    // reads it.
    void inject (const juce::String& json)
    {
        engine.injectDrumGrid (channel, pad, json);
        engine.waitForPadMidiEdits();
    }
};
} // namespace

TEST_F (PadMidiEdits, DrumGridTiesHitsAndSetsTheLoopLength)
{
    // Steps 0 to 2 are one kick tied by the two -1 entries, step 3 is a rest and step 4 is a
    // half-velocity hit. With __spb 4 a step is 0.125 s, so the tied note ends 0.01875 s short of
    // 0.375, at 0.35625. The lone hit lasts 0.1 s, from 0.5 to 0.6, and 0.5 times 127 rounds to
    // 64.
    inject (R"({"Kick":[1,-1,-1,0,0.5],"__spb":4})");
    const auto loop = engine.copyPadSequence (channel, pad);
    const std::vector<Event> expected { { 0.0, true, 36, 127 }, { 0.35625, false, 36, 0 }, { 0.5, true, 36, 64 },
                                        { 0.6, false, 36, 0 } };
    const auto events = eventsOf (loop);
    ASSERT_EQ (events.size(), expected.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_NEAR (events[i].time, expected[i].time, 1.0e-12) << i;
        EXPECT_EQ (events[i].on, expected[i].on) << i;
        EXPECT_EQ (events[i].velocity, expected[i].velocity) << i;
    }
    // Five steps of 0.125 s, so the loop ends at 0.625 s, after the last note-off.
    EXPECT_NEAR (endOf (loop), 0.625, 1.0e-12);
}

TEST_F (PadMidiEdits, GridJsonReadsTheNoteOnsBackAsSixteenthSteps)
{
    // Kick maps to note 36 and N42 names note 42 directly. Unknown is dropped, so the grid reads
    // back with two keys.
    inject (R"({"Kick":[1,0,0,0,0.5,0,0,0],"N42":[0,0.25],"Unknown":[1]})");
    const auto grid = juce::JSON::parse (engine.getPadGridJson (channel, pad));
    ASSERT_TRUE (grid.isObject());
    const auto* kick = grid["N36"].getArray();
    const auto* hat = grid["N42"].getArray();
    ASSERT_NE (kick, nullptr);
    ASSERT_NE (hat, nullptr);
    EXPECT_DOUBLE_EQ ((double) (*kick)[0], 1.0);
    EXPECT_DOUBLE_EQ ((double) (*kick)[4], 64.0 / 127.0);
    // 0.25 times 127 is 31.75, stored as velocity 32 and read back as 32/127, so grid values come
    // back as whole velocities.
    EXPECT_DOUBLE_EQ ((double) (*hat)[1], 32.0 / 127.0);
    EXPECT_EQ (grid.getDynamicObject()->getProperties().size(), 2);

    // An empty pad and an out-of-range pad index both give an empty string.
    EXPECT_TRUE (engine.getPadGridJson (channel, pad + 1).isEmpty());
    EXPECT_TRUE (engine.getPadGridJson (channel, 500).isEmpty());
    inject ("[1,2,3]");
    EXPECT_FALSE (engine.getPadGridJson (channel, pad).isEmpty()) << "a JSON text that is not an object changes nothing";
}

TEST_F (PadMidiEdits, ScalingRefusesFactorsThatAreNotPositiveAndFinite)
{
    inject (R"({"Snare":[0,1,0,1]})");
    const auto before = eventsOf (engine.copyPadSequence (channel, pad));
    for (const double factor : { 0.0, -2.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        // Zero, a negative value, NaN and infinity each leave the events as they were.
        engine.scalePadMidiTime (channel, pad, factor);
        engine.waitForPadMidiEdits();
        EXPECT_EQ (eventsOf (engine.copyPadSequence (channel, pad)), before) << factor;
    }

    engine.scalePadMidiTime (channel, pad, 2.0);
    engine.waitForPadMidiEdits();
    // The four snare steps end the loop at 0.5 s; a factor of 2 moves the end to 1.0 s.
    EXPECT_NEAR (endOf (engine.copyPadSequence (channel, pad)), 1.0, 1.0e-12);
}

TEST_F (PadMidiEdits, ReversingPlacesEveryEventAtTheLengthMinusItsTime)
{
    // One 0.1 s hit in a 0.5 s loop. Reversed, the note-off at 0.1 lands at 0.4 and the note-on at
    // 0 lands at 0.5.
    inject (R"({"Kick":[1,0,0,0]})");
    engine.reversePadMidi (channel, pad);
    engine.waitForPadMidiEdits();
    const auto events = eventsOf (engine.copyPadSequence (channel, pad));
    ASSERT_EQ (events.size(), 2u);
    EXPECT_FALSE (events[0].on) << "the note-off moves before the note-on";
    EXPECT_NEAR (events[0].time, 0.5 - 0.1, 1.0e-12);
    EXPECT_NEAR (events[1].time, 0.5, 1.0e-12);
}

TEST_F (PadMidiEdits, ExportedFileReadsBackInMidoAndARewriteGivesTheSameBytes)
{
    engine.setGlobalBPM (120.0);
    inject (R"({"Kick":[1,-1,-1,0,0.5],"Snare":[0,0,1],"__spb":4})");
    const auto target = temp.folder.getChildFile ("out dir").getChildFile ("loop file.mid");
    // The target is given as a file URL with spaces written as %20; a successful export returns
    // the text it was given.
    const auto pageText = "file://" + target.getFullPathName().replace (" ", "%20");

    // An older, longer file at the path must be replaced, not appended to.
    target.getParentDirectory().createDirectory();
    juce::MemoryBlock junk (100000, true);
    target.replaceWithData (junk.getData(), junk.getSize());

    ASSERT_EQ (engine.exportPadMidi (channel, pad, pageText), pageText);
    juce::MemoryBlock first;
    ASSERT_TRUE (target.loadFileAsData (first));
    ASSERT_EQ (engine.exportPadMidi (channel, pad, pageText), pageText);
    juce::MemoryBlock second;
    ASSERT_TRUE (target.loadFileAsData (second));
    // Two exports of the same pad and tempo must give identical bytes.
    EXPECT_EQ (first, second);
    // Far below the 100000 junk bytes, so the old contents were replaced rather than left past the
    // new end.
    EXPECT_LT (first.getSize(), 200u);

    const auto facts = runMidiFacts (target);
    ASSERT_TRUE (facts.isObject()) << "mido could not read the file";
    EXPECT_EQ ((int) facts["type"], 1);
    EXPECT_EQ ((int) facts["ticks_per_beat"], 480);
    ASSERT_EQ (facts["tempi"].size(), 1);
    // 500000 microseconds per beat is the 120 BPM set at the start of the test.
    EXPECT_EQ ((int) facts["tempi"][0][2], 500000);
    ASSERT_EQ (facts["names"].size(), 1);
    EXPECT_EQ (facts["names"][0][2].toString(), "QOR User Loop");

    std::vector<std::tuple<int, int, int>> read; // tick, note, velocity (0 for note-offs)
    // Each note row holds track, tick, message type, note, velocity and channel, in that order.
    for (const auto& n : *facts["notes"].getArray())
    {
        EXPECT_EQ ((int) n[0], 1) << "notes are in the second track";
        EXPECT_EQ ((int) n[5], channel) << "on the pad's channel";
        read.emplace_back ((int) n[1], (int) n[3], n[2].toString() == "note_on" ? (int) n[4] : 0);
    }
    std::vector<std::tuple<int, int, int>> expected;
    for (const auto& e : eventsOf (engine.copyPadSequence (channel, pad)))
        expected.emplace_back ((int) std::lround (e.time * 960.0), e.note, e.velocity);
    // Sorted because events on the same tick may come in a different order from each reader.
    std::sort (read.begin(), read.end());
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (read, expected);

    EXPECT_TRUE (engine.exportPadMidi (channel, pad + 1, pageText).isEmpty()) << "an empty pad exports nothing";
}

TEST_F (PadMidiEdits, TheTempoEventHoldsEveryTempoInItsThreeBytes)
{
    inject (R"({"Kick":[1,0,0,0]})");
    const auto target = temp.folder.getChildFile ("tempo.mid");
    struct Case { double bpm; int micros; };
    // Microseconds per beat are 60000000 / bpm, truncated, so 90 BPM gives 666666. A tempo that is
    // not positive and finite falls back to 500000. The result is held to 1 .. 0xFFFFFF, so 1e9
    // BPM, which gives 0.06, becomes 1.
    const Case cases[] = {
        { 120.0, 500000 },
        { 90.0, 666666 },
        { 0.0, 500000 },
        { -30.0, 500000 },
        { 3.0, 0xFFFFFF },  // 20 000 000 µs would not fit
        { 1.0, 0xFFFFFF },
        { std::numeric_limits<double>::quiet_NaN(), 500000 },
        { std::numeric_limits<double>::infinity(), 500000 },
        { 1.0e9, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        engine.setGlobalBPM (c.bpm);
        ASSERT_EQ (engine.exportPadMidi (channel, pad, target.getFullPathName()), target.getFullPathName());

        juce::FileInputStream in (target);
        juce::MidiFile file;
        ASSERT_TRUE (file.readFrom (in));
        ASSERT_GE (file.getNumTracks(), 2);
        // The tempo must be the first event of the first track.
        const auto& meta = file.getTrack (0)->getEventPointer (0)->message;
        ASSERT_TRUE (meta.isTempoMetaEvent());
        ASSERT_EQ (meta.getMetaEventLength(), 3);
        const auto* d = meta.getMetaEventData();
        // The three bytes are big-endian: high, middle, then low.
        EXPECT_EQ ((d[0] << 16) | (d[1] << 8) | d[2], c.micros);
        int notes = 0;
        for (const auto* event : *file.getTrack (1))
            notes += event->message.isNoteOnOrOff() ? 1 : 0;
        EXPECT_EQ (notes, 2) << "the note and its release";
    }
}
