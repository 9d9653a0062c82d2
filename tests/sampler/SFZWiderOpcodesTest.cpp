// Instruments beyond the catalog's opcode subset, each a small fixture written from the SFZ
// format's documentation, loaded, played and measured: release triggers, key switches,
// controller and program conditions, controller-set envelopes and gain, sample bounds, built-in
// generators, <master>, paths with blanks, includes, defines and the ignored-opcode summary.
#include "SamplerTestUtil.h"
#include "sampler/QORVoice.h"
#include "sampler/SFZLoader.h"
#include "sampler/SFZText.h"
#include "support/AllocationCounter.h"
#include "support/SignalAnalysis.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace samplertest;

namespace
{
// Sample rate of every written WAV and of the tone measurements.
constexpr double sr = 48000.0;
// About 0.7071, so a 0.5 sine at centre pan measures about 0.354 in channel 0.
const double centreGain = std::sqrt (0.5); // pan 0

/** An instrument loaded from text next to its generated samples, on a synthesiser of its own. */
struct Played
{
    SFZLoader::LoadResult load;
    std::unique_ptr<QORSynthesiser> synth = makeSynth (16);

    juce::AudioBuffer<float> render (int frames) { return samplertest::render (*synth, frames, 1); }
};

// Writes the text under name, loads it with no extra sample folder and basicFormats, and adds
// every loaded sound to the fresh synthesiser. A second call with the same name overwrites the
// earlier file.
Played play (const TempFolder& t, const juce::String& sfz, const juce::String& name = "inst.sfz")
{
    Played p;
    p.load = SFZLoader::load (t.write (name, sfz), {}, basicFormats());
    for (auto* s : p.load.sounds)
        p.synth->addSound (s);
    return p;
}

/** Amplitude of a tone in a window (the mono render folds pan 0 to centreGain per side). */
double tone (const juce::AudioBuffer<float>& b, double hz, int from, int count)
{
    return testsupport::toneAmplitude (b.getReadPointer (0) + from, count, hz, sr);
}

// A count of -1 checks from "from" to the end of the buffer. Anything above 1e-4 counts as sound.
bool sounds (const juce::AudioBuffer<float>& b, int from = 0, int count = -1)
{
    return ! testsupport::isSilent (b.getReadPointer (0) + from, count < 0 ? b.getNumSamples() - from : count, 1e-4f);
}

/** Index of the last sample louder than threshold, or -1. */
int lastAbove (const juce::AudioBuffer<float>& b, float threshold)
{
    // Scans backwards, so the result plus one is the length of the sound from the buffer's start.
    for (int i = b.getNumSamples() - 1; i >= 0; --i)
        if (std::abs (b.getSample (0, i)) > threshold)
            return i;
    return -1;
}

// Writes a 16-bit mono WAV at sr and creates the parent folder first. The writer owns the stream
// only once it exists. If the assert returns early, the unique_ptr still deletes the stream, and
// after release() the writer deletes it.
void writeWav (const juce::File& file, int frames, const std::function<float (int)>& sample)
{
    juce::AudioBuffer<float> buffer (1, frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, sample (i));
    file.getParentDirectory().createDirectory();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), sr, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

// Amplitude 0.5, the same peak the played tones are measured against.
float sineAt (double hz, int i) { return (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * i / sr)); }
} // namespace

// The 1200 Hz release region must stay silent until note-off and then start at a level reduced by
// rt_decay=6 dB for each second the note was held. A 1 s hold gives 6 dB, so 0.354·10^(-6/20) ≈
// 0.177. A 0.5 s hold gives 3 dB. With the pedal, the 0.1 s wait also counts: 0.6 s gives 3.6 dB.
TEST (SFZReleaseTrigger, SoundsOnlyAfterNoteOffAndLosesRtDecayPerHeldSecond)
{
    TempFolder t;
    writeSine (t.file ("body.wav"), 440.0, 3.0);
    writeSine (t.file ("noise.wav"), 1200.0, 0.5);
    const juce::String sfz = "<region> sample=body.wav key=60\n"
                             "<region> sample=noise.wav key=60 trigger=release rt_decay=6\n";

    const struct { int heldFrames; bool pedal; double lossDb; } cases[] = {
        { 48000, false, 6.0 },  // held 1 s: 6 dB down
        { 24000, false, 3.0 },  // held 0.5 s
        { 24000, true, 3.6 },   // with the pedal down it waits 0.1 s more for the pedal
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.heldFrames) + (c.pedal ? " pedal" : ""));
        auto p = play (t, sfz);
        if (c.pedal)
            p.synth->handleController (1, 64, 127);
        p.synth->noteOn (1, 60, 1.0f);
        const auto held = p.render (c.heldFrames);
        EXPECT_LT (tone (held, 1200.0, 0, c.heldFrames), 1e-3); // not at note-on
        EXPECT_GT (tone (held, 440.0, 0, c.heldFrames), 0.3);

        p.synth->noteOff (1, 60, 0.0f, true);
        if (c.pedal)
        {
            // 4800 frames, 0.1 s, with the key up but the pedal down; the release sample must not
            // start yet.
            const auto waiting = p.render (4800);
            EXPECT_LT (tone (waiting, 1200.0, 0, 4800), 1e-3);
            p.synth->handleController (1, 64, 0);
        }
        const auto after = p.render (24000);
        const double expected = 0.5 * centreGain * std::pow (10.0, -c.lossDb / 20.0);
        // Measured from 0.05 s to 0.25 s after the release starts, within 3 %.
        EXPECT_NEAR (tone (after, 1200.0, 2400, 9600), expected, expected * 0.03);
        // The first 25 ms is already at 90 %, so the release sample starts at once rather than
        // ramping up.
        EXPECT_GT (tone (after, 1200.0, 0, 1200), expected * 0.9); // at once
    }
}

// The one-shot release region plays its full 0.5 s sample despite ampeg_release=0.01: it is still
// loud at 0.3 s (frame 14400) and silent from frame 26000. The loop_continuous one at key 62
// starts at full level and is gone between 0.2 s and 0.3 s, within its 0.1 s release.
TEST (SFZReleaseTrigger, ReleaseSamplePlaysOutWhileALoopingOneFades)
{
    TempFolder t;
    writeSine (t.file ("tail.wav"), 1200.0, 0.5);
    writeSine (t.file ("loop.wav"), 480.0, 0.1);
    auto p = play (t, "<region> sample=tail.wav key=60 trigger=release ampeg_release=0.01\n"
                      "<region> sample=loop.wav key=62 trigger=release loop_mode=loop_continuous ampeg_release=0.1\n");
    p.synth->noteOn (1, 60, 1.0f);
    p.synth->noteOn (1, 62, 1.0f);
    // Both keys are held here, so neither release region sounds yet; this only moves time on
    // before note-off.
    p.render (4800);
    p.synth->noteOff (1, 60, 0.0f, true);
    p.synth->noteOff (1, 62, 0.0f, true);
    const auto out = p.render (48000);
    EXPECT_GT (tone (out, 1200.0, 14400, 4800), 0.3); // still playing 0.3 s later
    EXPECT_FALSE (sounds (out, 26000));              // ended with the sample
    EXPECT_GT (tone (out, 480.0, 0, 1200), 0.2);      // the loop starts at full level...
    EXPECT_LT (tone (out, 480.0, 9600, 4800), 1e-3); // ...and fades within its 0.1 s release
}

// Switch keys c1 to d1 are notes 24 to 26, and sw_default=c1 selects the legato group before any
// switch is pressed. A switchKey of -1 means no switch is pressed in that step. Pressing 26
// selects staccato, which holds until 24 is pressed.
TEST (SFZKeySwitches, OnlyTheSelectedArticulationSounds)
{
    TempFolder t;
    writeSine (t.file ("legato.wav"), 300.0, 1.0);
    writeSine (t.file ("staccato.wav"), 1200.0, 1.0);
    auto p = play (t, "<global> sw_lokey=c1 sw_hikey=d1 sw_default=c1\n"
                      "<group> sw_last=c1\n<region> sample=legato.wav lokey=48 hikey=72 pitch_keycenter=60\n"
                      "<group> sw_last=d1\n<region> sample=staccato.wav lokey=48 hikey=72 pitch_keycenter=60\n");
    ASSERT_EQ (p.load.sounds.size(), 2);

    const struct { int switchKey; double hz; double silentHz; } steps[] = {
        { -1, 300.0, 1200.0 }, // sw_default
        { 26, 1200.0, 300.0 }, // D1 pressed
        { -1, 1200.0, 300.0 }, // stays
        { 24, 300.0, 1200.0 }, // back to C1
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.switchKey);
        if (step.switchKey >= 0)
        {
            p.synth->noteOn (1, step.switchKey, 1.0f);
            p.synth->noteOff (1, step.switchKey, 0.0f, true);
        }
        p.synth->noteOn (1, 60, 1.0f);
        const auto out = p.render (9600);
        // Stops without tails so each step's render starts from silence.
        p.synth->allNotesOff (0, false);
        EXPECT_GT (tone (out, step.hz, 0, 9600), 0.3);
        EXPECT_LT (tone (out, step.silentHz, 0, 9600), 1e-3);
    }
}

// sw_down=c0 (note 12) lets region a play only while 12 is held, and sw_up lets b play only while
// it is not. The first pass sends a note-off for 12 that was never on, and b must still play.
TEST (SFZKeySwitches, SwitchDownAndUpFollowTheHeldKey)
{
    TempFolder t;
    writeSine (t.file ("a.wav"), 300.0, 1.0);
    writeSine (t.file ("b.wav"), 1200.0, 1.0);
    auto p = play (t, "<region> sample=a.wav key=60 sw_down=c0\n<region> sample=b.wav key=60 sw_up=c0\n");
    for (const bool holding : { false, true, false })
    {
        if (holding)
            p.synth->noteOn (1, 12, 1.0f);
        else
            p.synth->noteOff (1, 12, 0.0f, true);
        p.synth->noteOn (1, 60, 1.0f);
        const auto out = p.render (9600);
        p.synth->noteOff (1, 60, 0.0f, false);
        EXPECT_EQ (tone (out, 300.0, 0, 9600) > 0.3, holding);
        EXPECT_EQ (tone (out, 1200.0, 0, 9600) > 0.3, ! holding);
    }
}

// trigger=first plays when no other key is down; trigger=legato plays while another is held. Key
// 72 is 12 semitones above keycenter 60, so 1200 Hz becomes 2400 Hz and 300 Hz would be 600 Hz.
TEST (SFZTriggers, FirstAndLegatoSplitAPhrase)
{
    TempFolder t;
    writeSine (t.file ("first.wav"), 300.0, 1.0);
    writeSine (t.file ("legato.wav"), 1200.0, 1.0);
    auto p = play (t, "<region> sample=first.wav lokey=0 hikey=127 pitch_keycenter=60 trigger=first\n"
                      "<region> sample=legato.wav lokey=0 hikey=127 pitch_keycenter=60 trigger=legato\n");
    p.synth->noteOn (1, 60, 1.0f);
    auto out = p.render (9600);
    EXPECT_GT (tone (out, 300.0, 0, 9600), 0.3);
    EXPECT_LT (tone (out, 1200.0, 0, 9600), 1e-3);

    p.synth->noteOn (1, 72, 1.0f); // 60 still held: legato, an octave up
    out = p.render (9600);
    EXPECT_GT (tone (out, 2400.0, 0, 9600), 0.3);
    EXPECT_LT (tone (out, 600.0, 0, 9600), 1e-3);
}

// locc64=64 needs CC64 of 64 or more: 127 plays and 63 does not. set_cc64=100 in <control> starts
// the controller at 100, so the region plays with no MIDI. hicc1=63 rejects 64, and loprog=5
// hiprog=6 needs a program in 5 to 6. Program 0 means no program change is sent.
TEST (SFZConditions, ControllerAndProgramRangesGateRegions)
{
    TempFolder t;
    writeSine (t.file ("a.wav"), 440.0, 1.0);
    const struct { const char* sfz; int cc; int value; int program; bool plays; } cases[] = {
        { "<region> sample=a.wav key=60 locc64=64", -1, 0, 0, false },     // pedal up
        { "<region> sample=a.wav key=60 locc64=64", 64, 127, 0, true },    // pedal down
        { "<region> sample=a.wav key=60 locc64=64", 64, 63, 0, false },
        { "<control> set_cc64=100\n<region> sample=a.wav key=60 locc64=64", -1, 0, 0, true },
        { "<region> sample=a.wav key=60 hicc1=63", 1, 64, 0, false },
        { "<region> sample=a.wav key=60 locc1=10 hicc1=20", 1, 15, 0, true },
        { "<region> sample=a.wav key=60 loprog=5 hiprog=6", -1, 0, 0, false },
        { "<region> sample=a.wav key=60 loprog=5 hiprog=6", -1, 0, 6, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sfz) + " cc" + juce::String (c.cc) + "=" + juce::String (c.value) + " prog " + juce::String (c.program));
        auto p = play (t, c.sfz);
        // Controller and program arrive as MIDI inside a rendered block, as an engine delivers them.
        juce::MidiBuffer midi;
        if (c.cc >= 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, c.cc, c.value), 0);
        if (c.program > 0)
            midi.addEvent (juce::MidiMessage::programChange (1, c.program), 0);
        // The note comes one sample after the controller and program events, so the region
        // conditions already see them.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 1);
        juce::AudioBuffer<float> out (1, 4800);
        out.clear();
        p.synth->renderNextBlock (out, midi, 0, 4800);
        EXPECT_EQ (sounds (out), c.plays);
    }
}

TEST (SFZControllerModulation, EnvelopeTimesFollowTheirControllers)
{
    TempFolder t;
    writeSine (t.file ("a.wav"), 480.0, 4.0);
    // 64/127·2 ≈ 1.008 s.
    const double pulled = 64.0 / 127.0 * 2.0; // seconds at controller value 64 of a 2 s pull
    // The three spellings _oncc102, _cc102 and cc102 must act alike. Controller 103 was never set,
    // so it adds nothing to the 0.5 s decay. A decay of 0 ends at once.
    const struct { const char* opcodes; double lastsSeconds; } cases[] = {
        { "ampeg_decay_oncc102=2", pulled },
        { "ampeg_decay_cc102=2", pulled },
        { "ampeg_decaycc102=2", pulled },
        { "ampeg_decay=0.5 ampeg_decay_oncc103=2", 0.5 }, // controller 103 is at 0
        { "ampeg_decay=0", 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.opcodes);
        auto p = play (t, juce::String ("<control> set_cc102=64\n<region> sample=a.wav key=60 ampeg_attack=0 ampeg_sustain=0 ")
                              + c.opcodes + "\n");
        p.synth->noteOn (1, 60, 1.0f);
        const auto out = p.render (48000 * 3);
        // A linear decay to silence crosses 1 % of the peak at 99 % of its time.
        const double lasts = (lastAbove (out, 0.01f * 0.5f * (float) centreGain) + 1) / sr / 0.99;
        EXPECT_NEAR (lasts, c.lastsSeconds, 0.005);
    }
}

// With all three controllers at 127: attack is 0.2 s, sustain is 100 − 50 = 50 %, and release is 0
// + 0.3 s.
TEST (SFZControllerModulation, AttackSustainAndReleaseFollowTheirControllers)
{
    TempFolder t;
    writeSine (t.file ("a.wav"), 480.0, 4.0);
    auto p = play (t, "<control> set_cc20=127 set_cc21=127 set_cc22=127\n"
                      "<region> sample=a.wav key=60 ampeg_attack_oncc20=0.2 ampeg_sustain=100 ampeg_sustain_oncc21=-50 "
                      "ampeg_decay=0.1 ampeg_release=0 ampeg_release_oncc22=0.3\n");
    p.synth->noteOn (1, 60, 1.0f);
    const auto held = p.render (48000);
    const double full = 0.5 * centreGain;
    // Frame 4800 is 0.1 s, halfway up the attack, so the level is half of full.
    EXPECT_NEAR (tone (held, 480.0, 4800 - 500, 1000), full * 0.5, full * 0.03); // halfway up the 0.2 s attack
    EXPECT_NEAR (tone (held, 480.0, 24000, 4800), full * 0.5, full * 0.02);      // sustain 50 %
    p.synth->noteOff (1, 60, 0.0f, true);
    const auto released = p.render (24000);
    // 0.15 s into a 0.3 s release from 50 % leaves 25 %. The next check requires silence from
    // about 0.302 s.
    EXPECT_NEAR (tone (released, 480.0, 7200 - 500, 1000), full * 0.25, full * 0.02); // half of a 0.3 s release
    EXPECT_FALSE (sounds (released, 14500));
}

// CC11 is set to 127 before the note in every case, so each row starts from the same state. Only
// the second block measures the moved value. amplitude_oncc11=100 at 64 gives 64/127 ≈ 0.504.
// volume_oncc20=-12 at 127 gives 10^(-12/20) ≈ 0.251, and at 0 it gives unity.
TEST (SFZControllerModulation, AmplitudeAndVolumeFollowControllersWhilePlaying)
{
    TempFolder t;
    writeSine (t.file ("a.wav"), 480.0, 4.0);
    const struct { const char* opcodes; int cc; int value; double gain; } cases[] = {
        { "amplitude_oncc11=100", 11, 127, 1.0 },
        { "amplitude_oncc11=100", 11, 64, 64.0 / 127.0 },
        { "amplitude_cc11=100", 11, 0, 0.0 },
        { "amplitude=50", -1, 0, 0.5 },
        { "volume_oncc20=-12", 20, 127, std::pow (10.0, -12.0 / 20.0) },
        { "volume_cc20=-12", 20, 0, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.opcodes) + " at " + juce::String (c.value));
        auto p = play (t, juce::String ("<region> sample=a.wav key=60 ampeg_attack=0 ") + c.opcodes + "\n");
        p.synth->handleController (1, 11, 127);
        p.synth->noteOn (1, 60, 1.0f);
        const auto before = p.render (9600);
        if (c.cc >= 0)
            p.synth->handleController (1, c.cc, c.value); // moved while the note plays
        const auto after = p.render (9600);
        EXPECT_NEAR (tone (after, 480.0, 4800, 4800), 0.5 * centreGain * c.gain, 0.005);
        EXPECT_TRUE (sounds (before));
    }
}

// two.wav is 9600 frames, 300 Hz then 1200 Hz. offset=4800 leaves 4799 frames of the 1200 Hz half,
// and end=4800 gives 4800 frames. count repeats the span, so 3·4799 and 2·2400. end=-1 plays
// nothing. Lengths must match within 40 frames.
TEST (SFZSampleBounds, OffsetEndAndCountChooseWhatPlays)
{
    TempFolder t;
    // 0.1 s of 300 Hz, then 0.1 s of 1200 Hz.
    writeWav (t.file ("two.wav"), 9600, [] (int i) { return sineAt (i < 4800 ? 300.0 : 1200.0, i); });
    const struct { const char* opcodes; double hz; double absentHz; int lengthFrames; } cases[] = {
        { "", 300.0, 0.0, 9599 },
        { "offset=4800", 1200.0, 300.0, 4799 },
        { "end=4800", 300.0, 1200.0, 4800 },
        { "offset=4800 count=3", 1200.0, 300.0, 3 * 4799 },
        { "end=2400 count=2", 300.0, 1200.0, 2 * 2400 },
        { "end=-1", 0.0, 300.0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.opcodes);
        auto p = play (t, juce::String ("<region> sample=two.wav key=60 ampeg_attack=0 ampeg_release=0 ") + c.opcodes + "\n");
        p.synth->noteOn (1, 60, 1.0f);
        const auto out = p.render (24000);
        const int length = lastAbove (out, 1e-4f) + 1;
        EXPECT_NEAR (length, c.lengthFrames, 40);
        if (c.hz > 0.0)
            EXPECT_GT (tone (out, c.hz, 0, 2400), 0.3);
        if (c.absentHz > 0.0)
            EXPECT_LT (tone (out, c.absentHz, 0, 2400), 0.02);
    }
}

// The starred builtins load with no sample file, whatever default_path says, which gives 3 sounds.
TEST (SFZBuiltins, SineSilenceAndNoise)
{
    TempFolder t;
    auto p = play (t, "<control> default_path=Samples/\n"
                      "<region> sample=*sine lokey=60 hikey=90 ampeg_release=0\n"
                      "<region> sample=*silence key=40\n<region> sample=*noise key=30 ampeg_release=0\n");
    ASSERT_EQ (p.load.sounds.size(), 3) << p.load.message;

    for (const int note : { 69, 81, 60 })
    {
        SCOPED_TRACE (note);
        p.synth->noteOn (1, note, 1.0f);
        const auto out = p.render (48000);
        p.synth->noteOff (1, note, 0.0f, true);
        // A short render after the note-off so the voice, with ampeg_release=0, is done before the
        // next note.
        p.render (256);
        // The note's equal-tempered pitch: 69 → 440 Hz, 81 → 880 Hz, 60 → about 261.63 Hz.
        const double hz = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        EXPECT_NEAR (testsupport::zeroCrossingFrequencyHz (out.getReadPointer (0) + 4800, 38400, sr), hz, hz * 0.001);
        EXPECT_NEAR (tone (out, hz, 24000, 24000), centreGain, 0.01); // full scale, still playing late
    }

    p.synth->noteOn (1, 40, 1.0f);
    EXPECT_FALSE (sounds (p.render (9600)));
    p.synth->noteOn (1, 30, 1.0f);
    const auto noise = p.render (96000);
    // centreGain/√3 ≈ 0.408, the RMS of uniform noise over [-1, 1] at centre pan, measured late in
    // the note.
    EXPECT_NEAR (testsupport::rms (noise.getReadPointer (0) + 60000, 24000), centreGain / std::sqrt (3.0), 0.03);
}

// Unlike getTagValue, an unquoted path runs across blanks. It stops before the next "name=", a "<"
// header or a "//" comment, and is trimmed. A known extension such as ".flac" also ends it, so the
// trailing " .wav" is dropped.
TEST (SFZText, PathValuesRunToTheNextOpcodeHeaderOrComment)
{
    const struct { const char* line; const char* value; } cases[] = {
        { " sample=My Piano C4.wav  key=60 ", "My Piano C4.wav" },
        { " sample=kick drum key=36 ", "kick drum" },
        { " sample=Soft Bow/A3 long // comment ", "Soft Bow/A3 long" },
        { " sample=a b <region> sample=c ", "a b" },
        { " sample=\"quoted name.wav\" key=1 ", "quoted name.wav" },
        { " sample=tone.flac .wav ", "tone.flac" }, // a known extension still ends the value
        { " default_path=Strings/Soft Bow/ ", "Strings/Soft Bow/" },
        { " lokey=40 ", "" },
    };
    for (const auto& c : cases)
    {
        const juce::String line (c.line);
        // Each row is read with the tag it contains.
        const auto tag = line.contains ("default_path") ? " default_path=" : " sample=";
        EXPECT_EQ (getPathValue (line, tag), juce::String (c.value)) << c.line;
    }
}

TEST (SFZText, UnquotedPathsWithBlanksAndOpcodesAgainstHeadersLoad)
{
    TempFolder t;
    writeSine (t.file ("My Piano C4.wav"), 440.0, 0.1);
    writeSine (t.file ("Strings/Soft Bow/A3 long.wav"), 440.0, 0.1);
    writeSine (t.file ("kick drum.wav"), 440.0, 0.1);
    const auto r = play (t, "<region> sample=My Piano C4.wav key=60\n"
                            "<control> default_path=Strings/Soft Bow/\n"
                            "<region>sample=A3 long.wav lokey=61 hikey=62 // a comment\n"
                            "<control>\n<region> sample=kick drum key=36\n");
    EXPECT_EQ (r.load.sounds.size(), 3) << r.load.message;
}

// The include inside parts/notes.sfz is written as "parts/more.sfz", and the sample paths as
// "samples/...". All of these resolve against the main file's folder, not against parts/.
TEST (SFZText, IncludeWrittenRelativeToTheMainFileLoads)
{
    TempFolder t;
    writeSine (t.file ("samples/a.wav"), 440.0, 0.1);
    writeSine (t.file ("samples/b.wav"), 440.0, 0.1);
    t.write ("parts/notes.sfz", "<region> sample=samples/a.wav key=60\n#include \"parts/more.sfz\"\n");
    t.write ("parts/more.sfz", "<region> sample=samples/b.wav key=61\n");
    const auto r = play (t, "#include \"parts/notes.sfz\"\n");
    EXPECT_EQ (r.load.sounds.size(), 2) << r.load.message;
}

TEST (SFZText, ARedefinedDefineTakesTheNewValue)
{
    TempFolder t;
    const auto f = t.write ("a.sfz", "#define $KEY 60\n<region> key=$KEY\n#define $KEY 62\n<region> key=$KEY\n"
                                     "#define $NEXT $KEY\n#define $KEY 64\n<region> key=$NEXT lokey=$KEY\n");
    juce::StringArray lines;
    std::map<juce::String, juce::String> defines;
    SFZLoader::preprocessSFZ (f, lines, defines);
    // $NEXT takes 62, $KEY's value when it was defined, and keeps it after $KEY becomes 64.
    const juce::StringArray expected { "///_DIR_ " + t.dir.getFullPathName(), "<region> key=60", "<region> key=62",
                                       "<region> key=62 lokey=64" };
    EXPECT_EQ (lines, expected);
    // Two entries, $KEY and $NEXT. Redefining $KEY replaces its value rather than adding a define
    // named after the old one.
    EXPECT_EQ (defines.size(), 2u); // no define named after an old value
}

// Key 60: master volume -6 replaces global -20, giving 10^(-6/20) ≈ 0.501. Pan 30 comes from
// global, and tune 100 cents scales the rate to 48000·2^(100/1200) ≈ 50854. Keys 62 and 64 sit
// under a new master that starts from global, so gain is back to 0.1 and pan is -50. Key 66's
// group sets only pan 10.
TEST (SFZHeaders, MasterSitsBetweenGlobalAndGroup)
{
    TempFolder t;
    writeSine (t.file ("a.wav"), 440.0, 0.1);
    const auto r = play (t, "<global> volume=-20 pan=30\n"
                            "<master> volume=-6\n<group> tune=100\n<region> sample=a.wav key=60\n"
                            "<master> pan=-50\n<region> sample=a.wav key=62\n<region> sample=a.wav key=64\n"
                            "<group> pan=10\n<region> sample=a.wav key=66\n");
    ASSERT_EQ (r.load.sounds.size(), 4) << r.load.message;
    std::map<int, const QORSound*> byKey;
    for (auto* s : r.load.sounds)
        byKey[s->keys.findNextSetBit (0)] = s;
    EXPECT_NEAR (byKey[60]->gain, std::pow (10.0f, -6.0f / 20.0f), 1e-4); // master over global
    EXPECT_FLOAT_EQ (byKey[60]->pan, 30.0f);
    EXPECT_NEAR (byKey[60]->sourceSampleRate, 48000.0 * std::pow (2.0, 100.0 / 1200.0), 1e-3);
    for (const int key : { 62, 64 }) // straight under the master
    {
        EXPECT_NEAR (byKey[key]->gain, std::pow (10.0f, -20.0f / 20.0f), 1e-4); // a fresh master starts from global
        EXPECT_FLOAT_EQ (byKey[key]->pan, -50.0f);
    }
    EXPECT_FLOAT_EQ (byKey[66]->pan, 10.0f);
    EXPECT_NEAR (byKey[66]->gain, std::pow (10.0f, -20.0f / 20.0f), 1e-4);
}

TEST (SFZLoadMessage, IgnoredOpcodesAreCountedAndNamedOnce)
{
    TempFolder t;
    writeSine (t.file ("a.wav"), 440.0, 0.1);
    const auto r = play (t, "<control> label_cc20=Attack set_cc20=3\n"
                            "<region> sample=a.wav key=60 eq1_freq=200 amp_keytrack=2 locc20=0 ampeg_decay_oncc20=1\n"
                            "<region> sample=a.wav key=61 eq1_freq=300\n");
    EXPECT_TRUE (r.load.message.startsWith (juce::String::fromUTF8 ("✅ SUCESSO: ")));
    // eq1_freq appears in two regions but is counted once. The names come sorted, not in text
    // order. Controller-related opcodes such as label_cc20, set_cc20, locc20 and
    // ampeg_decay_oncc20 are not reported.
    EXPECT_TRUE (r.load.message.endsWith ("; 2 opcodes ignorados: amp_keytrack, eq1_freq")) << r.load.message;

    const auto clean = play (t, "<region> sample=a.wav key=60 ampeg_release=1\n");
    EXPECT_FALSE (clean.load.message.contains ("ignorados")) << clean.load.message;
}

TEST (SFZCatalog, CatalogInstrumentsUseOnlyTheOpcodesTheyAlwaysUsed)
{
    // The demo piano and the generated drum kit read no opcode beyond the catalog's subset, so
    // their sounds carry the defaults of everything wider and their message names nothing ignored.
    const auto assets = juce::File (HALVORIN_ASSETS_FALLBACK).getChildFile ("QOR_Instruments_M4A");
    // Checks every .sfz directly in the folder; subfolders are not searched. If the folder is
    // absent the loop runs zero times.
    for (const auto& f : assets.findChildFiles (juce::File::findFiles, false, "*.sfz"))
    {
        SCOPED_TRACE (f.getFileName());
        const auto r = SFZLoader::load (f, assets, allFormats());
        EXPECT_FALSE (r.message.contains ("ignorados")) << r.message;
        for (auto* s : r.sounds)
        {
            // These are the defaults a sound keeps when the file uses none of the wider opcodes:
            // attack trigger, no controller ranges or modulations, offset 0, end INT_MAX, count 0
            // and amplitude 100.
            EXPECT_EQ (s->trigger, SFZTrigger::attack);
            EXPECT_TRUE (s->controllerRanges.empty() && s->envelopeModulations.empty() && s->gainModulations.empty());
            EXPECT_EQ (s->offset, 0);
            EXPECT_EQ (s->end, INT_MAX);
            EXPECT_EQ (s->count, 0);
            EXPECT_FLOAT_EQ (s->amplitude, 100.0f);
        }
    }
}

TEST (SFZRealTime, WiderOpcodesPlayWithoutAllocating)
{
    TempFolder t;
    writeSine (t.file ("a.wav"), 440.0, 0.5);
    auto p = play (t, "<control> set_cc102=64 sw_default=c1\n<global> sw_lokey=c1 sw_hikey=d1\n"
                      "<group> sw_last=c1\n"
                      "<region> sample=a.wav lokey=40 hikey=80 ampeg_decay_oncc102=1 amplitude_oncc11=100 volume_oncc20=-6\n"
                      "<region> sample=a.wav lokey=40 hikey=80 trigger=release rt_decay=3 locc64=0 hicc64=127\n"
                      "<region> sample=*sine lokey=40 hikey=80 trigger=legato offset=10 count=2 loprog=0 hiprog=3\n"
                      "<group> sw_last=d1\n<region> sample=*noise lokey=40 hikey=80 trigger=first\n");

    // Each event block drives one wider feature. Note 60 with CC11 uses the amplitude controller.
    // The pedal going down then up with note-off 60 fires the rt_decay release region. Note 26
    // then 24 switch articulations, program 2 falls inside loprog 0 to 3, and CC20 moves the
    // volume modulation.
    juce::AudioBuffer<float> out (2, 512);
    juce::MidiBuffer warm, events[4];
    events[0].addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 10);
    events[0].addEvent (juce::MidiMessage::controllerEvent (1, 11, 90), 20);
    events[1].addEvent (juce::MidiMessage::noteOn (1, 64, 0.8f), 0);
    events[1].addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 5);
    events[1].addEvent (juce::MidiMessage::noteOff (1, 60), 100);
    events[2].addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0);
    events[2].addEvent (juce::MidiMessage::noteOn (1, 26, 1.0f), 50);
    events[2].addEvent (juce::MidiMessage::programChange (1, 2), 60);
    events[3].addEvent (juce::MidiMessage::noteOff (1, 64), 0);
    events[3].addEvent (juce::MidiMessage::noteOn (1, 24, 1.0f), 1);
    events[3].addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 2);
    // One counted-free pass first, so any allocation done on first use happens before counting;
    // allNotesOff then clears the voices.
    p.synth->renderNextBlock (out, events[0], 0, 512); // warm up once
    p.synth->allNotesOff (0, false);

    testsupport::ScopedAllocationCounter counter;
    // Blocks cycle through the four event sets and then one empty block, 200 blocks of 512 frames,
    // and must make no heap allocation.
    for (int block = 0; block < 200; ++block)
        p.synth->renderNextBlock (out, block % 5 < 4 ? events[block % 5] : warm, 0, 512);
    EXPECT_EQ (counter.stop(), 0u);
}
