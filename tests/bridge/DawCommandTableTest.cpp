// The timeline command table through the gateway, as the page reaches it: each row's defaults and
// limits, its answers and their kinds, the thread it runs on, the revision the page watches, and
// the folders a recording may be written to.
#include "audio/PagePaths.h"
#include "audio/WriteTargets.h"
#include "bridge/DawCommands.h"
#include "bridge/NativeGateway.h"
#include "daw/DawEngine.h"
#include "studio/StudioEngine.h"
#include "support/FakeAudioDevice.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <set>

namespace
{
using Args = juce::Array<juce::var>;

// Only the DAW engine is created here; the studio pointer stays null. The gateway is built from
// references to the members declared above it, which C++ initialises first.
struct DawTable : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<StudioEngine> studio;
    std::shared_ptr<DawEngine> daw = DawEngine::create();
    // A single pool thread means loading-pool rows here run one at a time.
    juce::ThreadPool pool { 1 };
    qorbridge::WorkerThreads workers;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::unique_ptr<juce::FileChooser> pick, save;
    bool armed = false;
    qorbridge::NativeGateway gateway { { studio, daw, pool, workers, alive, pick, save, armed } };
    juce::TemporaryFile folderHolder;
    juce::File folder = folderHolder.getFile();

    // The temporary file's path is turned into a folder for tones, instruments and recordings.
    DawTable() { folder.createDirectory(); }

    // Worker rows are waited for before the folder is deleted, so none is still writing into it.
    ~DawTable() override
    {
        workers.waitForAll (20000);
        folder.deleteRecursively();
    }

    /** "qor_call" with a command and its arguments; pumps the message loop until the reply. */
    juce::var call (const juce::String& name, const Args& args = {})
    {
        // The reply is copied out through shared state so a late completion has somewhere valid to
        // write. A call that never completes within 10 s records a failure and returns a void var.
        auto completions = std::make_shared<int> (0);
        auto result = std::make_shared<juce::var>();
        gateway.invoke ("qor_call", { name, juce::var (args) }, [completions, result] (juce::var v) {
            ++*completions;
            *result = v;
        });
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (*completions == 0 && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        EXPECT_EQ (*completions, 1) << name;
        return *result;
    }
};

bool isUnhandled (const juce::var& v)
{
    // The gateway marks names no table knows with an object whose __unhandled property is true.
    // Plain values such as true or 0 are never taken for that marker.
    return v.getDynamicObject() != nullptr && (bool) v.getProperty ("__unhandled", false);
}

TEST (DawTableRows, NamesAreUniqueAndHeavyRowsRunOnWorkers)
{
    const auto names = qorbridge::dawCommandNames();
    std::set<juce::String> seen;
    for (const auto& name : names)
    {
        EXPECT_TRUE (seen.insert (name).second) << name;
        // The table may hold only daw-prefixed names plus the two exceptions listed.
        EXPECT_TRUE (name.startsWith ("daw") || name == "getDawStatus" || name == "getClipWaveformJson") << name;
    }

    // Exactly the reports, loads, imports and exports that take long leave the message thread.
    const std::set<juce::String> heavy { "dawLoadTrackInstrument", "dawGetTrackClips", "dawGetAllTrackClips",
                                         "dawGetClipNotes",        "getClipWaveformJson", "dawImportMidiProject",
                                         "dawExportWav",           "dawExportMp3",     "dawGetFileWaveform" };
    // Every name outside the heavy set must run on the message thread. Each listed name is
    // dereferenced, so it must exist in the table.
    for (const auto& name : names)
        EXPECT_EQ (qorbridge::findDawCommand (name)->thread,
                   heavy.count (name) != 0 ? qorbridge::CallThread::worker : qorbridge::CallThread::message)
            << name;
    // This name is kept out of the table, so the page's call to it falls through as unhandled, as
    // the next test checks.
    EXPECT_EQ (qorbridge::findDawCommand ("dawPreloadInstruments"), nullptr);
}

TEST_F (DawTable, CommandsOutsideTheTableAreUnhandled)
{
    EXPECT_TRUE (isUnhandled (call ("dawPreloadInstruments", { "piano" })));
    EXPECT_TRUE (isUnhandled (call ("dawNoSuchThing")));
    bool handled = true;
    // Called directly, the DAW dispatcher clears handled and answers void for a name it lacks.
    // handled starts true so that clearing it shows.
    EXPECT_TRUE (qorbridge::dispatchQorDaw (*daw, "dawPreloadInstruments", {}, handled).isVoid());
    EXPECT_FALSE (handled);
}

TEST_F (DawTable, TempoAndSignatureAreKeptInRange)
{
    struct Case
    {
        Args args;
        double bpm;
    };
    // Each case starts from 77 so a row that did nothing would show. No argument and NaN both give
    // 120; 500 clamps to 300, 5 to 20, and numeric text is parsed.
    const Case cases[] = { { {}, 120.0 }, { { 500 }, 300.0 }, { { 5 }, 20.0 }, { { "96.5" }, 96.5 },
                           { { std::numeric_limits<double>::quiet_NaN() }, 120.0 } };
    for (const auto& c : cases)
    {
        daw->setBpm (77.0);
        EXPECT_TRUE (call ("dawSetBPM", c.args).isVoid());
        EXPECT_EQ (daw->getBpm(), c.bpm) << juce::JSON::toString (juce::var (c.args), true);
    }

    // A denominator of 3 ends as 4 while 8 is kept, and a call with no arguments resets the
    // signature to 4/4.
    call ("dawSetTimeSignature", { 7, 3 });
    EXPECT_EQ (daw->getTimeSigNumerator(), 7);
    EXPECT_EQ (daw->getTimeSigDenominator(), 4);
    call ("dawSetTimeSignature", { 6, 8 });
    EXPECT_EQ (daw->getTimeSigDenominator(), 8);
    call ("dawSetTimeSignature");
    EXPECT_EQ (daw->getTimeSigNumerator(), 4);
    EXPECT_EQ (daw->getTimeSigDenominator(), 4);
}

TEST_F (DawTable, TrackRowsAnswerSlotsAndKeepSettingsInRange)
{
    // Adding a track answers the slot it took: the first add gets 0, the next gets 1.
    EXPECT_EQ ((int) call ("dawAddMidiTrack", { "Keys" }), 0);
    EXPECT_EQ ((int) call ("dawAddAudioTrack", { "Voice" }), 1);
    EXPECT_EQ (daw->getTrackSnapshot (1).type, DawTrack::audioTrack);

    // A volume of 3 is expected to clamp to 1.5. Slot 40 lies past the table and must still get an
    // answer, and with no value the volume goes back to 1.0.
    call ("dawSetTrackVolume", { 0, 3 });
    EXPECT_EQ (daw->getTrackSnapshot (0).volume, 1.5f);
    call ("dawSetTrackVolume", { 40, 0.2 });
    call ("dawSetTrackVolume", { 0 });
    EXPECT_EQ (daw->getTrackSnapshot (0).volume, 1.0f);

    // The octave clamps at 3 and the semitone offset at -12.
    call ("dawSetTrackOctave", { 0, 9 });
    call ("dawSetTrackSemitone", { 0, -20 });
    EXPECT_EQ (daw->getTrackSnapshot (0).octave, 3);
    EXPECT_EQ (daw->getTrackSnapshot (0).semitone, -12);

    call ("dawSetTrackName", { 0, "Lead \"A\"" });
    EXPECT_EQ (daw->getTrackSnapshot (0).name, "Lead \"A\"");

    // Slots 2 up to numSlots - 1 are filled, leaving none free, so the next add answers -1.
    for (int i = 2; i < DawEngine::numSlots; ++i)
        call ("dawAddMidiTrack", { "t" });
    EXPECT_EQ ((int) call ("dawAddMidiTrack", { "one too many" }), -1);
}

TEST_F (DawTable, TrackPitchRatioStaysFiniteForAnyValue)
{
    call ("dawAddMidiTrack", { "Keys" });
    struct Case
    {
        juce::var semitones;
        float pitch;
    };
    // Pitch clamps to ±48 semitones; infinity and non-numeric text give 0. The ratio follows
    // 2^(pitch/12), so 12 gives 2.0 and 48 gives 16, and the check allows a relative error of
    // 1e-4.
    const Case cases[] = {
        { 12, 12.0f }, { -7.5, -7.5f }, { 1000, 48.0f }, { -1.0e30, -48.0f }, { 1.0e308, 48.0f },
        { std::numeric_limits<double>::infinity(), 0.0f }, { "abc", 0.0f },
    };
    for (const auto& c : cases)
    {
        call ("dawSetTrackPitch", { 0, c.semitones });
        const auto track = daw->getTrackSnapshot (0);
        EXPECT_EQ (track.pitch, c.pitch) << c.semitones.toString();
        EXPECT_TRUE (std::isfinite (track.pitchRatio)) << c.semitones.toString();
        EXPECT_NEAR (track.pitchRatio, std::pow (2.0, c.pitch / 12.0), 1.0e-4 * track.pitchRatio) << c.semitones.toString();
    }
}

TEST_F (DawTable, RemovingAClipRaisesTheRevisionOnlyWhenItRemovedOne)
{
    call ("dawAddMidiTrack", { "Keys" });
    // Clip ids start at 1, which the next line requires before the id is used in the misses below.
    const int clip = call ("dawAddMidiClip", { 0, R"({"start":0,"length":4,"notes":[{"b":0,"l":1,"n":60}]})" });
    ASSERT_GE (clip, 1);

    const int before = daw->getStructureRevision();
    // A wrong clip id, slot 40, slot -1 and no arguments must each answer false without touching
    // the revision the page watches.
    for (const auto& args : { Args { 0, clip + 1 }, Args { 0, -1 }, Args { 40, clip }, Args { -1, clip }, Args {} })
    {
        const auto answer = call ("dawRemoveClip", args);
        EXPECT_TRUE (answer.isBool() && ! (bool) answer) << juce::JSON::toString (juce::var (args), true);
    }
    EXPECT_EQ (daw->getStructureRevision(), before);

    // A real removal raises the revision by exactly one.
    const auto removed = call ("dawRemoveClip", { 0, clip });
    EXPECT_TRUE (removed.isBool() && (bool) removed);
    EXPECT_EQ (daw->getStructureRevision(), before + 1);
}

TEST_F (DawTable, ClearingAllTracksRaisesTheRevisionOncePerSlot)
{
    call ("dawAddMidiTrack", { "a" });
    call ("dawAddAudioTrack", { "b" });
    const int before = daw->getStructureRevision();
    EXPECT_TRUE (call ("dawClearAllTracks").isVoid());
    // Every slot is cleared and counted, not only the two in use, so the revision climbs by 32
    // although only two tracks existed.
    EXPECT_EQ (daw->getStructureRevision(), before + 32);
    EXPECT_FALSE (daw->getTrackSnapshot (0).active);
    EXPECT_FALSE (daw->getTrackSnapshot (1).active);
}

TEST_F (DawTable, ClipRowsAnswerTheirKindsAndReportsComeFromWorkers)
{
    call ("dawAddMidiTrack", { "Keys" });
    const auto id = call ("dawAddMidiClip", { 0, R"({"start":2,"length":4,"notes":[{"b":0,"l":1,"n":60}]})" });
    ASSERT_TRUE (id.isInt());
    // Malformed clip JSON and a slot holding no track both answer -1 instead of an error.
    EXPECT_EQ ((int) call ("dawAddMidiClip", { 0, juce::String::repeatedString ("[", 100000) }), -1);
    EXPECT_EQ ((int) call ("dawAddMidiClip", { 5, "{}" }), -1);
    EXPECT_FALSE ((bool) call ("dawUpdateClipNotes", { 0, id, juce::String::repeatedString ("[", 100000) }));

    EXPECT_TRUE ((bool) call ("dawMoveClip", { 0, id, 8 }));
    // The clip report is JSON text; after the move it must show the new start of 8 beats.
    const auto clips = juce::JSON::parse (call ("dawGetTrackClips", { 0 }).toString());
    ASSERT_EQ (clips.size(), 1);
    EXPECT_EQ ((double) clips[0].getProperty ("start", -1), 8.0);
    EXPECT_TRUE (juce::JSON::parse (call ("dawGetAllTrackClips").toString()).getDynamicObject() != nullptr);
    EXPECT_EQ (juce::JSON::parse (call ("dawGetClipNotes", { 0, id }).toString()).size(), 1);

    // Clip pan and mute name no clip unless told.
    EXPECT_FALSE ((bool) call ("dawSetClipPan", { 0 }));
    // Muting needs slot and clip. Pan with only a slot names no clip and answers false.
    EXPECT_TRUE ((bool) call ("dawSetClipMute", { 0, id, true }));
    EXPECT_EQ ((int) call ("dawSplitClip", { 0, id, 9 }), -1); // MIDI clips are not split
    EXPECT_EQ ((int) call ("dawStopMidiCapture", { 0 }), -1);
}

TEST_F (DawTable, SeeksAndLoopsFarOutStopAtAMillionBeats)
{
    // At 48 kHz and the tempo the test expects, one beat spans 24000 samples, so a million beats
    // is 24,000,000,000 samples, beyond any int.
    testsupport::FakeAudioDevice device (48000.0, 256);
    daw->audioDeviceAboutToStart (&device);
    juce::AudioBuffer<float> out (2, 256);
    // block runs one device callback of 256 samples, which is when a seek from the message thread
    // takes effect.
    const auto block = [&] { daw->audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, 256, {}); };

    // Huge doubles, numeric text and the largest int all stop the position at a million beats.
    for (const auto& beats : { juce::var (1.0e308), juce::var ("1e300"), juce::var (2147483647) })
    {
        call ("dawSeekBeats", { beats });
        block();
        EXPECT_EQ (daw->getPositionBeats(), 1.0e6) << beats.toString();
        EXPECT_EQ (daw->getPositionSamples(), (juce::int64) 24000000000) << beats.toString();
    }
    call ("dawSeekSeconds", { 1.0e308 });
    block();
    EXPECT_EQ (daw->getPositionBeats(), 1.0e6);

    // A loop whose end is out of reach ends at a million beats, so it still wraps there.
    call ("dawSetLoopRegion", { 1.0e6 - 1.0, 1.0e308 });
    call ("dawSetLoopEnabled", { true });
    call ("dawSeekBeats", { 1.0e6 - 0.005 });
    call ("dawPlay");
    block();
    block();
    // The expected position is the loop start plus one block of 256 / 24000 ≈ 0.0107 beats, so the
    // transport has wrapped back from the end.
    EXPECT_NEAR (daw->getPositionBeats(), 1.0e6 - 1.0 + 256.0 / 24000.0, 1.0e-6);
}

TEST_F (DawTable, DevicesAreNeitherImportedNorDecoded)
{
    // Importing a device path answers a JSON object carrying an error instead of reading from it.
    const auto answer = juce::JSON::parse (call ("dawImportMidiProject", { "/dev/zero" }).toString());
    EXPECT_TRUE (answer.hasProperty ("error"));
    call ("dawAddAudioTrack", { "Voice" });
    EXPECT_EQ ((int) call ("dawAddAudioClip", { 0, "/dev/zero" }), -1);
    // The file URL form of the same device is refused as well.
    EXPECT_EQ ((int) call ("dawAddAudioClip", { 0, "file:///dev/zero", 4 }), -1);
}

TEST_F (DawTable, EffectRowsTakeTheirDefaultsAndMasterVolumeIsLimited)
{
    // Master volume clamps at 2.0 and returns to 1.0 with no argument.
    call ("dawSetMasterVolume", { 3 });
    EXPECT_EQ (daw->getMasterVolume(), 2.0f);
    call ("dawSetMasterVolume");
    EXPECT_EQ (daw->getMasterVolume(), 1.0f);

    call ("dawAddMidiTrack", { "Keys" });
    const int clip = call ("dawAddMidiClip", { 0, R"({"start":0,"length":4,"notes":[]})" });
    call ("dawAddTrackFx", { 0, "Reverb" });
    call ("dawAddTrackFx", { 0, "Delay" });
    // With the index left out, index 0 is removed, which takes out Reverb and leaves Delay as the
    // only effect.
    call ("dawRemoveTrackFx", { 0 }); // index 0 by default
    EXPECT_EQ (daw->getTrackFxCount (0), 1);
    call ("dawClearTrackFx", { 0 });
    EXPECT_EQ (daw->getTrackFxCount (0), 0);

    // Only a slot: clip -1, which no chain may have.
    call ("dawAddClipFx", { 0 });
    // A void clip argument and a missing one both mean clip -1, so neither call adds an effect
    // anywhere.
    call ("dawAddClipFx", { 0, juce::var(), "Delay" });
    EXPECT_EQ (daw->getClipFxCount (0, -1), 0);
    call ("dawAddClipFx", { 0, clip, "Delay" });
    call ("dawRemoveClipFx", { 0, clip }); // index -1 by default: nothing
    EXPECT_EQ (daw->getClipFxCount (0, clip), 1);
    call ("dawRemoveClipFx", { 0, clip, 0 });
    EXPECT_EQ (daw->getClipFxCount (0, clip), 0);

    call ("dawAddMasterFx", { "EQ" });
    // A NaN parameter and a bypass must leave the chain holding its one effect.
    call ("dawSetMasterFxParam", { 0, "gain", std::numeric_limits<double>::quiet_NaN() });
    call ("dawSetMasterFxBypass", { 0, true });
    EXPECT_EQ (daw->getMasterFxCount(), 1);
    call ("dawClearMasterFx");
    EXPECT_EQ (daw->getMasterFxCount(), 0);
}

TEST_F (DawTable, TheStatusShowsTheTempoAsTheRowsLeftIt)
{
    // The status shows the tempo with two decimals, so each case's clamped value appears as text.
    for (const auto& [args, shown] : { std::pair { Args {}, "\"bpm\":120.00" }, std::pair { Args { 500 }, "\"bpm\":300.00" },
                                       std::pair { Args { 5 }, "\"bpm\":20.00" } })
    {
        call ("dawSetBPM", args);
        const auto status = call ("getDawStatus");
        ASSERT_TRUE (status.isString());
        EXPECT_TRUE (status.toString().contains (shown)) << status.toString();
    }
}

// Live notes take MIDI velocities; whatever the page sends, the note is played (and captured)
// with a velocity of 1..127.
TEST_F (DawTable, LiveNoteVelocitiesAreKeptToTheMidiRange)
{
    call ("dawAddMidiTrack", { "Keys" });
    struct Case
    {
        juce::var velocity;
        int captured;
    };
    // Velocities clamp to 1..127 and round, so 63.5 is captured as 64. A note sent without a
    // velocity is captured at 100.
    const Case cases[] = { { 127, 127 }, { 300, 127 }, { 1.0e30, 127 }, { 63.5, 64 }, { -5, 1 }, { juce::var(), 100 } };
    for (const auto& c : cases)
    {
        call ("dawStartMidiCapture", { 0 });
        call ("dawNoteOn", c.velocity.isVoid() ? Args { 0, 60 } : Args { 0, 60, c.velocity });
        call ("dawNoteOff", { 0, 60 });
        const int clip = call ("dawStopMidiCapture", { 0 });
        ASSERT_GE (clip, 1) << c.velocity.toString();
        const auto notes = juce::JSON::parse (call ("dawGetClipNotes", { 0, clip }).toString());
        ASSERT_EQ (notes.size(), 1) << c.velocity.toString();
        EXPECT_EQ ((int) notes[0].getProperty ("v", -1), c.captured) << c.velocity.toString();
    }
}

/** A one-second 440 Hz mono WAV. */
juce::File writeTone (const juce::File& file)
{
    // 48000 samples at a 48 kHz rate give one second of tone at half amplitude, written as 16-bit.
    juce::AudioBuffer<float> tone (1, 48000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) i / 48000.0f));
    std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
    // Once created, the JUCE writer owns the stream and deletes it, so the unique_ptr must let go
    // to avoid a double delete.
    stream.release();
    writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    return file;
}

TEST_F (DawTable, StoppingALoopingPreviewClearsBothFlags)
{
    const auto tone = writeTone (folder.getChildFile ("tone.wav"));
    // Looping preview sets both flags, and stopping it must clear both.
    EXPECT_TRUE ((bool) call ("dawPreviewLoop", { tone.getFullPathName() }));
    EXPECT_TRUE (daw->isPreviewPlaying());
    EXPECT_TRUE (daw->isPreviewLooping());
    EXPECT_TRUE (call ("dawStopPreview").isVoid());
    EXPECT_FALSE (daw->isPreviewPlaying());
    EXPECT_FALSE (daw->isPreviewLooping());

    // A device path is refused as a preview and gives an empty waveform, while the real tone gives
    // at least one point.
    EXPECT_FALSE ((bool) call ("dawStartPreview", { "/dev/zero" }));
    EXPECT_TRUE ((bool) call ("dawStartPreview", { tone.getFullPathName() }));
    EXPECT_FALSE (daw->isPreviewLooping());
    EXPECT_EQ (call ("dawGetFileWaveform", { "/dev/zero" }).toString(), "[]");
    EXPECT_GT (juce::JSON::parse (call ("dawGetFileWaveform", { tone.getFullPathName() }).toString()).size(), 0);
}

/** Moves the working folder for one test: paths that juce::File would take from the working folder
    then land inside the temporary folder, where a write would be allowed, so a mangled path shows. */
struct WorkingFolderInside
{
    // createDirectory makes the whole nested chain. previous was already captured, because member
    // initialisers run before this body.
    explicit WorkingFolderInside (const juce::File& inside)
    {
        inside.createDirectory();
        inside.setAsCurrentWorkingDirectory();
    }
    ~WorkingFolderInside() { previous.setAsCurrentWorkingDirectory(); }
    const juce::File previous = juce::File::getCurrentWorkingDirectory();
};

// Exports replace files only inside the allowed folders, like master recordings.
TEST_F (DawTable, ExportsAreWrittenOnlyInsideTheAllowedFolders)
{
    testsupport::FakeAudioDevice device (48000.0, 256);
    daw->audioDeviceAboutToStart (&device);
    // Relative export paths such as song.wav would land inside the temporary folder here, so
    // refusing them shows the path was not resolved against the working folder.
    const WorkingFolderInside workingFolder (folder.getChildFile ("deep/er/still"));
    call ("dawAddMidiTrack", { "Keys" });
    call ("dawAddMidiClip", { 0, R"({"start":0,"length":1,"notes":[{"b":0,"l":1,"n":60}]})" });

    // Every unwanted path must answer an empty string and log an export error. A target inside the
    // folder must answer its own path and produce more than 1000 bytes.
    for (const auto* command : { "dawExportWav", "dawExportMp3" })
    {
        for (const auto& path : { juce::String ("/dev/zero"), juce::String ("song.wav"), juce::String ("/etc/halvorin-song.wav"),
                                  folder.getFullPathName() + "/../../../../../../etc/halvorin-song.wav" })
        {
            EXPECT_EQ (call (command, { path }).toString(), "") << command << " " << path;
            EXPECT_TRUE (daw->getLastLoadLog().startsWith ("EXPORT ERRO")) << command << " " << path;
        }
        const auto target = folder.getChildFile (juce::String (command) + ".out");
        EXPECT_EQ (call (command, { target.getFullPathName() }).toString(), target.getFullPathName()) << command;
        EXPECT_GT (target.getSize(), 1000) << command;
    }
    // The path outside the folders must not have been created by either export.
    EXPECT_FALSE (juce::File ("/etc/halvorin-song.wav").exists());
}

TEST_F (DawTable, TheTunerRowsReachTheEngine)
{
    // Switching the tuner on answers void. With no audio processed, the frequency is expected as a
    // double of 0.0.
    EXPECT_TRUE (call ("dawSetTunerActive", { true, 1 }).isVoid());
    const auto frequency = call ("dawGetTunerFrequency");
    EXPECT_TRUE (frequency.isDouble());
    EXPECT_EQ ((double) frequency, 0.0);
}

// A master recording may replace a file only inside the program's own folders, the user's
// documents and music and the temporary folder: a page path must not reach system files or
// devices, whatever its "..", links or escapes.
TEST_F (DawTable, MasterRecordingsAreWrittenOnlyInsideTheAllowedFolders)
{
    testsupport::FakeAudioDevice device (48000.0, 256);
    daw->audioDeviceAboutToStart (&device);
    const WorkingFolderInside workingFolder (folder.getChildFile ("deep/er/still"));
    const auto link = folder.getChildFile ("link.wav");
    // The link lies inside an allowed folder but points at a system file, so refusing it shows
    // links are followed before the folder check.
    ASSERT_TRUE (juce::File ("/etc/passwd").createSymbolicLink (link, true));

    // The list covers an empty path, a relative one, a device, an existing folder, a link, ..
    // climbs and a file URL whose .. steps are percent-encoded.
    const juce::String refused[] = {
        "", "take.wav", "../../../../etc/passwd", "/dev/zero", "/etc/halvorin-take.wav", "/halvorin-take.wav",
        folder.getFullPathName(), link.getFullPathName(),
        folder.getFullPathName() + "/../../../../../../etc/halvorin-take.wav",
        "file://" + folder.getFullPathName() + "/%2E%2E/%2E%2E/%2E%2E/%2E%2E/%2E%2E/etc/halvorin-take.wav",
    };
    for (const auto& path : refused)
    {
        // writableTarget is checked directly as well, so a refusal is proven at the path rule and
        // not only at the row.
        EXPECT_FALSE (audio::writableTarget (audio::cleanPagePath (path), audio::WrittenKind::wav).has_value()) << path;
        const auto answer = call ("dawStartMasterRec", { path });
        EXPECT_TRUE (answer.isBool() && ! (bool) answer) << path;
        EXPECT_FALSE (daw->isMasterRecording()) << path;
        EXPECT_TRUE (daw->getLastLoadLog().startsWith ("MASTER REC ERRO")) << path;
    }
    EXPECT_FALSE (juce::File ("/etc/halvorin-take.wav").exists());

    const auto allowed = folder.getChildFile ("sub folder/take.wav");
    // The raw path and its file URL with %20 must resolve to the same File, one with a space in a
    // subfolder.
    for (const auto& path : { allowed.getFullPathName(), "file://" + allowed.getFullPathName().replace (" ", "%20") })
    {
        EXPECT_EQ (audio::writableTarget (audio::cleanPagePath (path), audio::WrittenKind::wav).value_or (juce::File()), allowed) << path;
        EXPECT_TRUE ((bool) call ("dawStartMasterRec", { path })) << path;
        EXPECT_TRUE ((bool) call ("dawIsMasterRecording"));
        // With nothing played, stopping answers a string but writes no file.
        EXPECT_TRUE (call ("dawStopMasterRec").isString()); // nothing played: no file
        EXPECT_FALSE ((bool) call ("dawIsMasterRecording"));
    }
}
} // namespace

// Everything a saved project needs that the status and clip reports do not carry comes back as
// it was set: transport options, master bus, each track's instrument, pitch settings and chains
// (after a removal in the middle of a chain), and an audio clip's trim and chain.
TEST_F (DawTable, TheProjectStateReadsBackWhatTheReportsLack)
{
    const auto tone = writeTone (folder.getChildFile ("tone.wav"));
    const auto instrument = folder.getChildFile ("tone.sfz");
    // The instrument is an sfz region that plays tone.wav, which sits beside it.
    ASSERT_TRUE (instrument.replaceWithText ("<region> sample=tone.wav pitch_keycenter=60\n"));

    ASSERT_EQ ((int) call ("dawAddMidiTrack", { "Keys" }), 0);
    ASSERT_EQ ((int) call ("dawAddAudioTrack", { "Voice" }), 1);
    call ("dawSetTrackOctave", { 0, -1 });
    call ("dawSetTrackSemitone", { 0, 2 });
    call ("dawSetTrackPitch", { 0, 0.5 });
    ASSERT_TRUE ((bool) call ("dawLoadTrackInstrument", { 0, instrument.getFullPathName() }));
    call ("dawAddTrackFx", { 0, "Delay" });
    call ("dawSetTrackFxParam", { 0, 0, "time", 0.25 });
    call ("dawAddTrackFx", { 0, "Reverb" });
    call ("dawSetTrackFxParam", { 0, 1, "level", 0.75 });
    call ("dawSetTrackFxBypass", { 0, 1, true });
    // Removing the Delay at index 0 moves Reverb to index 0 and takes the Delay's time parameter
    // away with it.
    call ("dawRemoveTrackFx", { 0, 0 });
    call ("dawAddMasterFx", { "Chorus" });
    call ("dawSetMasterFxParam", { 0, "rate", 0.625 });
    call ("dawSetLoopRegion", { 4, 12 });
    call ("dawSetLoopEnabled", { true });
    call ("dawSetMetronomeEnabled", { true });
    call ("dawSetMasterVolume", { 0.5 });
    call ("dawSetMasterFades", { 1.5, 2.5 });
    const int clip = (int) call ("dawAddAudioClip", { 1, tone.getFullPathName(), 0 });
    ASSERT_GE (clip, 0);
    // The trim is expected to leave the clip 0.5 long, which the duration check below reads back.
    call ("dawTrimClip", { 1, clip, 0, 0.125, 0.5 });
    call ("dawAddClipFx", { 1, clip, "Booster" });
    call ("dawSetClipFxParam", { 1, clip, 0, "level", 0.375 });

    const auto text = call ("dawGetProjectState").toString();
    const auto state = juce::JSON::parse (text);
    ASSERT_TRUE (state.isObject()) << text;
    EXPECT_EQ ((int) state["metro"], 1);
    EXPECT_EQ ((int) state["loop"]["on"], 1);
    EXPECT_EQ ((double) state["loop"]["start"], 4.0);
    EXPECT_EQ ((double) state["loop"]["end"], 12.0);
    EXPECT_EQ ((double) state["master"]["vol"], 0.5);
    EXPECT_EQ ((double) state["master"]["fi"], 1.5);
    EXPECT_EQ ((double) state["master"]["fo"], 2.5);
    EXPECT_EQ (state["master"]["fx"][0]["type"].toString(), "Chorus");
    EXPECT_EQ ((double) state["master"]["fx"][0]["params"]["rate"], 0.625);

    const auto keys = state["tr"][0];
    EXPECT_EQ ((int) keys["i"], 0);
    EXPECT_EQ (keys["inst"].toString(), instrument.getFullPathName());
    EXPECT_EQ ((int) keys["oct"], -1);
    EXPECT_EQ ((int) keys["semi"], 2);
    EXPECT_EQ ((double) keys["pitch"], 0.5);
    ASSERT_EQ (keys["fx"].size(), 1) << text;
    EXPECT_EQ (keys["fx"][0]["type"].toString(), "Reverb") << "the type the page adds, not the synth family's name";
    // The Reverb was bypassed, so its on flag reads 0.
    EXPECT_EQ ((int) keys["fx"][0]["on"], 0);
    EXPECT_EQ ((double) keys["fx"][0]["params"]["level"], 0.75) << "the removed Delay's setting went with it";
    EXPECT_FALSE (keys["fx"][0]["params"].hasProperty ("time"));

    const auto voice = state["tr"][1];
    EXPECT_EQ (voice["inst"].toString(), "");
    ASSERT_EQ (voice["clips"].size(), 1) << text;
    EXPECT_EQ ((int) voice["clips"][0]["id"], clip);
    EXPECT_NEAR ((double) voice["clips"][0]["dur"], 0.5, 1e-9);
    EXPECT_EQ (voice["clips"][0]["fx"][0]["type"].toString(), "Booster");
    EXPECT_EQ ((double) voice["clips"][0]["fx"][0]["params"]["level"], 0.375);

    // A track made in a slot that held one starts without the old instrument.
    call ("dawRemoveTrack", { 0 });
    call ("dawClearAllTracks");
    ASSERT_EQ ((int) call ("dawAddMidiTrack", { "Again" }), 0);
    EXPECT_EQ (juce::JSON::parse (call ("dawGetProjectState").toString())["tr"][0]["inst"].toString(), "");
}
