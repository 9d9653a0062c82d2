// Notes played live into timeline tracks: from the page, from a controller through the studio
// engine's MIDI hook (with the drum modes' note maps and the table of held keys), controllers,
// and the MIDI preview pattern. Every note reaches the synthesiser inside a rendered block, so a
// held synthesiser lock delays notes and never loses them.
#include "DawTimelineRig.h"
#include "studio/StudioEngine.h"
#include "support/AllocationCounter.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using dawtest::TimelineRig;

/** Notes the track's voices are playing now, ascending. */
std::vector<int> soundingNotes (DawEngine& engine, int slot)
{
    // Voice indices are not tied to notes, so the active notes are sorted to let tests compare
    // them against a fixed ascending vector.
    auto& synth = DawEngineProbe::track (engine, slot).synth;
    std::vector<int> notes;
    for (int v = 0; v < synth.getNumVoices(); ++v)
        if (auto* voice = synth.getVoice (v); voice->isVoiceActive())
            notes.push_back (voice->getCurrentlyPlayingNote());
    std::sort (notes.begin(), notes.end());
    return notes;
}

// Two MIDI tracks, each loaded with the impulse instrument, and a started rig, so every test can
// render blocks right away.
struct LiveTimeline : ::testing::Test
{
    void SetUp() override
    {
        // The instrument file is written once, and its sounds are loaded separately into each of
        // the two tracks.
        const auto sfz = dawtest::writeImpulseInstrument (temp.folder);
        for (int i = 0; i < 2; ++i)
        {
            slots[i] = rig.engine->addTrackOfType ({}, DawTrack::midiTrack);
            rig.engine->setTrackSounds (slots[i], dawtest::loadSounds (sfz));
        }
        rig.start();
    }

    // Declared before the rig, so it is destroyed after the rig and the tracks that loaded its
    // instrument.
    dawtest::TempFolder temp;
    TimelineRig rig;
    // Slot numbers returned by addTrackOfType, filled in by SetUp.
    int slots[2] {};
};

TEST_F (LiveTimeline, PageNotesSoundAtTheNextBlockAndReleaseThere)
{
    // The note is only queued here; the block below is what hands it to the synthesiser.
    rig.engine->dawNoteOn (slots[0], 64, 0.8f);
    rig.block();
    EXPECT_EQ (soundingNotes (*rig.engine, slots[0]), std::vector<int> { 64 });
    EXPECT_GT (testsupport::peak (rig.left.data(), 512), 0.1f) << "the note sounds while the transport is stopped";

    rig.engine->dawNoteOff (slots[0], 64);
    // 2048 samples give the released voice time to finish, so it is no longer reported as active.
    rig.render (2048);
    EXPECT_TRUE (soundingNotes (*rig.engine, slots[0]).empty());
}

TEST_F (LiveTimeline, NotesWaitWhileTheSynthesiserIsBusyAndArriveWhole)
{
    // A loader holds the synthesiser: the page's notes queue, they never take its lock.
    auto& synth = DawEngineProbe::track (*rig.engine, slots[0]).synth;
    // holding shows that the loader owns the lock, letGo ends the hold, and played shows that the
    // page thread returned from all three calls.
    std::atomic<bool> holding { false }, letGo { false }, played { false };
    std::thread loader ([&] {
        // The lock is held until the lambda returns, which happens only after letGo is set.
        const juce::ScopedLock busy (synth.getSynthLock());
        holding = true;
        while (! letGo.load())
            std::this_thread::yield();
    });
    // Without this wait, the notes could reach the synthesiser before the lock is taken, and the
    // busy case would not be exercised.
    ASSERT_TRUE (dawtest::waitFor ([&] { return holding.load(); }));
    std::thread page ([&] {
        // Press, release, press: if the queue keeps their order and loses none, only 67 may sound
        // once the lock is free.
        rig.engine->dawNoteOn (slots[0], 60, 1.0f);
        rig.engine->dawNoteOff (slots[0], 60);
        rig.engine->dawNoteOn (slots[0], 67, 1.0f);
        played = true;
    });
    // If a note call took the synthesiser lock, it would block until letGo, and this 2000 ms wait
    // would fail.
    EXPECT_TRUE (dawtest::waitFor ([&] { return played.load(); }, 2000)) << "a note call waited for the synthesiser";
    // This block renders while the loader still holds the lock, and it must stay silent: the
    // queued notes wait for a later block.
    rig.block();
    EXPECT_TRUE (testsupport::isSilent (rig.left.data(), (int) rig.left.size())) << "the busy block took nothing";

    letGo = true;
    loader.join();
    page.join();
    // The first block after the lock is freed delivers all three queued events, in order.
    rig.block();
    EXPECT_EQ (soundingNotes (*rig.engine, slots[0]), std::vector<int> { 67 }) << "60 ended, 67 holds";
}

TEST_F (LiveTimeline, NotesForInvalidOrInactiveSlotsAreIgnored)
{
    // -1 and 32 are refused as invalid slots; 5 is never filled, because this fixture adds only
    // two tracks.
    for (const int slot : { -1, 32, 5 })
    {
        rig.engine->dawNoteOn (slot, 60, 1.0f);
        rig.engine->dawSendCC (slot, 7, 10);
    }
    // 128 lies outside the MIDI note range 0..127, so even a valid slot ignores it.
    rig.engine->dawNoteOn (slots[0], 128, 1.0f);
    rig.block();
    EXPECT_TRUE (soundingNotes (*rig.engine, slots[0]).empty());
    EXPECT_TRUE (testsupport::isSilent (rig.left.data(), (int) rig.left.size()));
}

// 8 rounds of 128 presses queue 1024 note-ons before any block.
TEST_F (LiveTimeline, AFloodOfNotesStillEndsWithEveryNoteReleased)
{
    // Far more presses than the queue holds before a block: some are dropped, every release
    // still finds room.
    for (int round = 0; round < 8; ++round)
        for (int note = 0; note < 128; ++note)
            rig.engine->dawNoteOn (slots[0], note, 0.5f);
    // These 128 releases must all reach the synthesiser, even though some of the presses before
    // them were dropped.
    for (int note = 0; note < 128; ++note)
        rig.engine->dawNoteOff (slots[0], note);
    // Eight blocks of 512 samples drain the queue and let every voice finish.
    rig.render (512 * 8);
    EXPECT_TRUE (soundingNotes (*rig.engine, slots[0]).empty());
}

TEST_F (LiveTimeline, ControllerSevenSetsTheVolumeAndControllerOneHundredTwoIsRefused)
{
    auto& synth = DawEngineProbe::track (*rig.engine, slots[0]).synth;
    // Controller 102 is sent first, and the test expects it to leave nextNotePitch at 1.0.
    rig.engine->dawSendCC (slots[0], 102, 76);
    rig.engine->dawSendCC (slots[0], 7, 64);
    rig.block();
    // A value of 64 maps linearly to 64/127, which is about 0.504.
    EXPECT_FLOAT_EQ (synth.ccVolume, 64.0f / 127.0f);
    EXPECT_FLOAT_EQ (synth.nextNotePitch, 1.0f) << "102 would have tuned the next note up an octave";

    // 500 is above the 7-bit range, so it is clamped to 127 and gives a volume of exactly 1.0.
    rig.engine->dawSendCC (slots[0], 7, 500);
    rig.block();
    EXPECT_FLOAT_EQ (synth.ccVolume, 1.0f) << "values are clamped to 127";

    // An audio track keeps its default volume of 1.0, because the controller is dropped for it.
    const int audio = rig.engine->addTrackOfType ({}, DawTrack::audioTrack);
    auto& audioSynth = DawEngineProbe::track (*rig.engine, audio).synth;
    rig.engine->dawSendCC (audio, 7, 0);
    rig.block();
    EXPECT_FLOAT_EQ (audioSynth.ccVolume, 1.0f) << "audio tracks take no controllers";
}

TEST_F (LiveTimeline, NotesPlayedIntoAnArmedCaptureBecomeAClip)
{
    // Capture is armed before the note, so the press is recorded.
    rig.engine->startMidiCapture (slots[0]);
    rig.engine->dawNoteOn (slots[0], 62, 0.5f);
    // Seeking one beat ahead before the release makes the recorded length 1 beat.
    rig.engine->seekBeats (1.0);
    rig.block();
    rig.engine->dawNoteOff (slots[0], 62);
    // A positive clip id means success; on failure, the load log is printed to explain it.
    const int clip = rig.engine->stopMidiCapture (slots[0], 0.0);
    ASSERT_GT (clip, 0) << rig.engine->getLastLoadLog();
    // A velocity of 0.5 is stored as 64, since 0.5 × 127 = 63.5 rounds up; the note starts at beat
    // 0 and lasts 1 beat.
    EXPECT_EQ (rig.engine->getClipNotesJson (slots[0], clip), R"([{"b":0.0000,"l":1.0000,"n":62,"v":64}])");
}

// --- Controller MIDI through the studio engine's hook --------------------------------------

struct ControllerTimeline : LiveTimeline
{
    // The base SetUp runs first, so both tracks exist before controller MIDI is linked.
    void SetUp() override
    {
        LiveTimeline::SetUp();
        rig.engine->linkControllerMidi (studio->getDeviceHost().controllerMidi);
    }
    // studio is a member of this derived fixture, so it is destroyed before the base's rig;
    // unlinking here detaches the engine from studio's hook before that happens.
    void TearDown() override { rig.engine->unlinkControllerMidi(); }

    /** What a controller sends, as the studio engine's MIDI input receives it. */
    void controller (const juce::MidiMessage& message) { studio->handleIncomingMidiMessage (nullptr, message); }
    // Returns true when the linked engine took the message; the tests below expect false for
    // program changes and for notes with no target or with an audio-track target.
    bool offer (const juce::MidiMessage& message) { return studio->getDeviceHost().controllerMidi.offer (message); }

    // A new studio engine for each test, owning the hook that the timeline links to.
    std::unique_ptr<StudioEngine> studio = std::make_unique<StudioEngine>();
};

TEST_F (ControllerTimeline, ControllerNoteSoundsOnTheTargetTrack)
{
    // SetUp's link already counts as an attached MIDI input.
    EXPECT_TRUE (rig.engine->isMidiInputAttached());
    // The second argument is the drum mode; as the case table below shows, mode 0 passes notes
    // through unchanged.
    rig.engine->setMidiInputTarget (slots[1], 0);
    EXPECT_EQ (rig.engine->getMidiInputTarget(), slots[1]);

    // Unlike offer, this enters through the studio's incoming-MIDI handler, so it covers the whole
    // path from a device.
    controller (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100));
    // Several blocks are rendered so that the note is delivered and heard.
    rig.render (4800);
    EXPECT_EQ (soundingNotes (*rig.engine, slots[1]), std::vector<int> { 69 });
    EXPECT_TRUE (soundingNotes (*rig.engine, slots[0]).empty());
    EXPECT_GT (testsupport::rms (rig.left.data(), (int) rig.left.size()), 0.05);

    controller (juce::MidiMessage::noteOff (1, 69));
    rig.render (2048);
    EXPECT_TRUE (soundingNotes (*rig.engine, slots[1]).empty());
}

TEST_F (ControllerTimeline, WithoutATargetControllerNotesGoToTheStudio)
{
    rig.engine->setMidiInputTarget (-1, 0);
    // With target -1, the hook declines both the press and the release.
    EXPECT_FALSE (offer (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    EXPECT_FALSE (offer (juce::MidiMessage::noteOff (1, 60)));
    const int audio = rig.engine->addTrackOfType ({}, DawTrack::audioTrack);
    rig.engine->setMidiInputTarget (audio, 0);
    EXPECT_FALSE (offer (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100))) << "audio tracks take no notes";
}

TEST_F (ControllerTimeline, DrumModeOnePlaysTwentySevenForThirtySixAndReleasesItAfterATargetSwitch)
{
    // Mode 1 maps incoming 36 to 27.
    rig.engine->setMidiInputTarget (slots[0], 1);
    EXPECT_TRUE (offer (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100)));
    rig.block();
    EXPECT_EQ (soundingNotes (*rig.engine, slots[0]), std::vector<int> { 27 });

    // Switching target releases the note that the held key sent to the old track.
    rig.engine->setMidiInputTarget (slots[1], 1);
    rig.render (2048);
    EXPECT_TRUE (soundingNotes (*rig.engine, slots[0]).empty()) << "0 voices left";
    // The switch already emptied the held-key entry for 36, so this release finds nothing and the
    // hook declines it.
    EXPECT_FALSE (offer (juce::MidiMessage::noteOff (1, 36))) << "the key was released once, by the switch";
}

TEST_F (ControllerTimeline, ReleaseEndsTheNoteItsPressPlayedWhateverTheModeIsNow)
{
    // Same target, new mode: the held key keeps what it sent; the release must not send 36.
    rig.engine->setMidiInputTarget (slots[0], 1);
    // The held-key table records 27 for key 36.
    offer (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100));
    rig.engine->setMidiInputTarget (slots[0], 0);
    offer (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100));
    rig.block();
    EXPECT_EQ (soundingNotes (*rig.engine, slots[0]), (std::vector<int> { 27, 40 }));

    // The release looks up what 36 actually sent (27), instead of mapping 36 again under mode 0,
    // which would send 36.
    EXPECT_TRUE (offer (juce::MidiMessage::noteOff (1, 36)));
    rig.render (2048);
    EXPECT_EQ (soundingNotes (*rig.engine, slots[0]), std::vector<int> { 40 });
}

TEST_F (ControllerTimeline, NoteMapsOfTheDrumModes)
{
    struct Case
    {
        int mode, incoming, played;
    };
    // Each case gives the mode, the incoming note and the expected note. Notes missing from a
    // mode's map pass unchanged (52 in mode 1, 40 in mode 3), and mode 7 gives the same result as
    // mode 3.
    const Case cases[] = { { 0, 36, 36 }, { 1, 36, 27 }, { 1, 42, 75 }, { 1, 51, 68 }, { 1, 52, 52 },
                           { 2, 36, 36 }, { 2, 40, 64 }, { 2, 51, 56 }, { 3, 47, 45 }, { 3, 50, 48 },
                           { 3, 40, 40 }, { 7, 47, 45 } /* modes are clamped to 0..3 */ };
    for (const auto& c : cases)
    {
        rig.engine->setMidiInputTarget (slots[0], c.mode);
        offer (juce::MidiMessage::noteOn (1, c.incoming, (juce::uint8) 100));
        rig.block();
        EXPECT_EQ (soundingNotes (*rig.engine, slots[0]), std::vector<int> { c.played }) << "mode " << c.mode << " note " << c.incoming;
        // Each case releases its note and lets the voice finish, so the next case starts with
        // nothing sounding.
        offer (juce::MidiMessage::noteOff (1, c.incoming));
        rig.render (2048);
    }
}

TEST_F (ControllerTimeline, RetriggeredKeyReleasesItsFirstNoteBeforeTheSecond)
{
    rig.engine->setMidiInputTarget (slots[0], 0);
    offer (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    rig.block();
    // A second press of a held key with no release between; the hook ends the first note before
    // sending the second.
    offer (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));
    rig.render (2048);
    EXPECT_EQ (soundingNotes (*rig.engine, slots[0]), std::vector<int> { 60 }) << "one voice, not two";
    offer (juce::MidiMessage::noteOff (1, 60));
    rig.render (2048);
    EXPECT_TRUE (soundingNotes (*rig.engine, slots[0]).empty());
}

TEST_F (ControllerTimeline, ControllersAndPitchBendReachTheTarget)
{
    auto& synth = DawEngineProbe::track (*rig.engine, slots[0]).synth;
    rig.engine->setMidiInputTarget (slots[0], 0);
    // Controller 7 sets the volume. Controller 102 is taken without effect, the pitch wheel
    // passes, and a program change is declined.
    EXPECT_TRUE (offer (juce::MidiMessage::controllerEvent (1, 7, 32)));
    EXPECT_TRUE (offer (juce::MidiMessage::controllerEvent (1, 102, 76))) << "swallowed";
    EXPECT_TRUE (offer (juce::MidiMessage::pitchWheel (1, 16383)));
    EXPECT_FALSE (offer (juce::MidiMessage::programChange (1, 5)));
    rig.block();
    EXPECT_FLOAT_EQ (synth.ccVolume, 32.0f / 127.0f);
    EXPECT_FLOAT_EQ (synth.nextNotePitch, 1.0f);
    // 16383 is the top of the 14-bit wheel, which the test expects to be two semitones up:
    // 2^(2/12) ≈ 1.1225.
    EXPECT_NEAR (synth.pitchBendRatio, std::pow (2.0f, 2.0f / 12.0f), 1.0e-3f);
}

TEST_F (ControllerTimeline, UnlinkingStopsTakingControllerMidi)
{
    rig.engine->setMidiInputTarget (slots[0], 0);
    rig.engine->unlinkControllerMidi();
    EXPECT_FALSE (rig.engine->isMidiInputAttached());
    EXPECT_FALSE (offer (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));

    // Linking the same hook twice must leave a single link, which still takes notes.
    rig.engine->linkControllerMidi (studio->getDeviceHost().controllerMidi);
    rig.engine->linkControllerMidi (studio->getDeviceHost().controllerMidi);
    EXPECT_TRUE (offer (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100))) << "linking twice keeps one link";
}

TEST_F (ControllerTimeline, KeysPlayedWhileTheTargetAndModeFlipLeaveNoNoteHanging)
{
    // The controller plays while the page keeps switching target and drum mode and the device
    // renders: whatever interleaving happens, each release ends the note its press started.
    std::atomic<bool> done { false };
    // This thread renders blocks non-stop, so delivery of events interleaves with the target and
    // mode changes.
    std::thread device ([&] {
        while (! done.load())
            rig.block();
    });
    std::thread page ([&] {
        // i % 2 alternates the track and (i / 2) % 2 alternates the mode: i=0 gives slot 0 mode 0,
        // i=1 slot 1 mode 0, i=2 slot 0 mode 1, i=3 slot 1 mode 1.
        for (int i = 0; i < 3000; ++i)
            rig.engine->setMidiInputTarget (slots[i % 2], (i / 2) % 2);
    });
    for (int i = 0; i < 3000; ++i)
    {
        // Keys 36..43, which include 36 and 42, two notes that mode 1 remaps.
        const int key = 36 + i % 8;
        offer (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100));
        offer (juce::MidiMessage::noteOff (1, key));
    }
    page.join();
    // The render loop is stopped only after the page thread has finished all its switches.
    done = true;
    device.join();

    // A final render lets every release finish on both tracks.
    rig.render (2048);
    EXPECT_TRUE (soundingNotes (*rig.engine, slots[0]).empty());
    EXPECT_TRUE (soundingNotes (*rig.engine, slots[1]).empty());
}

// --- MIDI preview pattern --------------------------------------------------------------------

TEST_F (LiveTimeline, PreviewPatternLoopsEveryTwoBeatsWithTheTransportStopped)
{
    // A two-beat pattern with one half-beat note at beat 0.
    rig.engine->startMidiPreview (slots[0], R"({"length":2,"notes":[{"b":0,"l":0.5,"n":60}]})");
    // 192000 samples hold four rounds, and the test expects one round every 48000 samples, so a
    // beat is 24000 samples.
    rig.render (48000 * 4);
    // The preview plays without the transport being started.
    ASSERT_EQ (rig.engine->getTransportState(), 0);

    // Exactly four onsets are expected, each within one sample of a multiple of 48000.
    const auto found = testsupport::onsets (rig.left.data(), 48000 * 4, 0.01f, 4000);
    ASSERT_EQ (found.size(), 4u);
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR (found[i], (int) i * 48000, 1) << "onset " << i;
    // Each note lasts half a beat: 12000 samples of the hold level, then silence.
    EXPECT_GT (std::abs (rig.left[48000 + 11990]), 0.01f);
    EXPECT_TRUE (testsupport::isSilent (rig.left.data() + 48000 + 12010, 30000, 1.0e-4f));

    rig.engine->stopMidiPreview (slots[0]);
    // The length at the moment of stopping is recorded; the 2048 samples after it are skipped, to
    // leave room for the note's release.
    const auto heard = rig.left.size();
    rig.render (48000 * 3);
    EXPECT_TRUE (testsupport::isSilent (rig.left.data() + heard + 2048, (int) (rig.left.size() - heard - 2048), 1.0e-4f));
}

TEST_F (LiveTimeline, PreviewNoteThatEndsOnTheWrapDoesNotCutTheNextRound)
{
    // The note ends exactly where the pattern starts again: the second round must still sound.
    rig.engine->startMidiPreview (slots[0], R"({"length":1,"notes":[{"b":0,"l":1,"n":60}]})");
    // With a one-beat pattern, each round is 24000 samples; the checks fall mid-round in rounds
    // two and three.
    rig.render (24000 * 3);
    EXPECT_GT (std::abs (rig.left[24000 + 12000]), 0.01f);
    EXPECT_GT (std::abs (rig.left[48000 + 12000]), 0.01f);
}

TEST_F (LiveTimeline, PreviewGoesThroughTheTrackTranspositionAndIgnoresTextThatIsNotAnObject)
{
    // An octave shift of +1 turns the pattern's 60 into 72.
    rig.engine->setTrackOctave (slots[0], 1);
    // A JSON array is not an object, so nothing is started.
    rig.engine->startMidiPreview (slots[0], "[1,2]");
    rig.block();
    EXPECT_TRUE (soundingNotes (*rig.engine, slots[0]).empty());

    // There is no length field, yet the note still starts at the next block.
    rig.engine->startMidiPreview (slots[0], R"({"notes":[{"b":0,"l":1,"n":60}]})");
    rig.block();
    EXPECT_EQ (soundingNotes (*rig.engine, slots[0]), std::vector<int> { 72 });
}

// --- The audio thread --------------------------------------------------------------------------

TEST_F (LiveTimeline, LiveNotesControllersAndThePreviewAllocateNothingOnTheAudioThread)
{
    // The preview runs on slot 1 while slot 0 takes the live notes.
    rig.engine->startMidiPreview (slots[1], R"({"length":1,"notes":[{"b":0,"l":0.25,"n":60,"t":2},{"b":0.5,"l":0.75,"n":64}]})");
    // 400 blocks of 512 samples are reserved up front, so the rig's own output buffers do not grow
    // while allocations are being counted.
    rig.left.reserve (rig.left.size() + 400 * 512);
    rig.right.reserve (rig.right.size() + 400 * 512);
    // Forty notes and a controller are queued before counting begins.
    for (int note = 40; note < 80; ++note)
        rig.engine->dawNoteOn (slots[0], note, 0.7f);
    rig.engine->dawSendCC (slots[0], 7, 100);
    rig.engine->play();

    // Counting covers only the render loop, including the note-offs at block 100 and the preview
    // stop at block 200.
    testsupport::ScopedAllocationCounter counter;
    for (int i = 0; i < 400; ++i)
    {
        rig.block();
        if (i == 100)
            for (int note = 40; note < 80; ++note)
                rig.engine->dawNoteOff (slots[0], note);
        if (i == 200)
            rig.engine->stopMidiPreview (slots[1]);
    }
    EXPECT_EQ (counter.stop(), 0u);
    EXPECT_EQ (testsupport::freesWhileArmed(), 0u);
    // The first 100 blocks must actually sound, which shows that the silence-free path was
    // exercised.
    EXPECT_GT (testsupport::rms (rig.left.data(), 100 * 512), 0.05);
}
} // namespace
