// MIDI project import: the answer text, tracks and clips built from a file, tempo and time
// signature, refused files that leave the project as it was, and a song written by mido.
#include "DawFixtures.h"

#include <gtest/gtest.h>

namespace
{
using dawtest::metaEvent;
using dawtest::strictJsonFailures;
using dawtest::utf8;
using dawtest::writeMidiFile;
using Sequence = juce::MidiMessageSequence;

// Beat positions are multiplied by this to get tick timestamps, so beat 6.5 becomes 3120 ticks and
// beat 0.5 becomes 240.
constexpr double q = 480.0;  // ticks per quarter note of the fixtures

// Takes the message by value so a factory result can be stamped and returned in one expression;
// the timestamp is in ticks, not beats.
juce::MidiMessage at (juce::MidiMessage m, double ticks)
{
    m.setTimeStamp (ticks);
    return m;
}

// Start and end are given in beats and turned into ticks through q; the note-off is a separate
// event, so the import has to pair the two itself.
void addNote (Sequence& s, int channel, int note, double startBeats, double endBeats, int velocity = 100)
{
    s.addEvent (at (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), startBeats * q));
    s.addEvent (at (juce::MidiMessage::noteOff (channel, note), endBeats * q));
}

// Builds a track with only a tempo and a time signature at tick 0. The denominator goes in as the
// power-of-two exponent used by the file format, so exponent 2 means quarter notes; 24 and 8 fill
// the remaining standard fields, clocks per click and 32nd notes per quarter.
Sequence conductor (int microsPerQuarter, int numerator, int denominatorExponent)
{
    Sequence s;
    s.addEvent (at (juce::MidiMessage::tempoMetaEvent (microsPerQuarter), 0));
    s.addEvent (metaEvent (0x58, { (juce::uint8) numerator, (juce::uint8) denominatorExponent, 24, 8 }, 0));
    return s;
}

// Meta type 3 is the track-name event; the import tests below read it back as the track's name.
Sequence named (const char* name)
{
    Sequence s;
    s.addEvent (at (juce::MidiMessage::textMetaEvent (3, utf8 (name)), 0));
    return s;
}

// Each test gets a fresh engine and its own temporary folder, so imports never see another test's
// project or files.
struct DawImport : ::testing::Test
{
    dawtest::TempFolder temp;
    std::shared_ptr<DawEngine> engine = DawEngine::create();
    std::vector<juce::String> reports;

    // Goes through keep so every import answer is also checked as strict JSON in TearDown.
    juce::String import (const juce::File& file) { return keep (engine->importMidiProject (file.getFullPathName())); }
    juce::String keep (const juce::String& text)
    {
        reports.push_back (text);
        return text;
    }
    // The default gives 480 ticks per quarter; the SMPTE test passes a negative value and the
    // far-notes test passes 1.
    juce::File write (const char* name, const std::vector<Sequence>& tracks, int timeFormat = (int) q)
    {
        const auto file = temp.folder.getChildFile (name);
        writeMidiFile (file, tracks, timeFormat);
        return file;
    }
    /** The two-part song of the examples: a tempo track, a piano and drums on channel 10. */
    juce::File smallSong()
    {
        auto piano = named ("Piano");
        addNote (piano, 1, 60, 0.0, 1.0);
        // Ends at beat 7.2 with velocity 90; this is the note that sets the piano clip's length.
        addNote (piano, 1, 64, 6.5, 7.2, 90);
        auto drums = named ("Drums");
        // Program 25 on channel 10; the answer reports this track with program 128, not 25.
        drums.addEvent (at (juce::MidiMessage::programChange (10, 25), 0));
        addNote (drums, 10, 36, 0.0, 0.5);
        // 500000 microseconds per quarter is 60 / 0.5 = 120 bpm, and exponent 2 gives a
        // denominator of 2^2 = 4, so the song is 120 bpm in 4/4.
        return write ("small.mid", { conductor (500000, 4, 2), piano, drums });
    }

    // Adds the whole-project report first, so even a test that reads no report has the project
    // state checked. The strict checker names specific faults, and the JUCE parse is a second
    // check on every text.
    void TearDown() override
    {
        reports.push_back (engine->getAllTrackClipsJson());
        for (const auto& failure : strictJsonFailures (reports))
            ADD_FAILURE() << failure;
        for (const auto& text : reports)
        {
            juce::var parsed;
            EXPECT_TRUE (juce::JSON::parse (text, parsed).wasOk()) << text;
        }
    }
};

TEST_F (DawImport, SmallSongGivesTheExampleAnswerAndItsTracks)
{
    // Whatever the project held before goes.
    engine->addTrackOfType ("old", DawTrack::audioTrack);
    // Three audio tracks fill slots 0 to 2. The song has only two note tracks, so slot 2 must end
    // inactive if the import replaced the old project.
    engine->addTrackOfType ("older", DawTrack::audioTrack);
    engine->addTrackOfType ("oldest", DawTrack::audioTrack);
    const int rev = engine->getStructureRevision();

    // The conductor track has no notes and gets no entry. The piano takes slot 0 and the
    // channel-10 drums take slot 1, reported as program 128.
    EXPECT_EQ (import (smallSong()), R"({"tracks":[{"slot":0,"program":0},{"slot":1,"program":128}], "bpm":120, "tsn":4, "tsd":4})");
    EXPECT_GT (engine->getStructureRevision(), rev);
    EXPECT_FALSE (engine->getTrackSnapshot (2).active);
    EXPECT_EQ (engine->getTrackSnapshot (0).name, "Piano");
    EXPECT_EQ (engine->getTrackSnapshot (1).name, "Drums");
    EXPECT_EQ (engine->getTransportState(), 0);

    // The note ending at beat 7.2 makes the clip 8 beats long.
    EXPECT_EQ (keep (engine->getTrackClipsJson (0)),
               R"([{"id":1,"ty":0,"start":0.0000,"len":8.0000,"notes":2,"g":1.000,"fi":0.0000,"fo":0.0000}])");
    // Each slot's first clip gets id 1. Lengths are in beats, so the second note's 7.2 - 6.5 gives
    // 0.7.
    EXPECT_EQ (keep (engine->getClipNotesJson (0, 1)),
               R"([{"b":0.0000,"l":1.0000,"n":60,"v":100},{"b":6.5000,"l":0.7000,"n":64,"v":90}])");
    // A note ending at beat 0.5 gives a one-beat clip, just as 7.2 gave 8: the clip end is a whole
    // beat at or past the last note-off.
    EXPECT_EQ (keep (engine->getTrackClipsJson (1)),
               R"([{"id":1,"ty":0,"start":0.0000,"len":1.0000,"notes":1,"g":1.000,"fi":0.0000,"fo":0.0000}])");
}

TEST_F (DawImport, TempoAndTimeSignatureComeFromTheFile)
{
    struct Case
    {
        int micros, numerator, exponent;
        const char* answerTail;
        double storedBpm;
        int storedNumerator, storedDenominator;
    };
    // 450000 gives 60 / 0.45 = 133.333 with denominator 2^3 = 8. 466926 is reported as 128.5 but
    // stored unrounded. In the third case 600 bpm is stored as 300, and the invalid 40/32 is not
    // stored, so the 4/4 set before the import stays.
    const Case cases[] = {
        { 450000, 6, 3, R"("bpm":133.333, "tsn":6, "tsd":8})", 60.0 / 0.45, 6, 8 },
        { 466926, 7, 4, R"("bpm":128.5, "tsn":7, "tsd":16})", 60.0 / 0.466926, 7, 16 },
        // Read and reported as they are, stored only when valid.
        { 100000, 40, 5, R"("bpm":600, "tsn":40, "tsd":32})", 300.0, 4, 4 },
        // An exponent above 30 would shift past an int: the event is skipped.
        { 500000, 9, 31, R"("bpm":120, "tsn":4, "tsd":4})", 120.0, 4, 4 },
        { 500000, 3, 30, R"("bpm":120, "tsn":3, "tsd":1073741824})", 120.0, 3, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answerTail);
        // Reset before every case so a case that stores nothing can be told apart from the case
        // before it.
        engine->setBpm (120.0);
        engine->setTimeSignature (4, 4);
        auto part = named ("Part");
        addNote (part, 1, 60, 0.0, 1.0);
        // Every case reuses the same file name, and each write replaces the file.
        const auto answer = import (write ("tempo.mid", { conductor (c.micros, c.numerator, c.exponent), part }));
        EXPECT_EQ (answer, juce::String (R"({"tracks":[{"slot":0,"program":0}], )") + c.answerTail);
        EXPECT_NEAR (engine->getBpm(), c.storedBpm, 1.0e-9);
        EXPECT_EQ (engine->getTimeSigNumerator(), c.storedNumerator);
        EXPECT_EQ (engine->getTimeSigDenominator(), c.storedDenominator);
    }
}

TEST_F (DawImport, TheLastTempoReadWinsAcrossTracks)
{
    // The conductor gives 120 bpm at tick 0 and 100 bpm (600000) at beat 16. The part then adds
    // 150 bpm (400000) at beat 2.
    auto tempoMap = conductor (500000, 4, 2);
    tempoMap.addEvent (at (juce::MidiMessage::tempoMetaEvent (600000), 16 * q));
    auto part = named ("Part");
    addNote (part, 1, 60, 0.0, 1.0);
    part.addEvent (at (juce::MidiMessage::tempoMetaEvent (400000), 2 * q));
    // 150 wins even though 100 comes later in time, because the part's track is read after the
    // tempo map.
    EXPECT_TRUE (import (write ("map.mid", { tempoMap, part })).contains (R"("bpm":150,)"));
    EXPECT_DOUBLE_EQ (engine->getBpm(), 150.0);
}

TEST_F (DawImport, NotesArePairedLikeACapture)
{
    Sequence part;
    part.addEvent (at (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 80), 0));
    part.addEvent (at (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 90), 1 * q));  // same note, other channel
    part.addEvent (at (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 0), 1.5 * q)); // velocity 0 ends the latest
    part.addEvent (at (juce::MidiMessage::noteOff (2, 62), 2 * q));                    // nothing pending: ignored
    part.addEvent (at (juce::MidiMessage::noteOn (2, 62, (juce::uint8) 70), 3 * q));  // never released
    part.addEvent (at (juce::MidiMessage::noteOn (2, 61, (juce::uint8) 60), 3 * q));  // never released
    part.addEvent (at (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 50), 3.2 * q));
    part.addEvent (at (juce::MidiMessage::noteOff (2, 64), 3.2 * q + 1));              // shorter than the least
    part.addEvent (at (juce::MidiMessage::noteOff (2, 60), 5 * q));
    // These notes run over several channels, and all of them land in one track entry.
    EXPECT_EQ (import (write ("pairs.mid", { part })), R"({"tracks":[{"slot":0,"program":0}], "bpm":120, "tsn":4, "tsd":4})");
    // Note-offs pair by note number across channels. The velocity-0 event on channel 2 at beat 1.5
    // closes the channel-3 note struck at beat 1, giving 0.5, and the note-off at beat 5 closes
    // the first note, giving 5. Notes never released get 0.25 beats. The one-tick note (1/480
    // beat) is raised to the 1/64-beat minimum, shown as 0.0156. Notes that start together are
    // listed by note number.
    EXPECT_EQ (keep (engine->getClipNotesJson (0, 1)),
               R"([{"b":0.0000,"l":5.0000,"n":60,"v":80},{"b":1.0000,"l":0.5000,"n":60,"v":90},)"
               R"({"b":3.0000,"l":0.2500,"n":61,"v":60},{"b":3.0000,"l":0.2500,"n":62,"v":70},)"
               R"({"b":3.2000,"l":0.0156,"n":64,"v":50}])");
    // A track with no name meta event gets the engine's default name for slot 0.
    EXPECT_EQ (engine->getTrackSnapshot (0).name, "Pista 1");
}

TEST_F (DawImport, ANoteStruckAgainOnItsChannelEndsThere)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<double, int>> events; // beat, velocity (0: note-off) of note 60, channel 1
        const char* notes;
    };
    // Case one: the second strike ends the first at beat 1, the note-off at 2 ends the second, and
    // the one at 3 finds nothing pending. Case two: the single note-off at 3 gives the second note
    // 2 beats. Case three: each strike ends the one before, the note-off at 4 gives the third note
    // 3 beats, and the later offs are ignored.
    const Case cases[] = {
        { "two overlapping notes, two note-offs", { { 0.0, 100 }, { 1.0, 90 }, { 2.0, 0 }, { 3.0, 0 } },
          R"([{"b":0.0000,"l":1.0000,"n":60,"v":100},{"b":1.0000,"l":1.0000,"n":60,"v":90}])" },
        { "two overlapping notes, one note-off", { { 0.0, 100 }, { 1.0, 90 }, { 3.0, 0 } },
          R"([{"b":0.0000,"l":1.0000,"n":60,"v":100},{"b":1.0000,"l":2.0000,"n":60,"v":90}])" },
        { "three strikes, then their note-offs", { { 0.0, 100 }, { 0.5, 80 }, { 1.0, 60 }, { 4.0, 0 }, { 5.0, 0 }, { 6.0, 0 } },
          R"([{"b":0.0000,"l":0.5000,"n":60,"v":100},{"b":0.5000,"l":0.5000,"n":60,"v":80},{"b":1.0000,"l":3.0000,"n":60,"v":60}])" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Sequence part;
        // A velocity of 0 in the table is written as a true note-off, not as a note-on with
        // velocity 0.
        for (const auto& [beat, velocity] : c.events)
            part.addEvent (at (velocity > 0 ? juce::MidiMessage::noteOn (1, 60, (juce::uint8) velocity)
                                            : juce::MidiMessage::noteOff (1, 60),
                               beat * q));
        import (write ("again.mid", { part }));
        EXPECT_EQ (keep (engine->getClipNotesJson (0, 1)), c.notes);
    }
}

TEST_F (DawImport, AStatusByteInPlaceOfANoteNumberIsNoNote)
{
    // Found by fuzzing: "90 B0 5A" reads as a note-on of note 176, which indexed past the table
    // of pending notes.
    Sequence part;
    part.addEvent (at (juce::MidiMessage (0x90, 0xb0, 0x5a), 0));
    // A matching note-off with the same bad byte comes at beat 1; only the well-formed note 60
    // should be left.
    part.addEvent (at (juce::MidiMessage (0x80, 0xb0, 0x40), 1 * q));
    addNote (part, 1, 60, 0.0, 1.0);
    import (write ("damaged.mid", { part }));
    EXPECT_EQ (keep (engine->getClipNotesJson (0, 1)), R"([{"b":0.0000,"l":1.0000,"n":60,"v":100}])");
}

TEST_F (DawImport, NotesBeyondTheFurthestPlayheadPositionStopThere)
{
    // One tick per beat: a note three million beats in would make the song's export run for weeks.
    Sequence part;
    part.addEvent (at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0));
    part.addEvent (at (juce::MidiMessage::noteOff (1, 60), 1.0));
    // With a time format of 1, the tick value is the beat itself, so this note starts three
    // million beats in.
    part.addEvent (at (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 3.0e6));
    part.addEvent (at (juce::MidiMessage::noteOff (1, 62), 3.0e6 + 4.0));
    import (write ("far.mid", { part }, 1));
    // The start is stopped at 1000000 beats and the note keeps its 4-beat length. The clip length
    // also stops at 1000000, so the note reaches past the clip's end.
    EXPECT_EQ (keep (engine->getTrackClipsJson (0)),
               R"([{"id":1,"ty":0,"start":0.0000,"len":1000000.0000,"notes":2,"g":1.000,"fi":0.0000,"fo":0.0000}])");
    EXPECT_EQ (keep (engine->getClipNotesJson (0, 1)),
               R"([{"b":0.0000,"l":1.0000,"n":60,"v":100},{"b":1000000.0000,"l":4.0000,"n":62,"v":90}])");
}

TEST_F (DawImport, TrackNamesAreCleanedOfControlCharacters)
{
    // Bytes 0x01, the newline and 0x7f are dropped, leaving "BassLine".
    auto a = named ("Bass\x01\nLine\x7f");
    addNote (a, 1, 40, 0, 1);
    // A name made only of control characters ends up empty, so the default for slot 1 is used.
    auto b = named ("\t\r");
    addNote (b, 2, 40, 0, 1);
    Sequence latin;
    // Raw bytes that are not valid UTF-8 are read as Latin-1 and stored as UTF-8.
    latin.addEvent (metaEvent (3, { 'C', 0xF4, 'r', 'e' }, 0));  // Latin-1 "Côre", not UTF-8
    addNote (latin, 3, 40, 0, 1);
    import (write ("names.mid", { a, b, latin }));
    EXPECT_EQ (engine->getTrackSnapshot (0).name, "BassLine");
    EXPECT_EQ (engine->getTrackSnapshot (1).name, "Track 2");
    EXPECT_EQ (engine->getTrackSnapshot (2).name, utf8 ("Côre"));
}

TEST_F (DawImport, TracksWithoutNotesGiveNoEntryAndFreeTheirSlot)
{
    auto meta = named ("Only meta");
    meta.addEvent (at (juce::MidiMessage::programChange (1, 40), 0));
    auto lead = named ("Lead");
    lead.addEvent (at (juce::MidiMessage::programChange (1, 81), 0));
    addNote (lead, 1, 72, 0.0, 0.25);
    // The meta-only track and the empty track have no notes, so they get no entry and no slot. The
    // lead therefore takes slot 0 with its program, 81.
    EXPECT_EQ (import (write ("gaps.mid", { conductor (500000, 4, 2), meta, Sequence(), lead })),
               R"({"tracks":[{"slot":0,"program":81}], "bpm":120, "tsn":4, "tsd":4})");
    EXPECT_EQ (engine->getTrackSnapshot (0).name, "Lead");
}

TEST_F (DawImport, MoreThan32PartsKeepTheFirst32)
{
    std::vector<Sequence> parts (40);
    // Track i holds note 40 + i, so the last kept track (i = 31) holds note 71.
    for (int i = 0; i < 40; ++i)
        addNote (parts[(size_t) i], 1, 40 + i, 0, 1);
    const auto answer = import (write ("many.mid", parts));
    EXPECT_TRUE (answer.contains (R"({"slot":31,"program":0}], )"));
    EXPECT_FALSE (answer.contains (R"("slot":32)"));
    EXPECT_TRUE (engine->getClipNotesJson (31, 1).contains (R"("n":71)"));
}

TEST_F (DawImport, SmpteTimingReadsAs960TicksPerQuarter)
{
    Sequence part;
    // With SMPTE timing the import counts 960 ticks per quarter: 960 ticks is beat 1, and 2400
    // ticks is beat 2.5, so the note is 1.5 beats long.
    part.addEvent (at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 960));
    part.addEvent (at (juce::MidiMessage::noteOff (1, 60), 2400));
    import (write ("smpte.mid", { part }, -25));
    EXPECT_EQ (keep (engine->getClipNotesJson (0, 1)), R"([{"b":1.0000,"l":1.5000,"n":60,"v":100}])");
}

TEST_F (DawImport, PageUrlsAreAccepted)
{
    const auto folder = temp.folder.getChildFile ("My Songs");
    folder.createDirectory();
    smallSong().moveFileTo (folder.getChildFile ("small.mid"));
    // Builds a file URL with the space escaped as %20 and a doubled slash before the file name.
    const auto url = "file://" + folder.getFullPathName().replace (" ", "%20") + "//small.mid";
    EXPECT_TRUE (keep (engine->importMidiProject (url)).startsWith (R"({"tracks":[{"slot":0)"));
}

TEST_F (DawImport, RefusedFilesLeaveTheProjectAsItWas)
{
    const int slot = engine->addTrackOfType ("Keep", DawTrack::midiTrack);
    // A clip and a tempo of 90 are set so that any change by a refused import would show.
    engine->addMidiClipFromJson (slot, R"({"notes":[{"n":50}]})");
    engine->setBpm (90.0);
    const auto before = engine->getAllTrackClipsJson();
    const int rev = engine->getStructureRevision();

    const auto song = smallSong();
    juce::MemoryBlock bytes;
    song.loadFileAsData (bytes);
    const auto truncated = temp.folder.getChildFile ("truncated.mid");
    // Dropping the last 5 bytes cuts the song short, which should be reported as corrupt rather
    // than as missing.
    truncated.replaceWithData (bytes.getData(), bytes.getSize() - 5);
    const auto garbage = temp.folder.getChildFile ("garbage.mid");
    garbage.replaceWithText ("this is not a MIDI file at all");

    // Passed through utf8 because both answers contain non-ASCII characters.
    const auto notFound = utf8 (R"({"error":"Arquivo MIDI não encontrado."})");
    const auto corrupt = utf8 (R"({"error":"Arquivo MIDI corrompido ou formato inválido."})");
    // A folder, a relative path and an empty string all count as not found; a cut-short song and
    // plain text both count as corrupt.
    const std::pair<juce::String, juce::String> cases[] = {
        { temp.folder.getChildFile ("missing.mid").getFullPathName(), notFound },
        { temp.folder.getFullPathName(), notFound },
        { "relative/song.mid", notFound },
        { "", notFound },
        { truncated.getFullPathName(), corrupt },
        { garbage.getFullPathName(), corrupt },
    };
    for (const auto& [path, answer] : cases)
    {
        SCOPED_TRACE (path);
        EXPECT_EQ (keep (engine->importMidiProject (path)), answer);
        // Revision, clips and tempo are compared after every refused path, so no single case can
        // leave a partial change behind.
        EXPECT_EQ (engine->getStructureRevision(), rev);
        EXPECT_EQ (engine->getAllTrackClipsJson(), before);
        EXPECT_EQ (engine->getBpm(), 90.0);
    }
}

TEST_F (DawImport, ASongWrittenByMidoHasEveryNoteOfEveryPart)
{
    const auto file = temp.folder.getChildFile ("mido-song.mid");
    for (int seed : { 7, 1234 })
    {
        SCOPED_TRACE (seed);
        // The script writes the song to the file for the given seed and prints a JSON description
        // of each track. Both seeds write to the same file.
        const auto expected = juce::JSON::parse (dawtest::runTestScript ("make_multitrack_midi.py",
                                                                          { file.getFullPathName(), juce::String (seed) }));
        ASSERT_TRUE (expected.isObject()) << "mido did not write the song";

        const auto answer = juce::JSON::parse (import (file));
        const auto* entries = answer["tracks"].getArray();
        ASSERT_NE (entries, nullptr);
        int entry = 0;
        for (const auto& track : *expected["tracks"].getArray())
        {
            const int notes = track["notes"];
            // Tracks without notes get no answer entry, so they are skipped here to keep entry in
            // step with the answer's order.
            if (notes == 0)
                continue;
            ASSERT_LT (entry, entries->size());
            const auto& e = entries->getReference (entry++);
            const int slot = e["slot"];
            // Drum tracks are expected as program 128 whatever program the file gave them.
            EXPECT_EQ ((int) e["program"], (bool) track["drums"] ? 128 : (int) track["program"]);
            const auto clipNotes = juce::JSON::parse (keep (engine->getClipNotesJson (slot, 1)));
            EXPECT_EQ (clipNotes.size(), notes) << "slot " << slot;
        }
        // Confirms the answer has no entries beyond the tracks that hold notes.
        EXPECT_EQ (entry, entries->size());
        EXPECT_NEAR ((double) answer["bpm"], (double) expected["bpm"], 0.001);
        EXPECT_EQ ((int) answer["tsn"], (int) expected["tsn"]);
        EXPECT_EQ ((int) answer["tsd"], (int) expected["tsd"]);
    }
}
} // namespace
