// Controller input injected through the engine's MIDI callback: routing to the active channel,
// learned mappings, drum-note maps, the external receiver, the codes and the log line.
#include "MidiTestHelpers.h"
#include "audio/ControllerMidiHook.h"
#include "live/LiveFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using miditest::heldNotes;
using miditest::inject;
using miditest::raw;

namespace
{
// Every log line starts with this prefix; a message with no text of its own leaves the log equal
// to it.
const juce::String logPrefix = juce::String::fromUTF8 ("🎛️ IN [Android Bridge]: ");

class MidiInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto sfz = livetest::writeSineInstrument (temp.folder, "tone", 440.0, 0.5);
        // Channel 9 also gets the instrument, so a test can show that notes arriving on MIDI
        // channel 10 still play on the active channel, not on channel 9.
        for (int channel : { 0, 2, 3, 9 })
            engine.loadInstrument (channel, sfz.getFullPathName());
        engine.setActiveMidiChannel (3);
        // Reading the last code discards anything setup left behind, since each code is reported
        // only once.
        engine.getLastReceivedCC();
    }

    livetest::TempFolder temp;
    StudioEngine engine;
};

/** An external receiver that records what it was offered. */
struct Receiver final : ControllerMidiReceiver
{
    // The value returned to the engine: true stops the message there, false lets it go on.
    bool consume = true;
    std::vector<juce::MidiMessage> offered;

    bool takeControllerMidi (const juce::MidiMessage& message) noexcept override
    {
        offered.push_back (message);
        return consume;
    }

    // Tests remove the receiver before it goes out of scope; removal waits for a call in flight,
    // so destroying it right after is allowed.
    void attach (StudioEngine& engine) { engine.getDeviceHost().controllerMidi.install (this); }
};
} // namespace

TEST_F (MidiInput, ControllerNotesPlayTheActiveChannelWhateverChannelTheyArriveOn)
{
    inject (engine, juce::MidiMessage::noteOn (10, 60, (juce::uint8) 100));
    EXPECT_EQ (heldNotes (engine, 3), std::vector<int> { 60 });
    EXPECT_TRUE (heldNotes (engine, 9).empty());
    // A note-on reports 1000 + key, here 1060; a second read gives -1.
    EXPECT_EQ (engine.getLastReceivedCC(), 1060);
    EXPECT_EQ (engine.getLastReceivedCC(), -1) << "each code is reported once";

    inject (engine, juce::MidiMessage::noteOn (10, 60, (juce::uint8) 0));
    EXPECT_TRUE (heldNotes (engine, 3).empty()) << "a note-on with velocity 0 releases the note";
    // A note-off, including a note-on with velocity 0, reports 8000 + key, here 8060.
    EXPECT_EQ (engine.getLastReceivedCC(), 8060);

    // Channel 99 is out of range and the active channel stays 3.
    engine.setActiveMidiChannel (99);
    EXPECT_EQ (engine.getActiveMidiChannel(), 3);

    // With live MIDI to the samplers off, notes are still reported by code but not played.
    engine.setLiveMidiToSynths (false);
    inject (engine, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
    EXPECT_TRUE (heldNotes (engine, 3).empty());
    EXPECT_EQ (engine.getLastReceivedCC(), 1064);
}

TEST_F (MidiInput, LearnedPadNotesAreSilentButReported)
{
    // Both mapping types behave alike for notes.
    for (const char* type : { "pad", "ui_macro" })
    {
        SCOPED_TRACE (type);
        Receiver receiver;
        receiver.attach (engine);
        // Declining would let a message pass, so an empty offered list shows the learned note
        // never reached the receiver at all.
        receiver.consume = false;
        // Notes are learned by their note-on code: 1062 is key 62.
        engine.mapMidiCC (1062, type, 0, 0, {});

        inject (engine, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100));
        EXPECT_TRUE (heldNotes (engine, 3).empty());
        EXPECT_TRUE (receiver.offered.empty()) << "a learned note goes nowhere";
        EXPECT_EQ (engine.getLastReceivedCC(), 1062);

        inject (engine, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
        EXPECT_EQ (heldNotes (engine, 3), std::vector<int> { 64 }) << "other notes still play";
        inject (engine, juce::MidiMessage::noteOff (1, 64));
        // Removed before the receiver is destroyed at the end of the iteration.
        engine.getDeviceHost().controllerMidi.remove();
    }
}

TEST_F (MidiInput, VolumeMappingSetsTheTargetChannelAndKeepsTheControllerFromTheSampler)
{
    auto& activeSynth = engine.getChannelSynth (3);
    inject (engine, juce::MidiMessage::controllerEvent (1, 7, 64));
    // An unmapped CC 7 of 64 sets the active sampler's volume to 64/127.
    EXPECT_FLOAT_EQ (activeSynth.ccVolume, 64.0f / 127.0f) << "unmapped controllers reach the active sampler";

    // The mapping targets channel 2 whatever channel the controller arrives on.
    engine.mapMidiCC (7, "volume", 2, 0, {});
    EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("🎛️ MIDI Learn: CC 7 -> VOLUME"));

    engine.setChannelVolume (2, 0.3f);
    inject (engine, juce::MidiMessage::controllerEvent (5, 7, 127));
    // Value 127 on MIDI channel 5 sets channel 2 to 127/127 = 1.0; the active sampler's volume
    // stays at 64/127, and the code reported is the controller number.
    EXPECT_FLOAT_EQ (engine.getChannelVolume (2), 1.0f);
    EXPECT_FLOAT_EQ (activeSynth.ccVolume, 64.0f / 127.0f);
    EXPECT_FLOAT_EQ (engine.getCCValue (7), 1.0f);
    EXPECT_EQ (engine.getLastReceivedCC(), 7);

    inject (engine, juce::MidiMessage::controllerEvent (5, 7, 0));
    EXPECT_FLOAT_EQ (engine.getChannelVolume (2), 0.0f);
    // Controller 200 was never received and reads 0.
    EXPECT_FLOAT_EQ (engine.getCCValue (200), 0.0f);
}

TEST_F (MidiInput, MuteMappingTogglesOnlyOnPressedValues)
{
    engine.mapMidiCC (20, "mute", 5, 0, {});
    engine.setChannelMute (5, false);
    // The channel is made a file channel first, so the steps can show a mute clearing it.
    engine.setMidiFileChannel (5, true);

    struct Step
    {
        int value;
        bool mutedAfter;
        bool fileChannelAfter;
    };
    // A value above 64 is a press and toggles the mute; 64 and 0 change nothing; once cleared, the
    // file-channel flag stays off even when the channel is unmuted again.
    const Step steps[] = {
        { 64, false, true },  // below the threshold: nothing
        { 65, true, false },  // muting also stops the MIDI file from overriding the mute
        { 0, true, false },
        { 127, false, false },
        { 100, true, false },
    };
    for (const auto& step : steps)
    {
        inject (engine, juce::MidiMessage::controllerEvent (1, 20, step.value));
        EXPECT_EQ (engine.isChannelMuted (5), step.mutedAfter) << "value " << step.value;
        EXPECT_EQ (engine.isMidiFileChannel (5), step.fileChannelAfter) << "value " << step.value;
    }
}

TEST_F (MidiInput, MessagesReportTheirCodeAndLogText)
{
    struct Case
    {
        juce::MidiMessage message;
        int code;
        const char* text;
    };
    // Codes derived from the message: program 5 gives 9000 + 5 = 9005, pitch bend 8192 gives 10000
    // + 8192 = 18192, a controller gives its number, and START, CONTINUE and STOP give 2002, 2003
    // and 2001; aftertouch and the other real-time byte report -1.
    const Case cases[] = {
        { raw ({ 0xF0, 0x7F, 0x7F, 0x06, 0x02, 0x00, 0xF7 }), 2002, "Transporte (MMC): Comando 2" },
        { raw ({ 0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7 }), 3407, "SysEx Hardware -> ID: 3407" },
        { raw ({ 0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0xF7 }), -1, "SysEx (Soltar Botao - Ignorado)" },
        { raw ({ 0xF0, 0x01, 0xF7 }), 3001, "SysEx Hardware -> ID: 3001" },
        { juce::MidiMessage::programChange (4, 5), 9005, "Program: 5" },
        { juce::MidiMessage::pitchWheel (1, 8192), 18192, "Pitch Bend: 8192" },
        { juce::MidiMessage::controllerEvent (2, 74, 10), 74, "CC 74 : 10" },
        { juce::MidiMessage::midiStart(), 2002, "Transporte (RT): START" },
        { juce::MidiMessage::midiContinue(), 2003, "Transporte (RT): CONTINUE" },
        { juce::MidiMessage::midiStop(), 2001, "Transporte (RT): STOP" },
        { juce::MidiMessage::aftertouchChange (1, 60, 85), -1, "Aftertouch: 85" },
        { juce::MidiMessage::channelPressureChange (1, 48), -1, "Aftertouch: 48" },
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 1060, "" },
        { raw ({ 0xF6 }), -1, "Relógio MIDI / Outros" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        inject (engine, c.message);
        EXPECT_EQ (engine.getLastReceivedCC(), c.code);
        // The log holds only the latest message, prefix plus its text; a note-on adds no text.
        EXPECT_EQ (engine.getMidiLog(), logPrefix + juce::String::fromUTF8 (c.text));
    }

    // Clock and active sensing arrive many times a second; they leave the log alone.
    inject (engine, juce::MidiMessage::controllerEvent (1, 1, 3));
    inject (engine, raw ({ 0xF8 }));
    inject (engine, raw ({ 0xFE }));
    // The log still shows the controller sent before the clock and active-sensing bytes.
    EXPECT_EQ (engine.getMidiLog(), logPrefix + "CC 1 : 3");
}

TEST_F (MidiInput, DrumModeMapsThePlayedNote)
{
    struct Case
    {
        int mode, incoming, played;
    };
    // Keys absent from a mode's map pass unchanged, such as 52 in mode 1 and 36 in modes 2 and 3;
    // mode 0 maps nothing.
    const Case cases[] = {
        { 1, 36, 27 }, { 1, 42, 75 }, { 1, 51, 68 }, { 1, 52, 52 }, { 2, 40, 64 }, { 2, 36, 36 },
        { 2, 51, 56 }, { 3, 47, 45 }, { 3, 50, 48 }, { 3, 36, 36 }, { 0, 36, 36 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " note " << c.incoming);
        // Controller 119 sent to channel 3 sets that channel's drum mode, read back from the
        // global per-channel atomic.
        engine.sendCC (3, 119, c.mode);
        EXPECT_EQ (gChannelDrumMode[3].load(), c.mode);
        inject (engine, juce::MidiMessage::noteOn (1, c.incoming, (juce::uint8) 100));
        EXPECT_EQ (heldNotes (engine, 3), std::vector<int> { c.played });
        inject (engine, juce::MidiMessage::noteOff (1, c.incoming));
        // The note-off carries the incoming key, yet the mapped key is released, so note-offs go
        // through the same map.
        EXPECT_TRUE (heldNotes (engine, 3).empty());
    }
    engine.sendCC (3, 119, 0);
}

TEST (MidiInputRecording, DrumModePlaysTheMappedNoteWhileTheRecordingKeepsTheIncomingOne)
{
    livetest::TempFolder temp;
    livetest::LiveRig rig (44100.0, 512);
    rig.loadInstrument (3, livetest::writeSineInstrument (temp.folder, "drums", 440.0, 0.5));
    rig.engine->setActiveMidiChannel (3);
    rig.start();

    // Mode 1 maps key 36 to 27, as in the table above.
    rig.engine->sendCC (3, 119, 1);
    rig.engine->startNoteRecording (3, 0);
    inject (*rig.engine, juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100));
    EXPECT_EQ (heldNotes (*rig.engine, 3), std::vector<int> { 27 });

    juce::Thread::sleep (15);
    rig.block();
    rig.block();
    rig.engine->stopNoteRecording (3);
    rig.engine->sendCC (3, 119, 0);

    // Only a message on the active channel's nibble reaches channel 3's take.
    const auto sealed = rig.engine->copyPadSequence (3, 0);
    std::vector<int> struck;
    // Only note-ons are collected; no note-off was sent.
    for (const auto* event : sealed)
        if (event->message.isNoteOn())
            struck.push_back (event->message.getNoteNumber());
    EXPECT_EQ (struck, std::vector<int> { 36 }) << "captured on the active channel with the incoming note";
}

TEST_F (MidiInput, ExternalReceiverIsOfferedNotesControllersAndBendFirst)
{
    Receiver receiver;
    receiver.attach (engine);

    inject (engine, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    // A consumed note is not played, but its code is still reported and the log carries only the
    // prefix.
    EXPECT_TRUE (heldNotes (engine, 3).empty()) << "a consumed note goes no further";
    EXPECT_EQ (engine.getLastReceivedCC(), 1060);
    EXPECT_EQ (engine.getMidiLog(), logPrefix);

    inject (engine, juce::MidiMessage::controllerEvent (1, 7, 30));
    // Consumed controller and bend leave the sampler's volume and bend ratio at 1.0.
    EXPECT_FLOAT_EQ (engine.getChannelSynth (3).ccVolume, 1.0f);
    inject (engine, juce::MidiMessage::pitchWheel (1, 16383));
    EXPECT_FLOAT_EQ (engine.getChannelSynth (3).pitchBendRatio, 1.0f);

    engine.mapMidiCC (8, "volume", 0, 0, {});
    inject (engine, juce::MidiMessage::controllerEvent (1, 8, 127));
    inject (engine, juce::MidiMessage::programChange (1, 3));
    inject (engine, raw ({ 0xF0, 0x7F, 0x7F, 0x06, 0x02, 0x00, 0xF7 }));
    // Offered are the note, CC 7 and the bend in arrival order; mapped CC 8, the program change
    // and the SysEx never reach the receiver.
    ASSERT_EQ (receiver.offered.size(), 3u) << "mapped controllers and report-only messages are not offered";
    EXPECT_TRUE (receiver.offered[0].isNoteOn());
    EXPECT_TRUE (receiver.offered[1].isController());
    EXPECT_TRUE (receiver.offered[2].isPitchWheel());

    receiver.consume = false;
    inject (engine, juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100));
    EXPECT_EQ (heldNotes (engine, 3), std::vector<int> { 61 }) << "a declined note plays";
    // Zero once each offer has returned.
    EXPECT_EQ (engine.getDeviceHost().controllerMidi.callsInFlight(), 0);

    // Without a receiver every note plays, and the count of calls in flight stays at 0.
    engine.getDeviceHost().controllerMidi.remove();
    inject (engine, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100));
    EXPECT_EQ (engine.getDeviceHost().controllerMidi.callsInFlight(), 0);
    // Four are the three above plus declined note 61; note 62 came after removal and was not
    // offered.
    EXPECT_EQ (receiver.offered.size(), 4u);
    // Note 61 is still held and 62 is added.
    EXPECT_EQ (heldNotes (engine, 3), (std::vector<int> { 61, 62 }));
}

TEST (ControllerMidiHook, RemovingTheReceiverWaitsForACallInFlight)
{
    // The receiver blocks inside its call until released; removal must not return before that,
    // so whoever removes a receiver may destroy it at once.
    struct Blocking final : ControllerMidiReceiver
    {
        // Atomics, since the flags are written on the MIDI thread and read on the test's thread.
        std::atomic<bool> entered { false }, release { false }, left { false };
        bool takeControllerMidi (const juce::MidiMessage&) noexcept override
        {
            entered = true;
            while (! release.load())
                std::this_thread::yield();
            left = true;
            return true;
        }
    } receiver;

    ControllerMidiHook hook;
    hook.install (&receiver);
    std::thread midiThread ([&] { EXPECT_TRUE (hook.offer (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90))); });
    // Spins until the receiver is inside its call, so removal starts with one call in flight.
    while (! receiver.entered.load())
        std::this_thread::yield();

    std::atomic<bool> removed { false };
    std::thread remover ([&] { hook.remove(); removed = true; });
    // Gives a removal that did not wait 50 ms to return; passing cannot prove the wait, but a
    // removal that returns early fails here.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (removed.load()) << "removal returned while the receiver was still running";

    // Only now may the receiver return, and removal with it.
    receiver.release = true;
    remover.join();
    midiThread.join();
    EXPECT_TRUE (receiver.left.load());
    EXPECT_EQ (hook.callsInFlight(), 0);
    // With the receiver removed, offer consumes nothing and returns false.
    EXPECT_FALSE (hook.offer (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 90))) << "no receiver: nothing consumed";
}

TEST_F (MidiInput, MappingChangesWhileControllersArriveAreSafe)
{
    // The message thread learns mappings while the MIDI thread looks them up for every controller.
    std::atomic<bool> done { false };
    // The MIDI thread cycles controllers 30 to 37 at value 127 until the main thread finishes.
    std::thread midiThread ([this, &done] {
        int value = 0;
        while (! done.load())
            inject (engine, juce::MidiMessage::controllerEvent (1, 30 + (value++ % 8), 127));
    });

    // Controller and type both follow i's parity: 30, 32, 34 and 36 are always remapped to volume
    // and the odd ones to pad, all on channel 2.
    for (int i = 0; i < 4000; ++i)
        engine.mapMidiCC (30 + i % 8, i % 2 == 0 ? "volume" : "pad", 2, 0, {});
    done = true;
    midiThread.join();

    engine.mapMidiCC (30, "volume", 6, 0, {});
    engine.setChannelVolume (6, 0.0f);
    inject (engine, juce::MidiMessage::controllerEvent (1, 30, 127));
    // After the thread joins, controller 30 at 127 moves channel 6 to 1.0 rather than channel 2.
    EXPECT_FLOAT_EQ (engine.getChannelVolume (6), 1.0f) << "the last mapping learned is the one in force";
}
