// The studio command table on a real engine without an audio device: defaults of missing
// arguments, clamps, ignored indices, unknown names, the kinds of value getters answer, the
// controller rows and the link filter of "qor_open_external".
#include "bridge/CommandTables.h"
#include "bridge/StudioCommands.h"
#include "sampler/QORSound.h"
#include "studio/StudioEngine.h"

#include <gtest/gtest.h>
#include <functional>
#include <vector>

namespace
{
using Args = juce::Array<juce::var>;

// Each test gets a new engine that is never given an audio device, so only commands, direct engine
// calls and deliver() drive it.
struct StudioCommands : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<StudioEngine> engine = std::make_unique<StudioEngine>();

    juce::var call (const juce::String& name, const Args& args = {})
    {
        bool handled = false;
        // The same dispatch the page uses. The EXPECT names any command missing from the table
        // without stopping the test.
        auto result = qorbridge::dispatchQorCall (*engine, name, args, handled);
        EXPECT_TRUE (handled) << name;
        return result;
    }

    LivePadAudioPlayer& player (int channel, int pad) { return engine->getPadAudioPlayer (channel, pad); }

    /** One short audio block: notes, controllers and bends reach the samplers through it. */
    void deliver()
    {
        juce::AudioBuffer<float> outputs (2, 64);
        // No input channels and a null input array, with two outputs of 64 samples.
        engine->audioDeviceIOCallbackWithContext (nullptr, 0, outputs.getArrayOfWritePointers(), 2, 64, {});
    }

    /** Gives the channel one sound on key 60 that answers only velocity 100. */
    void addVelocity100Sound (int channel)
    {
        auto sound = new QORSound();
        // 48000 samples of the constant value 8000, one second at the 48000 Hz source rate; the
        // second vector is left empty.
        sound->data = std::make_shared<const QORSampleData> (std::vector<std::int16_t> (48000, 8000), std::vector<std::int16_t>());
        sound->keys.setBit (60);
        // A velocity window of 100 to 100 makes the sound answer velocity 100 and nothing else, so
        // a started voice proves which velocity arrived.
        sound->loVel = 100;
        sound->hiVel = 100;
        sound->sourceSampleRate = 48000.0;
        auto& synth = engine->getChannelSynth (channel);
        synth.setCurrentPlaybackSampleRate (48000.0);
        synth.addSound (sound);
    }

    // Counts the voices whose current note equals note, across all of the channel synthesiser's
    // voices.
    int voicesPlaying (int channel, int note)
    {
        auto& synth = engine->getChannelSynth (channel);
        int count = 0;
        for (int v = 0; v < synth.getNumVoices(); ++v)
            count += synth.getVoice (v)->getCurrentlyPlayingNote() == note ? 1 : 0;
        return count;
    }
};

TEST_F (StudioCommands, NoteOnWithoutVelocityPlaysVelocity100)
{
    addVelocity100Sound (1);
    // In juce's allNotesOff, channel 0 means every MIDI channel, and false stops voices at once
    // without a tail.
    engine->getChannelSynth (1).allNotesOff (0, false);

    struct Case { Args args; int voices; };
    // 99 and 127 fall outside the sound's window, so they start nothing; only the default and an
    // explicit 100 start a voice.
    const Case cases[] = {
        { { 1, 60 }, 1 },        // the default
        { { 1, 60, 100 }, 1 },   // the same velocity given
        { { 1, 60, 99 }, 0 },
        { { 1, 60, 127 }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::JSON::toString (juce::var (c.args), true).toStdString());
        // Cleared before each case so that a voice left by the previous case is not counted.
        engine->getChannelSynth (1).allNotesOff (0, false);
        EXPECT_TRUE (call ("noteOn", c.args).isVoid());
        deliver();
        EXPECT_EQ (voicesPlaying (1, 60), c.voices);
    }

    // The release reaches the voice the default note started.
    engine->getChannelSynth (1).allNotesOff (0, false);
    call ("noteOn", { 1, 60 });
    call ("noteOff", { 1, 60 });
    deliver();
    auto& synth = engine->getChannelSynth (1);
    for (int v = 0; v < synth.getNumVoices(); ++v)
        if (synth.getVoice (v)->getCurrentlyPlayingNote() == 60)
            EXPECT_FALSE (synth.getVoice (v)->isKeyDown());
}

TEST_F (StudioCommands, MissingArgumentsTakeTheirDefaults)
{
    // Each case first stores a value other than the default, then sends the command without the
    // argument and reads back what it stored.
    struct Case
    {
        const char* name;
        Args nonDefault;
        Args missing;
        std::function<double (StudioEngine&)> read;
        double expected;
    };
    auto& e = *engine;
    // Where missing is empty, every argument is dropped: setChannelMute then falls back to channel
    // 0 and unmuted, and setInputGain to input 0 and a gain of 1.0. Where missing keeps the index,
    // as with { 6 } or { 2, 3 }, only the value is dropped. setMetronomeGrid appears twice because
    // one call sets both beats per bar (default 4) and subdivision (default 1).
    const std::vector<Case> cases = {
        { "setGlobalBPM", { 90.0 }, {}, [] (StudioEngine& s) { return s.getGlobalBPM(); }, 120.0 },
        { "setMidiVolume", { 0.25 }, {}, [] (StudioEngine& s) { return (double) s.getMidiVolume(); }, 1.0 },
        { "setLiveMidiToSynths", { false }, {}, [] (StudioEngine& s) { return s.isLiveMidiToSynths() ? 1.0 : 0.0; }, 1.0 },
        { "setActiveMidiChannel", { 5 }, {}, [] (StudioEngine& s) { return (double) s.getActiveMidiChannel(); }, 0.0 },
        { "setChannelVolume", { 6, 0.3 }, { 6 }, [] (StudioEngine& s) { return (double) s.getChannelVolume (6); }, 1.0 },
        { "setChannelMute", { 0, true }, {}, [] (StudioEngine& s) { return s.isChannelMuted (0) ? 1.0 : 0.0; }, 0.0 },
        { "setInputGain", { 0, 0.5 }, {}, [] (StudioEngine& s) { return (double) s.getInputGain (0); }, 1.0 },
        { "setMetronomeGain", { 0.5 }, {}, [] (StudioEngine& s) { return (double) s.getMetronomeGain(); }, 1.0 },
        { "setMetronomeGrid", { 7, 2.0 }, {}, [] (StudioEngine& s) { return (double) s.getMetronomeBeatsPerBar(); }, 4.0 },
        { "setMetronomeGrid", { 7, 2.0 }, {}, [] (StudioEngine& s) { return (double) s.getMetronomeSubdivision(); }, 1.0 },
        { "setPadVolume", { 0, 0, 0.5 }, {}, [] (StudioEngine& s) { return (double) s.getPadVolume (0, 0); }, 1.0 },
        { "setPadRepeatCount", { 0, 0, 4.0 }, {}, [] (StudioEngine& s) { return (double) s.getPadRepeatCount (0, 0); }, 1.0 },
        { "setPadAudioStretch", { 2, 3, 0.5 }, { 2, 3 }, [] (StudioEngine& s) { return s.getPadAudioPlayer (2, 3).stretch.load(); }, 1.0 },
        { "setPadAudioGain", { 2, 3, 0.5 }, { 2, 3 }, [] (StudioEngine& s) { return (double) s.getPadAudioPlayer (2, 3).gain.load(); }, 1.0 },
        { "setProjectLoopEnabled", { true }, {}, [] (StudioEngine& s) { return s.isProjectLoopEnabled() ? 1.0 : 0.0; }, 0.0 },
        { "setMasterBusEnabled", { true }, {}, [] (StudioEngine& s) { return s.isMasterBusEnabled() ? 1.0 : 0.0; }, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        call (c.name, c.nonDefault);
        // If the first call left the default in place, the second call would prove nothing, so the
        // case stops here.
        ASSERT_NE (c.read (e), c.expected) << "the first call should store a non-default value";
        call (c.name, c.missing);
        // EXPECT_DOUBLE_EQ allows a few ulps, which is enough for float fields widened to double.
        EXPECT_DOUBLE_EQ (c.read (e), c.expected);
    }
}

TEST_F (StudioCommands, SettersStoreClampedValues)
{
    struct Case
    {
        const char* name;
        Args args;
        std::function<double (StudioEngine&)> read;
        double expected;
    };
    // Worked limits: an octave of 5 gives 3 and -9 gives -3, and semitones stop at ±12. A trim
    // start of -1 becomes 0 and a length of 0 becomes 0.02, while 1.5 and 2.5 are kept. Pad volume
    // stops at 2, pad fades at 1 and 0, audio fades at 0.5 and 0, pan at -1 and metronome gain at
    // 1. A grid of 20 and 0.1 becomes 12 and 0.25, and a 45 s master fade becomes 30. Fade mode 2
    // falls back to 0 instead of stopping at 1, while audio mode 7 and active channel 42 are kept.
    const std::vector<Case> cases = {
        { "setPadOctave", { 1, 2, 5 }, [] (StudioEngine& s) { return (double) s.getPadOctave (1, 2); }, 3.0 },
        { "setPadOctave", { 1, 2, -9 }, [] (StudioEngine& s) { return (double) s.getPadOctave (1, 2); }, -3.0 },
        { "setPadSemitone", { 1, 2, -20 }, [] (StudioEngine& s) { return (double) s.getPadSemitone (1, 2); }, -12.0 },
        { "setPadSemitone", { 1, 2, 13 }, [] (StudioEngine& s) { return (double) s.getPadSemitone (1, 2); }, 12.0 },
        { "setPadAudioTrim", { 1, 2, -1.0, 0.0 }, [] (StudioEngine& s) { return s.getPadAudioPlayer (1, 2).trimLength.load(); }, 0.02 },
        { "setPadAudioTrim", { 1, 2, -1.0, 0.0 }, [] (StudioEngine& s) { return s.getPadAudioPlayer (1, 2).trimStart.load(); }, 0.0 },
        { "setPadAudioTrim", { 1, 2, 1.5, 2.5 }, [] (StudioEngine& s) { return s.getPadAudioPlayer (1, 2).trimLength.load(); }, 2.5 },
        { "setPadVolume", { 1, 2, 3.0 }, [] (StudioEngine& s) { return (double) s.getPadVolume (1, 2); }, 2.0 },
        { "setPadFades", { 1, 2, 1.5, -1.0 }, [] (StudioEngine& s) { return (double) s.getPadFadeIn (1, 2); }, 1.0 },
        { "setPadFades", { 1, 2, 1.5, -1.0 }, [] (StudioEngine& s) { return (double) s.getPadFadeOut (1, 2); }, 0.0 },
        { "setPadFadeMode", { 1, 2, 2 }, [] (StudioEngine& s) { return (double) s.getPadFadeMode (1, 2); }, 0.0 },
        { "setPadFadeMode", { 1, 2, 1 }, [] (StudioEngine& s) { return (double) s.getPadFadeMode (1, 2); }, 1.0 },
        { "setPadAudioPan", { 1, 2, -4.0 }, [] (StudioEngine& s) { return (double) s.getPadAudioPlayer (1, 2).pan.load(); }, -1.0 },
        { "setPadAudioFades", { 1, 2, 0.9, -0.1 }, [] (StudioEngine& s) { return s.getPadAudioPlayer (1, 2).fadeIn.load(); }, 0.5 },
        { "setPadAudioFades", { 1, 2, 0.9, -0.1 }, [] (StudioEngine& s) { return s.getPadAudioPlayer (1, 2).fadeOut.load(); }, 0.0 },
        { "setPadAudioMode", { 1, 2, 7 }, [] (StudioEngine& s) { return (double) s.getPadAudioPlayer (1, 2).mode.load(); }, 7.0 },
        { "setMetronomeGain", { 3.0 }, [] (StudioEngine& s) { return (double) s.getMetronomeGain(); }, 1.0 },
        { "setMetronomeGrid", { 20, 0.1 }, [] (StudioEngine& s) { return (double) s.getMetronomeBeatsPerBar(); }, 12.0 },
        { "setMetronomeGrid", { 20, 0.1 }, [] (StudioEngine& s) { return (double) s.getMetronomeSubdivision(); }, 0.25 },
        { "setMasterFades", { 45.0, -2.0 }, [] (StudioEngine& s) { return (double) s.getMasterBus().fadeInSeconds.load(); }, 30.0 },
        { "setActiveMidiChannel", { 42 }, [] (StudioEngine& s) { return (double) s.getActiveMidiChannel(); }, 42.0 },
    };
    for (const auto& c : cases)
    {
        // The trace shows the command and its arguments as compact JSON, since several rows share
        // a name.
        SCOPED_TRACE (c.name + juce::JSON::toString (juce::var (c.args), true).toStdString());
        EXPECT_TRUE (call (c.name, c.args).isVoid());
        // A tolerance of 1e-6 absorbs float storage, for example 0.02 held as a float.
        EXPECT_NEAR (c.read (*engine), c.expected, 1.0e-6);
    }
}

TEST_F (StudioCommands, OutOfRangeChannelOrPadChangesNothing)
{
    const char* padSetters[] = { "setPadOctave", "setPadSemitone", "setPadVolume", "setPadFadeMode", "setPadAudioTrim",
                                 "setPadAudioPan", "setPadAudioMode" };
    // Channel 16, pad 128, and -1 in either position, each with 2 as the value.
    const Args places[] = { { 16, 0, 2 }, { 0, 128, 2 }, { -1, 0, 2 }, { 0, -1, 2 } };

    for (auto* name : padSetters)
        for (const auto& where : places)
            call (name, where);

    // Every pad of every channel is then read back at its default, so a write that had landed on
    // any other pad would show, for example channel 16 taken as 0 or pad -1 taken as the last pad.
    // ASSERT stops at the first changed pad instead of reporting one failure per pad.
    for (size_t c = 0; c < StudioEngine::numChannels; ++c)
        for (size_t p = 0; p < StudioEngine::numPads; ++p)
        {
            ASSERT_EQ (engine->getPadOctave (c, p), 0);
            ASSERT_EQ (engine->getPadSemitone (c, p), 0);
            ASSERT_EQ (engine->getPadVolume (c, p), 1.0f);
            ASSERT_EQ (engine->getPadFadeMode (c, p), 0);
            ASSERT_EQ (engine->getPadAudioPlayer (c, p).mode.load(), 0);
            ASSERT_EQ (engine->getPadAudioPlayer (c, p).pan.load(), 0.0f);
        }

    // Getters answer their zero, and commands aimed at channel 16 reach no synthesiser.
    EXPECT_EQ (call ("getPadIsPlaying", { 16, 0 }), juce::var (false));
    EXPECT_EQ (call ("getPadIsQueued", { 0, 128 }), juce::var (false));
    EXPECT_EQ ((double) call ("getPadAudioFileSeconds", { 0, 128 }), 0.0);
    // With no audio device no level has been measured, so channel 4 reads 0.
    EXPECT_EQ ((double) call ("getChannelLevel", { 4 }), 0.0);
    // Each value differs from the defaults checked below: a bend of 0 lowers the pitch and
    // controller 7 at 0 silences the channel.
    call ("pitchBend", { 16, 0 });
    call ("noteOn", { 16, 60 });
    call ("sendCC", { 16, 7, 0 });
    for (int c = 0; c < StudioEngine::numChannels; ++c)
    {
        EXPECT_EQ (engine->getChannelSynth (c).pitchBendRatio, 1.0f);
        EXPECT_EQ (engine->getChannelSynth (c).ccVolume, 1.0f);
    }
}

TEST_F (StudioCommands, UnknownNamesAreLeftUnhandled)
{
    // Names are matched exactly: case variants, a trailing space and the empty name all miss the
    // table.
    for (const char* name : { "noSuchCommand", "NoteOn", "noteon", "play ", "", "StartRecording", "exportPadMIDI" })
    {
        SCOPED_TRACE (name);
        // handled starts true so that the test sees dispatch set it to false; an unhandled call
        // answers void.
        bool handled = true;
        const auto result = qorbridge::dispatchQorCall (*engine, name, { 1, 2 }, handled);
        EXPECT_FALSE (handled);
        EXPECT_TRUE (result.isVoid());
    }
}

enum class Kind { voidValue, intValue, doubleValue, boolValue, text, array, object };

// Maps a var to one Kind. int, double and bool are distinct var types, so each is recognised by
// its own test. A var holding a dynamic object is an object, and anything else, such as a method
// or binary data, is reported as void.
Kind kindOf (const juce::var& v)
{
    if (v.isVoid()) return Kind::voidValue;
    if (v.isInt()) return Kind::intValue;
    if (v.isDouble()) return Kind::doubleValue;
    if (v.isBool()) return Kind::boolValue;
    if (v.isString()) return Kind::text;
    if (v.isArray()) return Kind::array;
    if (v.getDynamicObject() != nullptr) return Kind::object;
    return Kind::voidValue;
}

TEST_F (StudioCommands, EveryGetterAnswersItsKindOfValue)
{
    struct Case { const char* name; Args args; Kind kind; };
    // The export rows aim at paths under /nonexistent yet still answer text, and qor_open_external
    // answers void even for a refused ftp link.
    const Case cases[] = {
        { "getChannelLevel", { 0 }, Kind::doubleValue },
        { "getNumInputChannels", {}, Kind::intValue },
        { "getNumOutputChannels", {}, Kind::intValue },
        { "getAvailableDevices", {}, Kind::array },
        { "getAvailableInputDevices", {}, Kind::array },
        { "getHardwareInfo", {}, Kind::object },
        { "getTunerFrequency", {}, Kind::doubleValue },
        { "getMetroBeat", {}, Kind::intValue },
        { "getPadIsPlaying", { 0, 0 }, Kind::boolValue },
        { "getPadIsQueued", { 0, 0 }, Kind::boolValue },
        { "getPadProgress", { 0, 0 }, Kind::doubleValue },
        { "getPadAudioWaveform", { 0, 0 }, Kind::text },
        { "getPadAudioFileSeconds", { 0, 0 }, Kind::doubleValue },
        { "getBatchPadStatus", {}, Kind::text },
        { "getGlobalScenePad", {}, Kind::intValue },
        { "getEngineLog", {}, Kind::text },
        { "getMidiLog", {}, Kind::text },
        { "getLoadedMidiInstruments", {}, Kind::array },
        { "getCCValue", { 3 }, Kind::doubleValue },
        { "getLastReceivedCC", {}, Kind::intValue },
        { "getLivePadsExportProgress", {}, Kind::doubleValue },
        { "getPadGridJson", { 0, 0 }, Kind::text },
        { "stopRecording", {}, Kind::text },
        { "exportPadMidi", { 0, 0, "/nonexistent/x.mid" }, Kind::text },
        { "exportProjectMidi", { "/nonexistent/x.mid" }, Kind::text },
        { "encodeWavToMp3", { "/nonexistent/a.wav", "/nonexistent/a.mp3" }, Kind::text },
        { "exportLivePadsWav", { "/nonexistent/a.wav" }, Kind::text },
        { "exportLivePadsMp3", { "/nonexistent/a.mp3" }, Kind::text },
        { "play", {}, Kind::voidValue },
        { "setGlobalScenePad", { 3 }, Kind::voidValue },
        { "qor_open_external", { "ftp://x" }, Kind::voidValue },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (kindOf (call (c.name, c.args)), c.kind);
    }

    // Values the getters pass through.
    call ("setGlobalScenePad", { 7 });
    EXPECT_EQ (call ("getGlobalScenePad"), juce::var (7));
    // Pad 128 is out of range and is ignored, so the earlier 7 stays.
    call ("setGlobalScenePad", { 128 });
    EXPECT_EQ (call ("getGlobalScenePad"), juce::var (7));
    // A fresh engine whose callback has never run answers -1 for the metronome beat.
    EXPECT_EQ (call ("getMetroBeat"), juce::var (-1));
    // A pad with no audio file gives an empty JSON array as text.
    EXPECT_EQ (call ("getPadAudioWaveform", { 0, 0 }).toString(), "[]");

    // Instrument names are passed through unchanged and in order.
    engine->setLoadedMidiInstruments ({ "CH 1 -> Piano", "CH 10 -> Bateria" });
    const auto instruments = call ("getLoadedMidiInstruments");
    ASSERT_EQ (instruments.size(), 2);
    EXPECT_EQ (instruments[0].toString(), "CH 1 -> Piano");
    EXPECT_EQ (instruments[1].toString(), "CH 10 -> Bateria");

    const auto info = call ("getHardwareInfo");
    const auto& props = info.getDynamicObject()->getProperties();
    // NamedValueSet keeps insertion order, so this fixes both the property names and their order.
    const char* keys[] = { "inputName", "outputName", "sampleRate", "bufferSize", "bitDepth",
                           "numInputs", "numOutputs", "inputs", "outputs" };
    ASSERT_EQ (props.size(), (int) std::size (keys));
    for (int i = 0; i < props.size(); ++i)
        EXPECT_EQ (props.getName (i).toString(), keys[i]);
    // sampleRate is a double even for a whole rate such as 48000, and bufferSize is an int.
    EXPECT_TRUE (props["sampleRate"].isDouble());
    EXPECT_TRUE (props["bufferSize"].isInt());
}

TEST_F (StudioCommands, DeviceListsFollowTheInputFlag)
{
    // The engine's own lists, read directly, are the reference for the command answers.
    const auto outputs = juce::var (engine->getAvailableDevices (false));
    const auto inputs = juce::var (engine->getAvailableDevices (true));
    // A missing flag means outputs, and getAvailableInputDevices answers the same as passing true.
    EXPECT_EQ (call ("getAvailableDevices"), outputs);
    EXPECT_EQ (call ("getAvailableDevices", { false }), outputs);
    EXPECT_EQ (call ("getAvailableDevices", { true }), inputs);
    EXPECT_EQ (call ("getAvailableInputDevices"), inputs);
}

TEST_F (StudioCommands, ControllerValuesAndTheLastReceivedCode)
{
    // juce's controllerEvent takes a 1-based channel: controller 5 at 64 and controller 127 at
    // 127, both on MIDI channel 1.
    engine->handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 5, 64));
    engine->handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 127, 127));
    // The engine reports 64/127 computed in float, about 0.5039. The expected value is computed
    // the same way so the comparison can be exact.
    EXPECT_EQ ((double) call ("getCCValue", { 5 }), (double) (64.0f / 127.0f));
    EXPECT_EQ ((double) call ("getCCValue", { 127 }), 1.0);
    // Controller numbers outside 0 to 127 answer 0.
    EXPECT_EQ ((double) call ("getCCValue", { 200 }), 0.0);
    EXPECT_EQ ((double) call ("getCCValue", { -1 }), 0.0);

    // Reading once discards the code left by the controllers above, so the next report comes from
    // the note.
    engine->getLastReceivedCC();
    engine->handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    // Note 60 on channel 1 is reported as 1060. Reading it clears the code, so the following read
    // answers -1.
    EXPECT_EQ (call ("getLastReceivedCC"), juce::var (1060));
    EXPECT_EQ (call ("getLastReceivedCC"), juce::var (-1));
}

TEST_F (StudioCommands, PitchBendReachesOnlyItsChannel)
{
    // 16383 is the highest 14-bit bend value and 8192 its centre.
    call ("pitchBend", { 3, 16383 });
    deliver();
    // The expected ratio assumes a two-semitone range: (16383 - 8192) / 8192 × 2 is 1.99976
    // semitones, and 2 raised to 1.99976/12 is about 1.12245.
    EXPECT_NEAR (engine->getChannelSynth (3).pitchBendRatio, std::pow (2.0, (16383.0 - 8192.0) / 8192.0 * 2.0 / 12.0), 1.0e-4);
    EXPECT_EQ (engine->getChannelSynth (2).pitchBendRatio, 1.0f);
}

TEST_F (StudioCommands, ControlChange119SetsTheDrumModeOnly)
{
    auto& synth = engine->getChannelSynth (2);
    // Controller 119 with value 3 on channel 2 goes into the gChannelDrumMode table, not into the
    // synthesiser.
    call ("sendCC", { 2, 119, 3 });
    deliver();
    EXPECT_EQ (gChannelDrumMode[2].load(), 3);
    // Channel 1 keeps 0, and the synthesiser's volume, mod wheel, brightness and next-note pitch
    // all keep their defaults.
    EXPECT_EQ (gChannelDrumMode[1].load(), 0);
    EXPECT_EQ (synth.ccVolume, 1.0f);
    EXPECT_EQ (synth.modWheel, 0.0f);
    EXPECT_EQ (synth.brightness, 127.0f);
    EXPECT_EQ (synth.nextNotePitch, 1.0f);

    // Any other controller goes to the channel's synthesiser and leaves the drum mode alone.
    call ("sendCC", { 2, 7, 0 });
    call ("sendCC", { 2, 1, 127 });
    deliver();
    EXPECT_EQ (synth.ccVolume, 0.0f);
    EXPECT_EQ (synth.modWheel, 1.0f);
    EXPECT_EQ (gChannelDrumMode[2].load(), 3);
    // Channel 3's synthesiser is untouched.
    EXPECT_EQ (engine->getChannelSynth (3).ccVolume, 1.0f);

    // gChannelDrumMode lives outside the engine and outlives this test, so it is set back to 0 and
    // later tests find channel 2 as a fresh engine would.
    call ("sendCC", { 2, 119, 0 });
    EXPECT_EQ (gChannelDrumMode[2].load(), 0);
}

TEST_F (StudioCommands, AControllerOutsideMidiRangeSendsNothing)
{
    auto& synth = engine->getChannelSynth (2);
    // The command's channel 2 appears as MIDI channel 3 in the synthesiser's state, so controllers
    // are read there.
    const auto& state = synth.getChannelState();
    struct Case { int cc; bool sent; };
    // 0 and 127 are the edges of the MIDI range and pass. 128, 200, -1 and 100000 must be dropped
    // rather than wrapped or clamped: a wrapped 128 would show on controller 0, and a clamped 200
    // on controller 127.
    const Case cases[] = { { 200, false }, { 128, false }, { -1, false }, { 100000, false }, { 127, true }, { 0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cc);
        // Controllers 0 and 127 on MIDI channel 3 are reset to 0 before each case, so only this
        // case's message can set one.
        synth.handleController (3, 0, 0);
        synth.handleController (3, 127, 0);
        call ("sendCC", { 2, c.cc, 45 });
        deliver();
        const int expected = c.sent ? 45 : 0;
        // Only the controller the case names may hold 45, and only when it was sent.
        EXPECT_EQ (state.controller (3, 127), c.cc == 127 ? expected : 0);
        EXPECT_EQ (state.controller (3, 0), c.cc == 0 ? expected : 0);
    }
}

// --- Links --------------------------------------------------------------------------------------

std::vector<juce::String> gOpened;
// Collects each address the launcher is asked to open, as full text including its query.
void recordLaunch (const juce::URL& address) { gOpened.push_back (address.toString (true)); }

// Swaps in recordLaunch for each test so that nothing is really opened, and puts back the replaced
// launcher afterwards.
struct OpenExternal : StudioCommands
{
    void SetUp() override { previous = qorbridge::setExternalLauncher (&recordLaunch); gOpened.clear(); }
    void TearDown() override { qorbridge::setExternalLauncher (previous); }
    qorbridge::ExternalLauncher previous = nullptr;
};

TEST_F (OpenExternal, OpensOnlyWebAndMailLinks)
{
    // opened is the exact text expected at the launcher, or nullptr when nothing may be opened.
    struct Case { juce::var target; const char* opened; };
    // Scheme and host case are kept as given, surrounding spaces are trimmed, and an existing %20
    // is not escaped again. "$", space, the double quote, backtick and backslash become %24, %20,
    // %22, %60 and %5C. Refused are other schemes, bare paths and names, a missing colon, an
    // address without mailto:, an embedded newline, empty text and void.
    const Case cases[] = {
        { "https://example.com/help", "https://example.com/help" },
        { "http://example.com", "http://example.com" },
        { "HTTPS://Example.com/A", "HTTPS://Example.com/A" },
        { "mailto:someone@example.com", "mailto:someone@example.com" },
        { "  https://example.com/x  ", "https://example.com/x" },
        { "https://example.com/search?q=a%20b", "https://example.com/search?q=a%20b" },
        // What the shell hand-off would read is escaped, so it stays part of the address.
        { "https://example.com/$(touch /tmp/x)", "https://example.com/%24(touch%20/tmp/x)" },
        { "https://example.com/a\"b`c\\d", "https://example.com/a%22b%60c%5Cd" },
        // Everything else is refused.
        { "file:///usr/bin/xterm", nullptr },
        { "/usr/bin/xterm", nullptr },
        { "xterm", nullptr },
        { "javascript:alert(1)", nullptr },
        { "ftp://example.com", nullptr },
        { "smb://server/share", nullptr },
        { "httpx://example.com", nullptr },
        { "https//example.com", nullptr },
        { "someone@example.com", nullptr },
        { "https://example.com/\nrm -rf ~", nullptr },
        { "", nullptr },
        { juce::var(), nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target.toString().toStdString());
        gOpened.clear();
        // Every call answers void, whether or not the link was opened.
        EXPECT_TRUE (call ("qor_open_external", { c.target }).isVoid());
        if (c.opened == nullptr)
            EXPECT_TRUE (gOpened.empty());
        else
        {
            // Exactly one launch per accepted link.
            ASSERT_EQ (gOpened.size(), 1u);
            EXPECT_EQ (gOpened[0], c.opened);
        }
    }

    gOpened.clear();
    // With no argument at all, nothing is opened.
    call ("qor_open_external");
    EXPECT_TRUE (gOpened.empty());
}
} // namespace

TEST_F (StudioCommands, ExportsRunOnWorkersAndDecodeTheirPageAddressOnce)
{
    // The three audio exports are dispatched to a worker thread and exportProjectMidi to the
    // message thread. findStudioCommand is dereferenced directly, so each name must be in the
    // table.
    for (const auto* name : { "encodeWavToMp3", "exportLivePadsWav", "exportLivePadsMp3" })
        EXPECT_EQ (qorbridge::findStudioCommand (name)->thread, qorbridge::CallThread::worker) << name;
    EXPECT_EQ (qorbridge::findStudioCommand ("exportProjectMidi")->thread, qorbridge::CallThread::message);

    // A kick on the first of eight steps. The grid text must hold "N36" before exporting, so that
    // the exports start from a pad that is not empty.
    call ("injectDrumGrid", { 0, 0, R"({"Kick":[1,0,0,0,0,0,0,0]})" });
    engine->waitForPadMidiEdits();
    ASSERT_TRUE (call ("getPadGridJson", { 0, 0 }).toString().contains ("N36"));

    // A fresh temporary folder. The subfolders named in the addresses do not exist yet, so the
    // exports have to create them.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("halvorin-rows", "", false);
    struct Case { juce::String address; juce::File written; };
    // "%20" turns into a space, while "%2520" is decoded once to a literal "%20" in the folder
    // name.
    const Case cases[] = {
        { "file://" + folder.getFullPathName() + "/a%20b/o.wav", folder.getChildFile ("a b/o.wav") },
        // "%2520" is the page's way of writing "%20" in a name: decoded once it stays "%20".
        { "file://" + folder.getFullPathName() + "/x%2520y/o.wav", folder.getChildFile ("x%20y/o.wav") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        EXPECT_EQ (call ("exportLivePadsWav", { c.address }).toString(), c.written.getFullPathName());
        EXPECT_TRUE (c.written.existsAsFile());
        // The progress reads 1.0 as soon as the call has answered, so the export finished before
        // returning.
        EXPECT_EQ ((double) call ("getLivePadsExportProgress"), 1.0);
    }
    const auto mp3 = folder.getChildFile ("c d.mp3");
    EXPECT_EQ (call ("exportLivePadsMp3", { "file://" + folder.getFullPathName() + "/c%20d.mp3", 128 }).toString(),
               mp3.getFullPathName());
    // More than 1000 bytes, so the MP3 is more than an empty file.
    EXPECT_GT (mp3.getSize(), 1000);
    // The source is the WAV written by the first case. The target is a plain path, yet its "%20"
    // is decoded too, and this command answers with a file URL rather than a plain path.
    EXPECT_EQ (call ("encodeWavToMp3", { "file://" + folder.getFullPathName() + "/a%20b/o.wav", folder.getFullPathName() + "/e%20f.mp3" }).toString(),
               "file://" + folder.getChildFile ("e f.mp3").getFullPathName());
    folder.deleteRecursively();
}

TEST_F (StudioCommands, ADrumGridTooDeepToParseLeavesThePadAlone)
{
    // The grid is parsed on a detached thread: unguarded, this nesting overflowed its stack.
    for (const auto& grid : { juce::String::repeatedString ("[", 100000), juce::String ("{\"Kick\":"), juce::String ("[1,0]") })
    {
        // Each grid is refused: 100000 nested "[", an object cut off after its key, and a bare
        // array in place of an object.
        call ("injectDrumGrid", { 0, 3, grid });
        engine->waitForPadMidiEdits();
        // Waiting first means a parse still running cannot fill the pad after the check; the pad's
        // grid text must stay empty.
        EXPECT_EQ (call ("getPadGridJson", { 0, 3 }).toString(), juce::String());
    }
}

TEST_F (StudioCommands, StudioStateReadsBackWhatTheCommandsSet)
{
    // Each value is set through its command, then read back from the state report by its path.
    struct Case
    {
        const char* name;
        Args args;
        std::function<juce::var (const juce::var&)> read;
        juce::var expected;
    };
    // The state's "ch" array holds one object per channel.
    const auto channel = [] (const juce::var& state, int c) { return state["ch"][c]; };
    // setChannelVolume is read twice: on channel 2 for the new 0.6, and on channel 1 to show that
    // its neighbour keeps 1.0. Mute is reported as 1 or 0, metronome beats as an int and
    // subdivision as a double.
    const std::vector<Case> cases = {
        { "setGlobalBPM", { 97.0 }, [] (const juce::var& s) { return s["bpm"]; }, 97.0 },
        { "setMidiVolume", { 0.4 }, [] (const juce::var& s) { return s["master"]; }, 0.4 },
        { "setMetronomeEnabled", { true }, [] (const juce::var& s) { return s["metro"]["on"]; }, true },
        { "setMetronomeGain", { 0.3 }, [] (const juce::var& s) { return s["metro"]["gain"]; }, 0.3 },
        { "setMetronomeGrid", { 3, 2.0 }, [] (const juce::var& s) { return s["metro"]["beats"]; }, 3 },
        { "setMetronomeGrid", { 3, 2.0 }, [] (const juce::var& s) { return s["metro"]["subdivision"]; }, 2.0 },
        { "setChannelVolume", { 2, 0.6 }, [channel] (const juce::var& s) { return channel (s, 2)["vol"]; }, 0.6 },
        { "setChannelVolume", { 2, 0.6 }, [channel] (const juce::var& s) { return channel (s, 1)["vol"]; }, 1.0 },
        { "setChannelMute", { 3, true }, [channel] (const juce::var& s) { return channel (s, 3)["mu"]; }, 1 },
        { "setChannelMute", { 0, false }, [channel] (const juce::var& s) { return channel (s, 0)["mu"]; }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        call (c.name, c.args);
        // The state comes back as JSON text and is parsed afresh after each command.
        const auto state = juce::JSON::parse (call ("getStudioState").toString());
        ASSERT_TRUE (state.isObject());
        // "ch" must hold exactly numChannels entries whatever was set.
        EXPECT_EQ (state["ch"].size(), StudioEngine::numChannels);
        const auto value = c.read (state);
        // Doubles are compared within 1e-6 because volumes and gains pass through float;
        // everything else is compared as int, so true reads as 1.
        if (c.expected.isDouble())
            EXPECT_NEAR (static_cast<double> (value), static_cast<double> (c.expected), 1e-6);
        else
            EXPECT_EQ (static_cast<int> (value), static_cast<int> (c.expected));
    }
}
