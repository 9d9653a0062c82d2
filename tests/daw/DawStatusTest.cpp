// The status report the page polls: its exact text, bar and clock numbering, names that cannot
// break it, and a project length measured only when the clips may have moved.
#include "DawTimelineRig.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

namespace
{
using dawtest::TimelineRig;
using dawtest::utf8;

/** The text with the values of the named keys replaced, so fields that change run to run
    (load, counters, memory) can be compared with a fixed text. */
std::string withValues (const juce::String& json, const std::vector<std::pair<std::string, std::string>>& values)
{
    auto text = json.toStdString();
    // regex_replace changes every match, so a key such as "lvl" that also appears inside each
    // track entry is fixed there too; a value like "cpu":0.04 becomes "cpu":0.052, and a negative
    // number is matched with its sign.
    for (const auto& [key, value] : values)
        text = std::regex_replace (text, std::regex ("\"" + key + "\":-?[0-9.]+"), "\"" + key + "\":" + value);
    return text;
}

// Returns the raw text of the first value with this key, cut at the next comma or closing brace,
// or an empty string when the key is absent.
juce::String field (const juce::String& json, const juce::String& key)
{
    // The first match is taken, so top-level fields that come before "tr" are found rather than
    // the same key inside a track.
    const auto from = json.indexOf ("\"" + key + "\":");
    if (from < 0)
        return {};
    // Skips the two quotes and the colon: for "sr" found at index 10, the value starts at 10 + 2 +
    // 3 = 15.
    const auto start = from + key.length() + 3;
    auto end = start;
    // A string value keeps its quotes and would be cut at any comma inside it, so string fields
    // are checked by parsing the JSON instead.
    while (end < json.length() && json[end] != ',' && json[end] != '}')
        ++end;
    return json.substring (start, end);
}

TEST (DawStatus, ExampleTextWithItsChangingFieldsFixed)
{
    dawtest::TempFolder temp;
    TimelineRig rig (512, 2);
    rig.start();
    // An empty name is reported as "Track 1" in the expected text below.
    const int slot = rig.engine->addTrackOfType ({}, DawTrack::midiTrack);
    rig.engine->setTrackSounds (slot, dawtest::loadSounds (dawtest::writeImpulseInstrument (temp.folder)));
    rig.engine->addMidiClipFromJson (slot, R"({"start":0,"length":4,"notes":[]})");
    rig.engine->addMidiClipFromJson (slot, R"({"start":8,"length":4,"notes":[]})");
    rig.engine->seekBeats (5.5);
    // The seek shows up in the report only after a block has run.
    rig.block();  // stopped: the seek lands and the playhead stays
    rig.engine->play();

    // At the default 120 BPM, 5.5 beats is 2.75 s; in 4/4 that is bar 2, beat 2, with half a beat
    // left over, which is 480 ticks at 960 per quarter note.
    const auto status = rig.engine->getStatusJson();
    EXPECT_EQ (withValues (status, { { "cpu", "0.052" }, { "cb", "1234" }, { "rev", "7" }, { "mem", "412" },
                                     { "smp", "96" }, { "lvl", "0.318" } }),
               R"({"st":1,"beats":5.5000,"bar":2,"beat":2,"tick":480,"sec":2.750,"mm":0,"ss":2,"ms":750,"cpu":0.052,"bpm":120.00,"tsn":4,"tsd":4,"sr":48000,"cb":1234,"pv":0,"pvPos":0.000,"pvLen":0.000,"pvLoop":0,"rev":7,"inCh":2,"in0":0.000,"in1":0.000,"mem":412,"memAv":-1,"smp":96,"tr":[{"i":0,"ty":0,"nm":"Track 1","vol":0.90,"pan":0.00,"mu":0,"so":0,"inst":1,"cl":2,"lvl":0.318,"cap":0,"hw":-1,"mon":0,"rec":0}]})");
    // The rig ran exactly one block, and the report's "cb" reads 1.
    EXPECT_EQ (field (status, "cb"), "1");
    EXPECT_EQ (field (status, "rev").getIntValue(), rig.engine->getStructureRevision());
    EXPECT_GT (field (status, "mem").getIntValue(), 0) << "the resident memory of this process";
}

TEST (DawStatus, BarBeatAndTickFollowTheSignature)
{
    struct Case
    {
        double beats;
        int numerator, denominator, bar, beat, tick;
    };
    // Beats count quarter notes and a tick is 1/960 of one: 1.25 in 6/8 is 2.5 eighths, so beat 3
    // and 0.25 quarter = 240 ticks; 9.5 in 5/2 is 4.75 halves, so bar 1, beat 5 and 0.75 half =
    // 1440 ticks.
    const Case cases[] = {
        { 0.0, 4, 4, 1, 1, 0 },    { 5.5, 4, 4, 2, 2, 480 }, { 1.25, 6, 8, 1, 3, 240 }, { 4.0, 4, 4, 2, 1, 0 },
        { 3.0, 6, 8, 2, 1, 0 },    { 2.999, 3, 4, 1, 3, 959 }, { 7.0, 7, 16, 5, 1, 0 },  { 9.5, 5, 2, 1, 5, 1440 },
    };
    for (const auto& c : cases)
    {
        const auto p = dawBarPosition (c.beats, c.numerator, c.denominator);
        EXPECT_EQ (std::make_tuple (p.bar, p.beat, p.tick), std::make_tuple (c.bar, c.beat, c.tick))
            << c.beats << " in " << c.numerator << "/" << c.denominator;
    }

    // And through the engine's own report.
    TimelineRig rig;
    rig.engine->setTimeSignature (6, 8);
    rig.engine->seekBeats (1.25);
    // This rig is never started; the seek is applied by the block, just as in the first test.
    rig.block();
    EXPECT_TRUE (rig.engine->getStatusJson().contains (R"("bar":1,"beat":3,"tick":240)")) << rig.engine->getStatusJson();
}

TEST (DawStatus, ClockFieldsOfSeventyFiveAndAQuarterSeconds)
{
    TimelineRig rig;
    rig.start();
    // 75.25 s splits into 1 minute, 15 seconds and 250 milliseconds.
    rig.engine->seekSeconds (75.25);
    rig.block();
    EXPECT_TRUE (rig.engine->getStatusJson().contains (R"("sec":75.250,"mm":1,"ss":15,"ms":250,)"))
        << rig.engine->getStatusJson();
}

TEST (DawStatus, FreshEngineWithoutDeviceOrTracks)
{
    // Without a device or any tracks, the report gives a rate of 48000, no input channels and an
    // empty track list.
    auto engine = DawEngine::create();
    const auto status = engine->getStatusJson();
    EXPECT_TRUE (status.startsWith (R"({"st":0,"beats":0.0000,"bar":1,"beat":1,"tick":0,)")) << status;
    EXPECT_EQ (field (status, "sr"), "48000");
    EXPECT_EQ (field (status, "inCh"), "0");
    EXPECT_EQ (field (status, "memAv"), "-1");
    EXPECT_TRUE (status.endsWith (R"("tr":[]})")) << status;
}

TEST (DawStatus, DeviceRatesInGeneralNotation)
{
    // Whole rates print without decimals, and 400/3 prints with six significant digits.
    for (const auto& [rate, text] : { std::pair { 44100.0, "44100" }, { 88200.0, "88200" }, { 400.0 / 3.0, "133.333" } })
    {
        // Zero input channels and the rate under test.
        TimelineRig rig (512, 0, rate);
        rig.start();
        EXPECT_EQ (field (rig.engine->getStatusJson(), "sr"), text);
    }
}

TEST (DawStatus, AnyTrackNameLeavesTheReportStrictJson)
{
    auto engine = DawEngine::create();
    // Quotes, Windows backslashes, control characters and non-ASCII text, each of which could
    // break a hand-built JSON string.
    const juce::String names[] = { "say \"hi\"", "C:\\Songs\\take", utf8 ("tab\there\nand\x01 bell\x07 ção"),
                                   "back\\\"slash" };
    for (const auto& name : names)
        engine->setTrackName (engine->addTrackOfType ({}, DawTrack::midiTrack), name);

    const auto status = engine->getStatusJson();
    // An empty list of failures means the report parsed as strict JSON.
    EXPECT_TRUE (dawtest::strictJsonFailures ({ status }).empty()) << status;
    const auto parsed = juce::JSON::parse (status);
    const auto* tracks = parsed["tr"].getArray();
    ASSERT_NE (tracks, nullptr);
    ASSERT_EQ (tracks->size(), 4);
    // Double quotes are shown as single quotes; everything else comes back as it was.
    EXPECT_EQ ((*tracks)[0]["nm"].toString(), "say 'hi'");
    EXPECT_EQ ((*tracks)[1]["nm"].toString(), "C:\\Songs\\take");
    EXPECT_EQ ((*tracks)[2]["nm"].toString(), names[2]);
    // Only the quote is replaced; the backslash before it survives.
    EXPECT_EQ ((*tracks)[3]["nm"].toString(), "back\\'slash");
}

TEST (DawStatus, TrackNamesFromAMidiFileLeaveTheReportStrictJson)
{
    dawtest::TempFolder temp;
    juce::MidiMessageSequence part;
    // A text meta event of type 3 is the MIDI track name, and this one carries both a backslash
    // and quotes.
    part.addEvent (juce::MidiMessage::textMetaEvent (3, "Drums\\Kit \"A\""));
    part.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100));
    part.addEvent (juce::MidiMessage::noteOff (10, 36).withTimeStamp (480));
    const auto file = temp.folder.getChildFile ("names.mid");
    dawtest::writeMidiFile (file, { part });

    auto engine = DawEngine::create();
    engine->importMidiProject (file.getFullPathName());
    const auto status = engine->getStatusJson();
    EXPECT_TRUE (dawtest::strictJsonFailures ({ status }).empty()) << status;
    // In the JSON text the backslash appears escaped as two.
    EXPECT_TRUE (status.contains (R"("nm":"Drums\\Kit 'A'")")) << status;
}

TEST (DawStatus, TrackFieldsFollowTheTrack)
{
    dawtest::TempFolder temp;
    TimelineRig rig (512, 2);
    rig.start();
    rig.engine->addTrackOfType ("keys", DawTrack::midiTrack);
    const int audio = rig.engine->addTrackOfType ("voice", DawTrack::audioTrack);
    rig.engine->setTrackVolume (audio, 1.2f);
    rig.engine->setTrackPan (audio, -0.5f);
    rig.engine->setTrackMute (audio, true);
    rig.engine->setTrackSolo (audio, true);
    rig.engine->setTrackInput (audio, 1);
    rig.engine->setTrackMonitoring (audio, true);
    // Recording is on while the report is taken, so "rec" reads 1.
    rig.engine->startAudioRecording (audio, 1);
    const auto status = rig.engine->getStatusJson();
    // Recording is stopped before the checks, so a failing check does not leave it running.
    rig.engine->stopAudioRecording (audio);
    // The volume of 1.2 is reported as given rather than limited to 1, and this entry closes the
    // list because it is the last track.
    EXPECT_TRUE (status.contains (
        R"({"i":1,"ty":1,"nm":"voice","vol":1.20,"pan":-0.50,"mu":1,"so":1,"inst":0,"cl":0,"lvl":0.000,"cap":0,"hw":1,"mon":1,"rec":1}]})"))
        << status << "\n" << rig.engine->getLastLoadLog();
}

// --- Project length for the master fade-out -------------------------------------------------

TEST (DawStatus, ProjectLengthIsMeasuredAgainOnlyWhenClipsMayHaveMoved)
{
    TimelineRig rig;
    // A two-beat master fade-out, which makes the engine need the project length.
    rig.engine->setMasterFades (0.0f, 2.0f);
    const int slot = rig.engine->addTrackOfType ({}, DawTrack::midiTrack);
    const int clip = rig.engine->addMidiClipFromJson (slot, R"({"start":0,"length":4,"notes":[]})");
    // Calling the report is what measures the length.
    rig.engine->getStatusJson();
    EXPECT_DOUBLE_EQ (DawEngineProbe::projectLengthForFades (*rig.engine), 4.0);

    // A busy clip list does not hold up the report while nothing changed.
    auto& track = DawEngineProbe::track (*rig.engine, slot);
    {
        std::unique_lock<std::mutex> held (track.clipLock);
        // The report runs on another thread while this thread holds the clip lock, and it must
        // finish within 2 s.
        auto report = std::async (std::launch::async, [&] { return rig.engine->getStatusJson(); });
        const bool answered = report.wait_for (std::chrono::seconds (2)) == std::future_status::ready;
        // Unlocking before the future is destroyed matters: its destructor waits for the task,
        // which would deadlock here if the report were blocked on the lock.
        held.unlock();
        EXPECT_TRUE (answered) << "the report waited for a clip lock";
    }

    // Edits that move a clip without raising the revision are still seen.
    rig.engine->moveClip (slot, clip, 8.0);
    rig.engine->getStatusJson();
    // The clip now starts at beat 8 and is 4 beats long, so it ends at 12.
    EXPECT_DOUBLE_EQ (DawEngineProbe::projectLengthForFades (*rig.engine), 12.0);
    rig.engine->resizeMidiClip (slot, clip, 8.0, 2.0);
    rig.engine->getStatusJson();
    // After the resize the clip ends at 10, which is 8 plus a length of 2.
    EXPECT_DOUBLE_EQ (DawEngineProbe::projectLengthForFades (*rig.engine), 10.0);
}

TEST (DawStatus, AudioClipLengthFollowsTheTempo)
{
    dawtest::TempFolder temp;
    TimelineRig rig;
    rig.engine->setMasterFades (0.0f, 1.0f);
    const auto wav = temp.folder.getChildFile ("two.wav");
    dawtest::writeSineWav (wav, 2.0);
    const int slot = rig.engine->addTrackOfType ({}, DawTrack::audioTrack);
    const int clip = rig.engine->addAudioClipFromFile (slot, wav.getFullPathName(), 0.0);
    ASSERT_GT (clip, 0);
    // Polled, because the length reaches 4 only once the audio clip has been taken into account.
    ASSERT_TRUE (dawtest::waitFor ([&] {
        rig.engine->getStatusJson();
        return DawEngineProbe::projectLengthForFades (*rig.engine) == 4.0;  // 2 s at 120 BPM
    }));
    rig.engine->setBpm (60.0);
    rig.engine->getStatusJson();
    // At 60 BPM a beat lasts one second, so the same 2 s clip measures 2 beats.
    EXPECT_DOUBLE_EQ (DawEngineProbe::projectLengthForFades (*rig.engine), 2.0);
}
} // namespace

TEST (DawStatus, ALostDeviceStopsTheTransportAndIsNamedUntilItIsBack)
{
    TimelineRig rig;
    rig.start();
    rig.engine->play();
    // One block, so the transport is really playing before the device goes away.
    rig.block();
    ASSERT_EQ (field (rig.engine->getStatusJson(), "st"), "1");

    rig.engine->audioDeviceLost ("system (JACK)");
    const auto lost = juce::JSON::parse (rig.engine->getStatusJson());
    EXPECT_EQ ((int) lost["st"], 0);
    // While the device is lost, the report carries a "dev" message that names it.
    EXPECT_EQ (lost["dev"].toString(), utf8 ("dispositivo de áudio perdido: system (JACK); a tentar reconectar"));

    rig.engine->audioDeviceRestored ("system (JACK)");
    const auto back = rig.engine->getStatusJson();
    EXPECT_FALSE (back.contains ("\"dev\"")) << back;
    // Getting the device back does not restart playback.
    EXPECT_EQ (field (back, "st"), "0") << "play is pressed again by the musician";
}
