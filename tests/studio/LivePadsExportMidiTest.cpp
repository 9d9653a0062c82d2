// The project's MIDI file read back: the tempo event within its three bytes, scenes laid out in
// whole bars with repeats, the pad's transposition and volume, drum channels, an empty project, and
// a rewrite over a longer old file.
#include "../live/LiveFixtures.h"

#include <gtest/gtest.h>

namespace
{
// Each test gets a fresh engine and temp folder: `grid` puts drum notes on a pad, and
// `exportAndRead` writes the project's MIDI file and parses it back.
struct ProjectMidi : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    livetest::TempFolder temp;
    StudioEngine engine;

    /** A drum grid of `steps` sixteenth steps with one hit of `key` at the first. */
    void grid (int channel, int pad, const char* key, int steps)
    {
        // The row has one entry per sixteenth step, 1.0 for the first step and 0.0 for the rest,
        // so `steps` sets the pad's length and it holds one hit.
        juce::Array<juce::var> row;
        for (int i = 0; i < steps; ++i)
            row.add (i == 0 ? 1.0 : 0.0);
        // The row is sent as JSON text: an object that maps `key` to the row.
        auto* object = new juce::DynamicObject();
        object->setProperty (key, row);
        engine.injectDrumGrid (channel, pad, juce::JSON::toString (juce::var (object)));
        // Waiting here lets the export that follows see the injected grid, so it does not race the
        // edit.
        engine.waitForPadMidiEdits();
    }

    juce::MidiFile exportAndRead (const juce::String& name, double bpm = 120.0, const juce::String& signature = "4/4",
                                  const juce::String& channels = "[]")
    {
        const auto path = temp.folder.getChildFile (name).getFullPathName();
        // A good export returns the very path it was given. The check does not stop the test, so a
        // failed export also shows up as a failed read below.
        EXPECT_EQ (engine.exportProjectMidi (path, bpm, signature, channels), path);
        juce::MidiFile file;
        juce::FileInputStream in (juce::File { path });
        EXPECT_TRUE (file.readFrom (in));
        return file;
    }

    /** (tick, note, velocity, MIDI channel) of the note-ons of a track. */
    struct NoteOn { int tick, note, velocity, channel; };
    // Timestamps come straight from the parsed file, so they are in ticks. `getChannel` is
    // 1-based, so engine channel 0 reads back as 1.
    static std::vector<NoteOn> noteOns (const juce::MidiMessageSequence& track)
    {
        std::vector<NoteOn> ons;
        for (const auto* e : track)
            if (e->message.isNoteOn())
                ons.push_back ({ (int) e->message.getTimeStamp(), e->message.getNoteNumber(), e->message.getVelocity(),
                                 e->message.getChannel() });
        return ons;
    }
};
} // namespace

TEST_F (ProjectMidi, TheTempoEventHoldsEveryTempoInItsThreeBytes)
{
    grid (0, 0, "Kick", 16);
    struct Case { double bpm; int micros; };
    // The expected value is 60 000 000 / bpm, kept within 24 bits. For example, 90 BPM gives 666
    // 666.67, which is stored as 666666. Zero and negative tempos are written as 120 BPM. 1e9 BPM,
    // at 0.06 µs, is written as 1.
    const Case cases[] = { { 120.0, 500000 }, { 90.0, 666666 }, { 0.0, 500000 }, { -4.0, 500000 },
                           { 3.0, 0xFFFFFF },   // 20 000 000 µs would not fit
                           { 1.0e9, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        const auto file = exportAndRead ("tempo.mid", c.bpm);
        // The tempo meta event is expected as the very first event of track 0.
        const auto& meta = file.getTrack (0)->getEventPointer (0)->message;
        ASSERT_TRUE (meta.isTempoMetaEvent());
        const auto* d = meta.getMetaEventData();
        // The three data bytes are read big-endian: 500000 is 0x07 0xA1 0x20.
        EXPECT_EQ ((d[0] << 16) | (d[1] << 8) | d[2], c.micros);
    }
}

// Pads are rows, and a row lasts as long as its longest pad. Row 0 holds kick ×4 (four bars) and
// the snare (one bar), so it takes 4 bars. Row 1 holds one kick bar, so kicks land at bars 0, 1,
// 2, 3 and 4.
TEST_F (ProjectMidi, RowsLastTheirLongestPadInWholeBarsWithRepeats)
{
    grid (0, 0, "Kick", 16);   // one bar, played 4 times
    engine.setPadRepeatCount (0, 0, 4.0);
    grid (1, 0, "Snare", 15);  // 1.875 s: counts as one bar
    engine.setPadSemitone (1, 0, 2);
    engine.setPadVolume (1, 0, 0.5f);
    grid (0, 1, "Kick", 16);

    const auto file = exportAndRead ("rows.mid");
    ASSERT_EQ (file.getNumTracks(), 3);
    // At 480 ticks per quarter, one 4/4 bar is 1920 ticks, the spacing checked below.
    EXPECT_EQ (file.getTimeFormat(), 480);

    const auto kicks = noteOns (*file.getTrack (1));
    ASSERT_EQ (kicks.size(), 5u);
    for (size_t i = 0; i < kicks.size(); ++i)
        EXPECT_EQ (kicks[i].tick, 1920 * (int) i) << "row 1 starts after the four bars of row 0";

    const auto snares = noteOns (*file.getTrack (2));
    ASSERT_EQ (snares.size(), 4u) << "the one-bar pad fills its row's four bars";
    for (size_t i = 0; i < snares.size(); ++i)
    {
        EXPECT_EQ (snares[i].tick, 1920 * (int) i);
        // The snare key reads back as 38 on the untransposed drum channel in the next test, so +2
        // semitones gives 40.
        EXPECT_EQ (snares[i].note, 40) << "transposed by its pad";
        EXPECT_EQ (snares[i].velocity, 64) << "127 × 0.5 rounds half to even";
        EXPECT_EQ (snares[i].channel, 2);
    }
}

// Engine channel 9 becomes MIDI channel 10. It gets no program change, and its semitone shift of 5
// is ignored. Engine channel 2 becomes MIDI channel 3 with a program. Tracks come out in channel
// order, so channel 2 is track 1 even though it was filled second.
TEST_F (ProjectMidi, ChannelTenIsForDrumsWithoutProgramOrTransposition)
{
    grid (9, 0, "Snare", 16);
    engine.setPadSemitone (9, 0, 5);
    grid (2, 0, "Snare", 16);
    const auto file = exportAndRead ("drums.mid", 120.0, "4/4",
                                     R"([{"channel":9,"instrumentId":40,"instrumentName":"Kit"},{"channel":2,"instrumentId":161}])");
    ASSERT_EQ (file.getNumTracks(), 3);

    const auto programs = [] (const juce::MidiMessageSequence& track) {
        std::vector<int> found;
        for (const auto* e : track)
            if (e->message.isProgramChange())
                found.push_back (e->message.getProgramChangeNumber());
        return found;
    };
    // The instrument id is cut to its low seven bits: 161 & 0x7F = 33.
    EXPECT_EQ (programs (*file.getTrack (1)), std::vector<int> { 161 & 0x7F });
    EXPECT_EQ (noteOns (*file.getTrack (1)).front().channel, 3);
    EXPECT_TRUE (programs (*file.getTrack (2)).empty());
    EXPECT_EQ (noteOns (*file.getTrack (2)).front().channel, 10);
    EXPECT_EQ (noteOns (*file.getTrack (2)).front().note, 38);
}

// With no pad holding notes, the export returns an empty string and creates no file.
TEST_F (ProjectMidi, AnEmptyProjectWritesNothing)
{
    const auto target = temp.folder.getChildFile ("empty.mid");
    EXPECT_EQ (engine.exportProjectMidi (target.getFullPathName(), 120.0, "4/4", "[]"), juce::String());
    EXPECT_FALSE (target.exists());
}

// The 100 000-byte old file is longer than any export here. Equal bytes afterwards show that no
// tail of the old content survives.
TEST_F (ProjectMidi, ARewriteReplacesALongerOldFileWhole)
{
    grid (0, 0, "Kick", 16);
    const auto fresh = temp.folder.getChildFile ("fresh.mid");
    const auto old = temp.folder.getChildFile ("old.mid");
    old.replaceWithText (juce::String::repeatedString ("x", 100000));

    // A page address: the escapes are decoded once.
    ASSERT_EQ (engine.exportProjectMidi (fresh.getFullPathName(), 120.0, "3/4", "[]"), fresh.getFullPathName());
    // `%2E` decodes to a dot, so this names old.mid. The returned string is the address as it was
    // passed.
    const auto address = "file://" + temp.folder.getFullPathName() + "/old%2Emid";
    ASSERT_EQ (engine.exportProjectMidi (address, 120.0, "3/4", "[]"), address);

    juce::MemoryBlock a, b;
    fresh.loadFileAsData (a);
    old.loadFileAsData (b);
    EXPECT_EQ (a, b);
}
