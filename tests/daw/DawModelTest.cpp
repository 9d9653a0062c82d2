// The timeline's project model: slot choice, track settings, MIDI clips and the clip and note
// reports with their exact number formats, and the structural revision.
#include "DawFixtures.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace
{
using dawtest::strictJsonFailures;

// Infinity and NaN are fed to setters and to clip JSON to check that non-finite input falls back
// to defaults.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();

struct DawModel : ::testing::Test
{
    std::shared_ptr<DawEngine> engine = DawEngine::create();
    /** Every report text a test reads, checked by a strict JSON parser at the end. */
    std::vector<juce::String> reports;

    // Both report helpers go through keep, so each text is strict-JSON-checked in TearDown.
    juce::String clipsOf (int slot) { return keep (engine->getTrackClipsJson (slot)); }
    juce::String notesOf (int slot, int id) { return keep (engine->getClipNotesJson (slot, id)); }
    juce::String keep (const juce::String& text)
    {
        reports.push_back (text);
        return text;
    }

    // The closing whole-project report is added here, so every test's final state is also checked.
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

TEST_F (DawModel, NewTracksTakeTheSlotAfterTheHighestUntilTheLastIsUsed)
{
    // Slots are handed out in order, each one above the highest so far.
    for (int s = 0; s <= 10; ++s)
        ASSERT_EQ (engine->addTrackOfType ({}, DawTrack::midiTrack), s);
    engine->removeTrack (3);
    // After slot 3 is removed, a new track takes 11, after the highest, not the freed 3.
    EXPECT_EQ (engine->addTrackOfType ("next", DawTrack::audioTrack), 11);

    for (int s = 12; s < DawEngine::numSlots; ++s)
        ASSERT_EQ (engine->addTrackOfType ({}, DawTrack::midiTrack), s);
    // Only when the last slot is used does the freed slot 3 come back; after that the row is full
    // and the answer is -1.
    EXPECT_EQ (engine->addTrackOfType ({}, DawTrack::midiTrack), 3);
    EXPECT_EQ (engine->addTrackOfType ({}, DawTrack::midiTrack), -1);

    // Default names count from 1, so slot 0 is "Track 1" and slot 31 is "Track 32".
    EXPECT_EQ (engine->getTrackSnapshot (0).name, "Track 1");
    EXPECT_EQ (engine->getTrackSnapshot (31).name, "Track 32");
    EXPECT_EQ (engine->getTrackSnapshot (11).name, "next");
    EXPECT_EQ (engine->getTrackSnapshot (11).type, DawTrack::audioTrack);
}

TEST_F (DawModel, MidiClipAndNotesReportsAreTheExampleTexts)
{
    const int slot = engine->addTrackOfType ("Piano", DawTrack::midiTrack);
    // Notes given out of order come back sorted by start.
    const int id = engine->addMidiClipFromJson (
        slot, R"({"start":0,"length":4,"notes":[{"b":1,"l":0.5,"n":64,"v":90,"t":-1},{"b":0}]})");
    ASSERT_EQ (id, 1);

    EXPECT_EQ (clipsOf (slot), R"([{"id":1,"ty":0,"start":0.0000,"len":4.0000,"notes":2,"g":1.000,"fi":0.0000,"fo":0.0000}])");
    // The bare {"b":0} note takes the defaults: length 0.25, note 60, velocity 100. "t" appears
    // only when the note was given one, and with two decimals, while beats have four.
    EXPECT_EQ (notesOf (slot, id), R"([{"b":0.0000,"l":0.2500,"n":60,"v":100},{"b":1.0000,"l":0.5000,"n":64,"v":90,"t":-1.00}])");
}

TEST_F (DawModel, NoteAndClipValuesAreClampedAndNonFiniteValuesTakeTheirDefaults)
{
    const int slot = engine->addTrackOfType ({}, DawTrack::midiTrack);
    struct Case
    {
        const char* clipJson;
        const char* expectedClip;
        const char* expectedNotes;
    };
    // Case one: length 0 rises to 1/64 (0.0156), velocity 0 to 1, note 200 falls to 127 and t 30
    // to 24; a missing clip length gives 4. Case two: start -2 becomes 0 and length 0 becomes
    // 0.0625. Case three: every non-finite value takes its default. Case four stops at 1000000.
    // Case five skips the entries that are not objects and clamps n -4 to 0 and v 300 to 127.
    const Case cases[] = {
        { R"({"notes":[{"l":0,"v":0,"n":200,"t":30}]})",
          R"("start":0.0000,"len":4.0000,"notes":1)", R"([{"b":0.0000,"l":0.0156,"n":127,"v":1,"t":24.00}])" },
        { R"({"start":-2,"length":0,"notes":[{}]})",
          R"("start":0.0000,"len":0.0625,"notes":1)", R"([{"b":0.0000,"l":0.2500,"n":60,"v":100}])" },
        { R"({"start":1e999,"length":1e999,"notes":[{"b":1e999,"l":1e999,"n":-1e999,"v":1e999,"t":-1e999}]})",
          R"("start":0.0000,"len":4.0000,"notes":1)", R"([{"b":0.0000,"l":0.2500,"n":60,"v":100}])" },
        // Past the furthest playhead position: stopped there, and the reports still read back.
        { R"({"start":7e127,"length":1e300,"notes":[{"b":5e200,"l":7e127}]})",
          R"("start":1000000.0000,"len":1000000.0000,"notes":1)", R"([{"b":1000000.0000,"l":1000000.0000,"n":60,"v":100}])" },
        { R"({"start":2.5,"notes":[1,"x",[],null,{"b":0.5,"n":-4,"v":300}]})",
          R"("start":2.5000,"len":4.0000,"notes":1)", R"([{"b":0.5000,"l":0.2500,"n":0,"v":127}])" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.clipJson);
        const int id = engine->addMidiClipFromJson (slot, c.clipJson);
        ASSERT_GT (id, 0);
        const auto clips = clipsOf (slot);
        // Clips pile up on the slot from case to case, so this case's object is cut out of the
        // report by its id.
        const auto object = clips.fromFirstOccurrenceOf ("{\"id\":" + juce::String (id) + ",", false, false)
                                .upToFirstOccurrenceOf ("}", false, false);
        EXPECT_TRUE (object.contains (c.expectedClip)) << clips;
        EXPECT_EQ (notesOf (slot, id), c.expectedNotes);
    }
}

TEST_F (DawModel, RefusedClipsChangeNothing)
{
    const int slot = engine->addTrackOfType ({}, DawTrack::midiTrack);
    const int rev = engine->getStructureRevision();
    // Refused cases: JSON that is not an object, text that is not JSON, an inactive slot, and
    // slots outside 0 to 31.
    EXPECT_EQ (engine->addMidiClipFromJson (slot, "[1,2]"), -1);
    EXPECT_EQ (engine->addMidiClipFromJson (slot, "not json"), -1);
    EXPECT_EQ (engine->addMidiClipFromJson (slot + 1, "{}"), -1);
    EXPECT_EQ (engine->addMidiClipFromJson (32, "{}"), -1);
    EXPECT_EQ (engine->addMidiClipFromJson (-1, "{}"), -1);
    EXPECT_EQ (engine->getStructureRevision(), rev);
    EXPECT_EQ (clipsOf (slot), "[]");
}

TEST_F (DawModel, ReportsOfMissingThingsAreEmpty)
{
    const int slot = engine->addTrackOfType ({}, DawTrack::midiTrack);
    const int empty = engine->addMidiClipFromJson (slot, "{}");
    EXPECT_EQ (notesOf (slot, empty), "[]");
    EXPECT_EQ (notesOf (slot, 99), "[]");
    EXPECT_EQ (notesOf (slot + 1, 1), "[]");
    EXPECT_EQ (notesOf (40, 1), "[]");
    EXPECT_EQ (clipsOf (slot + 1), "[]");
    EXPECT_EQ (clipsOf (-3), "[]");
    // The whole-project report is keyed by slot number as a string, and an empty clip still shows
    // notes 0.
    EXPECT_EQ (keep (engine->getAllTrackClipsJson()), R"({"0":[{"id":1,"ty":0,"start":0.0000,"len":4.0000,"notes":0,"g":1.000,"fi":0.0000,"fo":0.0000}]})");
    engine->clearAllTracks();
    EXPECT_EQ (keep (engine->getAllTrackClipsJson()), "{}");
}

TEST_F (DawModel, AllClipsReportListsActiveSlotsInOrder)
{
    engine->addTrackOfType ({}, DawTrack::midiTrack);
    engine->addTrackOfType ({}, DawTrack::audioTrack);
    const int third = engine->addTrackOfType ({}, DawTrack::midiTrack);
    engine->removeTrack (1);
    engine->addMidiClipFromJson (third, R"({"start":8,"length":2})");
    // Removed slot 1 is left out of the report entirely, while active slot 0 shows an empty array.
    EXPECT_EQ (keep (engine->getAllTrackClipsJson()),
               R"({"0":[],"2":[{"id":1,"ty":0,"start":8.0000,"len":2.0000,"notes":0,"g":1.000,"fi":0.0000,"fo":0.0000}]})");
    // The project length is the furthest clip end, 8 + 2 = 10 beats.
    EXPECT_DOUBLE_EQ (engine->getProjectLengthBeats(), 10.0);
}

TEST_F (DawModel, ClipEditsShowInTheReport)
{
    const int slot = engine->addTrackOfType ({}, DawTrack::midiTrack);
    const int id = engine->addMidiClipFromJson (slot, "{}");
    // Pan -3 is clamped to -1, gain 3 to 2, and fade-out -1 to 0. An infinite move leaves the
    // start at 0. Stretching a MIDI clip this way is refused.
    EXPECT_TRUE (engine->setClipPan (slot, id, -3.0f));
    EXPECT_TRUE (engine->setClipMute (slot, id, true));
    EXPECT_TRUE (engine->setClipGain (slot, id, 3.0f));
    EXPECT_TRUE (engine->setClipFades (slot, id, 45.0, -1.0));
    EXPECT_TRUE (engine->moveClip (slot, id, inf));
    EXPECT_FALSE (engine->setClipGain (slot, id + 1, 1.0f));
    EXPECT_FALSE (engine->setClipStretch (slot, id, 2.0));
    EXPECT_EQ (clipsOf (slot),
               R"([{"id":1,"ty":0,"start":0.0000,"len":4.0000,"notes":0,"g":2.000,"fi":45.0000,"fo":0.0000,"pan":-1.000,"mu":1}])");
}

TEST_F (DawModel, EditsStopPositionsAndLengthsAtTheFurthestPlayheadPosition)
{
    const int slot = engine->addTrackOfType ({}, DawTrack::midiTrack);
    const int id = engine->addMidiClipFromJson (slot, R"({"length":0.0625,"notes":[{"b":0.03125,"l":0.03125}]})");
    // Stretching the short clip to the longest scales its notes past the limit.
    EXPECT_TRUE (engine->stretchMidiClip (slot, id, 1e300, 1e300));
    // The 0.0625-beat clip is stopped at 1000000 beats, a factor of 16000000, so a note at 0.03125
    // lands at 0.03125 × 16000000 = 500000, with the same length.
    EXPECT_EQ (notesOf (slot, id), R"([{"b":500000.0000,"l":500000.0000,"n":60,"v":100}])");
    EXPECT_TRUE (engine->updateClipNotes (slot, id, R"([{"b":1e300,"l":1e300}])"));
    EXPECT_TRUE (engine->setClipFades (slot, id, 1e300, 1e300));
    // Start, length, fades and the note are all stopped at 1000000.
    EXPECT_EQ (clipsOf (slot), R"([{"id":1,"ty":0,"start":1000000.0000,"len":1000000.0000,"notes":1,"g":1.000,"fi":1000000.0000,"fo":1000000.0000}])");
    EXPECT_EQ (notesOf (slot, id), R"([{"b":1000000.0000,"l":1000000.0000,"n":60,"v":100}])");

    EXPECT_TRUE (engine->resizeMidiClip (slot, id, 8.0, 1e300));
    EXPECT_TRUE (engine->moveClip (slot, id, 1e300));
    EXPECT_TRUE (clipsOf (slot).contains (R"("start":1000000.0000,"len":1000000.0000,)")) << clipsOf (slot);

    dawtest::TempFolder temp;
    const auto wav = temp.folder.getChildFile ("one.wav");
    dawtest::writeSineWav (wav, 1.0);
    const int audioSlot = engine->addTrackOfType ({}, DawTrack::audioTrack);
    const auto audioStart = [&] { return clipsOf (audioSlot).fromFirstOccurrenceOf ("\"start\":", false, false).upToFirstOccurrenceOf (",", false, false); };
    // An audio clip's start at 1e300 is likewise stopped at 1000000.
    const int audioId = engine->addAudioClipFromFile (audioSlot, wav.getFullPathName(), 1e300);
    ASSERT_GT (audioId, 0);
    EXPECT_EQ (audioStart(), "1000000.0000");
    EXPECT_TRUE (engine->moveClip (audioSlot, audioId, 1.0));
    // The clip is moved back to beat 1 before each edit, so a start of 1000000 afterwards must
    // come from that edit alone.
    EXPECT_TRUE (engine->trimClip (audioSlot, audioId, 1e300, 0.0, 1.0));
    EXPECT_EQ (audioStart(), "1000000.0000");
    EXPECT_TRUE (engine->moveClip (audioSlot, audioId, 1.0));
    EXPECT_TRUE (engine->stretchAudioClip (audioSlot, audioId, 1e300, 4.0));
    EXPECT_EQ (audioStart(), "1000000.0000");
}

TEST_F (DawModel, RevisionRisesWithEveryStructuralChangeOnly)
{
    // A new engine starts at revision 1.
    EXPECT_EQ (engine->getStructureRevision(), 1);
    struct Step
    {
        const char* what;
        std::function<void()> action;
        int rise;
    };
    int slot = -1, clip = -1;
    // Renames and clip or track changes raise the revision by one. An empty name, an inactive
    // slot, settings, a missing clip and slot 32 leave it as it is.
    const Step steps[] = {
        { "create", [&] { slot = engine->addTrackOfType ({}, DawTrack::midiTrack); }, 1 },
        { "rename", [&] { engine->setTrackName (slot, "Bass"); }, 1 },
        { "empty rename", [&] { engine->setTrackName (slot, {}); }, 0 },
        { "rename inactive", [&] { engine->setTrackName (slot + 1, "x"); }, 0 },
        { "add clip", [&] { clip = engine->addMidiClipFromJson (slot, "{}"); }, 1 },
        { "settings", [&] { engine->setTrackVolume (slot, 0.5f); engine->setClipGain (slot, clip, 0.5f); }, 0 },
        { "remove clip", [&] { engine->removeClip (slot, clip); }, 1 },
        { "remove missing clip", [&] { engine->removeClip (slot, clip); }, 0 },
        { "clear clips", [&] { engine->clearTrackClips (slot); }, 1 },
        { "remove track", [&] { engine->removeTrack (slot); }, 1 },
        { "remove outside", [&] { engine->removeTrack (32); }, 0 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const int before = engine->getStructureRevision();
        step.action();
        EXPECT_EQ (engine->getStructureRevision() - before, step.rise);
    }
    // The empty rename did not wipe the name, and slot 0 still reads "Bass" after the track was
    // removed.
    EXPECT_EQ (engine->getTrackSnapshot (0).name, "Bass");
}

TEST_F (DawModel, SettersClampAndNonFiniteValuesTakeTheDefault)
{
    const int slot = engine->addTrackOfType ({}, DawTrack::midiTrack);
    // Volume 2 becomes 1.5, pan -3 becomes -1, octave 9 becomes 3, semitone -20 becomes -12, and
    // pitch 12 gives a ratio of 2, one octave up.
    engine->setTrackVolume (slot, 2.0f);
    engine->setTrackPan (slot, -3.0f);
    engine->setTrackOctave (slot, 9);
    engine->setTrackSemitone (slot, -20);
    engine->setTrackPitch (slot, 12.0f);
    auto s = engine->getTrackSnapshot (slot);
    EXPECT_EQ (s.volume, 1.5f);
    EXPECT_EQ (s.pan, -1.0f);
    EXPECT_EQ (s.octave, 3);
    EXPECT_EQ (s.semitone, -12);
    EXPECT_FLOAT_EQ (s.pitchRatio, 2.0f);

    // Each non-finite value resets to its default: volume 0.9, pan 0, pitch 0 with ratio 1, and
    // 120 bpm.
    engine->setTrackVolume (slot, nanF);
    engine->setTrackPan (slot, (float) inf);
    engine->setTrackPitch (slot, (float) -inf);
    engine->setBpm (inf);
    s = engine->getTrackSnapshot (slot);
    EXPECT_EQ (s.volume, 0.9f);
    EXPECT_EQ (s.pan, 0.0f);
    EXPECT_EQ (s.pitch, 0.0f);
    EXPECT_EQ (s.pitchRatio, 1.0f);
    EXPECT_EQ (engine->getBpm(), 120.0);

    // A pitch so high its ratio overflows keeps the voices' ratio finite.
    engine->setTrackPitch (slot, 3.0e4f);
    EXPECT_TRUE (std::isfinite (engine->getTrackSnapshot (slot).pitchRatio));

    // Slots outside the row are ignored, never indexed.
    for (int bad : { -1, 32, 1000 })
    {
        engine->setTrackVolume (bad, 1.0f);
        engine->setTrackPitch (bad, 1.0f);
        engine->removeTrack (bad);
        EXPECT_FALSE (engine->getTrackSnapshot (bad).active);
    }
}

TEST_F (DawModel, RemovingATrackResetsItsSlotAndIdsStartAgain)
{
    const int slot = engine->addTrackOfType ("Lead", DawTrack::midiTrack);
    engine->addMidiClipFromJson (slot, "{}");
    engine->addMidiClipFromJson (slot, "{}");
    engine->setTrackVolume (slot, 0.2f);
    engine->setTrackMute (slot, true);
    engine->setTrackInput (slot, 5);
    // Volume, mute, input and clips were all changed first, so the re-added track shows whether
    // each was reset.
    engine->removeTrack (slot);
    EXPECT_FALSE (engine->getTrackSnapshot (slot).active);

    ASSERT_EQ (engine->addTrackOfType ({}, DawTrack::midiTrack), slot);
    const auto s = engine->getTrackSnapshot (slot);
    EXPECT_EQ (s.volume, 0.9f);
    EXPECT_FALSE (s.muted);
    EXPECT_EQ (s.inputChannel, -1);
    EXPECT_EQ (s.clipCount, 0);
    // Clip ids start again at 1 in the reused slot.
    EXPECT_EQ (engine->addMidiClipFromJson (slot, "{}"), 1);
}

TEST_F (DawModel, RootPathTakesPagePaths)
{
    // The scheme in capitals, the %20 escape and the doubled slash are all accepted, giving a
    // plain path.
    engine->setRootPath ("FILE:///home/user//My%20Songs/");
    EXPECT_EQ (engine->getRootPath(), "/home/user/My Songs/");
    // An engine that has loaded nothing reports this default log text.
    EXPECT_EQ (engine->getLastLoadLog(), dawtest::utf8 ("Nenhum instrumento carregado ainda."));
}
} // namespace
