// Sampler playback measured on rendered audio: pitch, layers, round robin, drum fallback,
// one-shots, loops, exclusive groups, envelope, pan, filter, controllers, allocation.
#include "SamplerTestUtil.h"
#include "sampler/QORVoice.h"
#include "sampler/SFZLoader.h"
#include "support/AllocationCounter.h"
#include "support/SignalAnalysis.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace samplertest;

namespace
{
// Renders notes through a synthesiser from makeSynth and measures the buffers it returns: dominant
// frequency for pitch, RMS and tone magnitude for level, and silence checks for where sound ends.
// Each test builds a QORSound with the helpers or from SFZ text through SFZLoader, sets its
// fields, adds it to a fresh synthesiser, then sends note and controller events and calls render.
// Every expectation is a number worked out from the sound's settings, so the tests pin down the
// exact formulas for pitch, level and time. sr is the rate the tests use to turn frames into
// seconds and frequencies.
constexpr double sr = 48000.0;

// Returns the dominant frequency of channel 0 over count frames starting at from. The default
// start of 4800 skips the first 0.1 s, and 16384 frames give a window of about 0.34 s. The caller
// must keep from + count inside the buffer.
double pitchOf (const juce::AudioBuffer<float>& b, int from = 4800, int count = 16384)
{
    return testsupport::dominantFrequencyHz (b.getReadPointer (0) + from, count, sr);
}

// Returns the RMS of one channel over the range from to from + count. The caller keeps that range
// inside the buffer.
double rmsOf (const juce::AudioBuffer<float>& b, int channel, int from, int count)
{
    return testsupport::rms (b.getReadPointer (channel) + from, count);
}
} // namespace

// The expected frequency is 440 × 2^((note − keycenter + transpose) / 12 + tune / 1200). For
// example, note 62 against keycenter 69 is −7 semitones, which gives about 293.7 Hz. The file is
// written at 44.1 kHz while the tests run at sr, so every case also checks rate conversion. key=a4
// sets the root as well, so note 57, an octave below, gives 220 Hz.
TEST (QORVoicePitch, NoteAgainstKeycenterTuneAndTranspose)
{
    TempFolder t;
    writeSine (t.file ("a440.wav"), 440.0, 1.0, 44100.0);
    const struct { const char* opcodes; int note; double expectedHz; } cases[] = {
        { "pitch_keycenter=69", 69, 440.0 },
        { "pitch_keycenter=69", 81, 880.0 },
        { "pitch_keycenter=69", 62, 440.0 * std::pow (2.0, -7.0 / 12.0) },
        { "", 60, 440.0 },                                  // no keycenter: root 60
        { "pitch_keycenter=69 tune=1200", 69, 880.0 },
        { "pitch_keycenter=69 tune=-100", 69, 440.0 * std::pow (2.0, -1.0 / 12.0) },
        { "pitch_keycenter=69 transpose=12", 69, 880.0 },
        { "key=a4", 57, 220.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.opcodes) + " note " + juce::String (c.note));
        // Each case loads a fresh one-region instrument that covers all keys. It reuses the same
        // p.sfz name, and that file is rewritten each time.
        auto r = SFZLoader::load (t.write ("p.sfz", juce::String ("<region> sample=a440.wav lokey=0 hikey=127 ") + c.opcodes + "\n"),
                                  {}, basicFormats());
        ASSERT_EQ (r.sounds.size(), 1);
        auto synth = makeSynth();
        synth->addSound (r.sounds[0].get());
        synth->noteOn (1, c.note, 1.0f);
        const auto out = render (*synth, 24000);
        // The tolerance is 0.3 % of the expected frequency, about 5 cents. Analysis starts 2400
        // frames in to skip the onset.
        EXPECT_NEAR (pitchOf (out, 2400, 16384), c.expectedHz, c.expectedHz * 0.003);
    }
}

// Velocity is a float from 0 to 1 but is compared against MIDI-range bounds. 63/127 still selects
// the soft layer (hiVel 63) and 64/127 selects the loud one (loVel 64), so the split falls between
// integer velocities 63 and 64.
TEST (QORSynthLayers, VelocityChoosesTheLayer)
{
    auto soft = makeSineSound (300.0);
    soft->hiVel = 63;
    auto loud = makeSineSound (1200.0);
    loud->loVel = 64;

    const struct { float velocity; double hz; } cases[] = { { 0.5f, 300.0 }, { 63.0f / 127.0f, 300.0 }, { 64.0f / 127.0f, 1200.0 },
                                                            { 1.0f, 1200.0 }, { 0.0f, 300.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.velocity);
        auto synth = makeSynth();
        synth->addSound (soft.get());
        synth->addSound (loud.get());
        synth->noteOn (1, 60, c.velocity);
        const auto out = render (*synth, 16384);
        // Velocity 0 still falls in the soft layer's range but must render nothing, so silence is
        // checked instead of pitch.
        if (c.velocity == 0.0f)
            EXPECT_TRUE (testsupport::isSilent (out.getReadPointer (0), out.getNumSamples(), 1e-9f)); // level 0
        else
            EXPECT_NEAR (pitchOf (out, 0, 16384), c.hz, 5.0);
    }
}

// Three sounds share seqLength 3 and take positions 1, 2 and 3. On a fresh synthesiser the first
// strike selects position 2, then 3, then 1, and the cycle repeats.
TEST (QORSynthRoundRobin, SequentialPositionsCycleTwoThreeOne)
{
    const double freqs[] = { 300.0, 600.0, 1200.0 };
    auto synth = makeSynth();
    for (int p = 1; p <= 3; ++p)
    {
        auto s = makeSineSound (freqs[p - 1]);
        s->seqLength = 3;
        s->seqPosition = p;
        synth->addSound (s.get());
    }

    // A fresh synthesiser's count starts from zero, whatever other synthesisers played.
    constexpr int note = 77;
    auto other = makeSynth();
    other->noteOn (1, note, 1.0f);
    // The count is kept per note and per synthesiser. One note-on raises only that instance's
    // count.
    ASSERT_EQ (other->getRoundRobinCount (note), 1);
    ASSERT_EQ (synth->getRoundRobinCount (note), 0);
    const int expectedPositions[] = { 2, 3, 1, 2, 3, 1 };
    for (const int position : expectedPositions)
    {
        synth->noteOn (1, note, 1.0f);
        const auto out = render (*synth, 8192);
        // Channel 0 with no tail-off cuts every voice at once, so each strike is measured alone.
        synth->allNotesOff (0, false);
        // The expectation places the helper sounds' root 17 semitones below note 77. Position 2
        // (600 Hz) therefore sounds at 600 × 2^(17/12) ≈ 1602 Hz.
        EXPECT_NEAR (pitchOf (out, 0, 8192), freqs[position - 1] * std::pow (2.0, 17.0 / 12.0), 20.0);
    }
}

// The two sounds split the random strike range at 0.5. Each of 200 notes is classified by which
// tone is louder, and that must agree with the strike the synthesiser reports. The low count must
// lie between 60 and 140, so both halves are really reached.
TEST (QORSynthRoundRobin, RandomRangesSplitTheStrikes)
{
    auto low = makeSineSound (300.0);
    low->loRand = 0.0f;
    low->hiRand = 0.5f;
    auto high = makeSineSound (1200.0);
    high->loRand = 0.5f;
    high->hiRand = 1.0f;
    auto synth = makeSynth (2);
    synth->addSound (low.get());
    synth->addSound (high.get());

    int lows = 0;
    for (int k = 0; k < 200; ++k)
    {
        synth->noteOn (1, 60, 1.0f);
        const auto out = render (*synth, 2048);
        synth->allNotesOff (0, false);
        // The test relies on this value being the strike drawn for the note just played.
        const double strike = synth->getCurrentRandomStrike();
        const bool isLow = toneMagnitude (out.getReadPointer (0), 2048, 300.0) > toneMagnitude (out.getReadPointer (0), 2048, 1200.0);
        EXPECT_EQ (isLow, strike < 0.5) << "strike " << strike;
        lows += isLow ? 1 : 0;
    }
    EXPECT_GT (lows, 60);
    EXPECT_LT (lows, 140);
}

// Each case names the only key that has a sound. On channels 9 and 10 some missing notes sound
// through it: 40 through 38, 56 through 37, and 50 through 41. Others stay silent: 60 with 38, and
// 50 with 40. On channel 1 there is never a fallback.
TEST (QORSynthDrums, MissingDrumNotesFallBackOnDrumChannels)
{
    const struct { int channel; int note; int available; bool sounds; } cases[] = {
        { 10, 40, 38, true }, { 9, 40, 38, true }, { 10, 56, 37, true }, { 1, 40, 38, false },
        { 10, 60, 38, false }, { 10, 50, 41, true }, { 10, 50, 40, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channel) + "/" + juce::String (c.note));
        auto synth = makeSynth();
        synth->addSound (makeSineSound (440.0, c.available, c.available).get());
        synth->noteOn (c.channel, c.note, 1.0f);
        auto out = render (*synth, 4800);
        EXPECT_EQ (! testsupport::isSilent (out.getReadPointer (0), 4800, 1e-4f), c.sounds);
        if (c.sounds)
        {
            synth->noteOff (c.channel, c.note, 0.0f, true); // note-off follows the same fallback
            out = render (*synth, 4800);
            // Only frames from 128 on must be silent, leaving room for the stop to take effect.
            // This shows the note-off reached the voice that was started through the fallback.
            EXPECT_TRUE (testsupport::isSilent (out.getReadPointer (0) + 128, 4800 - 128, 1e-6f));
        }
    }
}

// The sample is 0.5 s long and the note-off comes after 0.1 s. The buffer named after starts at
// 0.1 s, so its RMS window covers 0.2 to 0.4 s overall. The sample's end at 0.5 s falls at frame
// 19200 of after, and silence is checked from frame 19300. A normal sound must already be silent
// in that window.
TEST (QORVoicePlayback, OneShotIgnoresNoteOffWhileNormalSoundsStop)
{
    for (const bool oneShotFlag : { true, false })
    {
        auto s = makeSineSound (440.0, 0, 127, 0.5);
        if (oneShotFlag)
            s->loopMode = "one_shot";
        auto synth = makeSynth();
        synth->addSound (s.get());
        synth->noteOn (1, 60, 1.0f);
        render (*synth, 4800);
        synth->noteOff (1, 60, 0.0f, true);
        const auto after = render (*synth, 24000);
        const double tail = rmsOf (after, 0, 4800, 9600);
        if (oneShotFlag)
        {
            EXPECT_GT (tail, 0.1);
            EXPECT_TRUE (testsupport::isSilent (after.getReadPointer (0) + 19300, 4700)); // ends with the sample
        }
        else
        {
            EXPECT_LT (tail, 1e-6);
        }
    }
}

// The sample lasts only 0.1 s, so every non-looping mode must be silent over the last 0.5 s of the
// render. Loop modes must still play at full level and pitch. The mode is matched regardless of
// case here (LOOP_SUSTAIN loops), and a loopEnd of 0 still loops.
TEST (QORVoicePlayback, LoopsWrapUntilReleaseAndPlainSamplesEnd)
{
    const struct { const char* mode; int loopStart; int loopEnd; bool keepsPlaying; } cases[] = {
        { "", 0, 0, false },
        { "loop_continuous", 0, 0, true },
        { "LOOP_SUSTAIN", 1200, 0, true },
        { "loop_continuous", 0, 2400, true },
        { "no_loop", 0, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        // 0.1 s of a 480 Hz sine: 48 whole periods, so the loop seam is continuous.
        auto s = makeSineSound (480.0, 0, 127, 0.1);
        s->loopMode = c.mode;
        s->loopStart = c.loopStart;
        s->loopEnd = c.loopEnd;
        auto synth = makeSynth();
        synth->addSound (s.get());
        synth->noteOn (1, 60, 1.0f);
        const auto out = render (*synth, 48000);
        const double late = rmsOf (out, 0, 24000, 24000);
        if (c.keepsPlaying)
        {
            // The expected RMS is 0.5 · √0.5 · √0.5 = 0.25. That is the helper's 0.5 amplitude,
            // times the centre pan gain √0.5, times a sine's RMS factor √0.5.
            EXPECT_NEAR (late, 0.5 * std::sqrt (0.5) * std::sqrt (0.5), 0.01);
            EXPECT_NEAR (pitchOf (out, 24000, 16384), 480.0, 2.0);
        }
        else
        {
            EXPECT_LT (late, 1e-6);
            // This proves the plain sample did sound during its 0.1 s: 4700 frames is less than
            // its 4800.
            EXPECT_GT (rmsOf (out, 0, 0, 4700), 0.1);
        }
    }
}

// The playing sound stops when the incoming note's group equals the playing sound's offBy. The
// playing sound's own group plays no part, and an incoming group of 0 stops nothing.
TEST (QORVoicePlayback, ExclusiveGroupsCutOffTheirTargets)
{
    const struct { int playingGroup; int playingOffBy; int newGroup; bool playingStops; } cases[] = {
        { 1, 1, 1, true },  // a hi-hat pair cutting each other
        { 5, 2, 2, true },  // off_by decides, whatever the playing sound's own group
        { 2, 0, 2, false }, // no off_by: keeps playing
        { 1, 1, 0, false }, // group 0 stops nothing
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.playingGroup) + "/" + juce::String (c.playingOffBy) + "->" + juce::String (c.newGroup));
        auto playing = makeSineSound (300.0, 60, 60, 1.0);
        playing->loopMode = "loop_continuous";
        playing->group = c.playingGroup;
        playing->offBy = c.playingOffBy;
        playing->release = 0.01;
        auto incoming = makeSineSound (1200.0, 62, 62, 1.0);
        incoming->loopMode = "loop_continuous";
        incoming->group = c.newGroup;
        auto synth = makeSynth();
        synth->addSound (playing.get());
        synth->addSound (incoming.get());

        synth->noteOn (1, 60, 1.0f);
        render (*synth, 4800);
        synth->noteOn (1, 62, 1.0f);
        const auto out = render (*synth, 9600);
        // Both tones are measured over the second half of the 9600-frame render, well after the
        // 0.01 s release. Note 60 keeps the old tone at 300 Hz (2^0). Note 62 raises the new tone
        // two semitones, to about 1347 Hz.
        const double old = toneMagnitude (out.getReadPointer (0) + 4800, 4800, 300.0 * std::pow (2.0, 0.0));
        const double fresh = toneMagnitude (out.getReadPointer (0) + 4800, 4800, 1200.0 * std::pow (2.0, 2.0 / 12.0));
        EXPECT_GT (fresh, 0.1);
        if (c.playingStops)
            EXPECT_LT (old, 5e-3); // only leakage of the new tone remains
        else
            EXPECT_GT (old, 0.1);
    }
}

TEST (QORVoiceEnvelope, StagesTakeTheirTimes)
{
    // A constant sample makes the output the envelope times the pan gain.
    const float g = std::cos (1.5707964f / 2.0f) * 0.5f;
    // Seconds become a frame index at sr; for example, 0.05 s is frame 2400. Dividing by g (0.5 ×
    // cos(π/4)) removes the sample value and the centre pan gain.
    auto envelopeAt = [&] (const juce::AudioBuffer<float>& b, double seconds) { return b.getSample (0, (int) (seconds * sr)) / g; };

    {
        auto s = makeConstantSound (0.5f);
        s->attack = 0.1;
        auto synth = makeSynth();
        synth->addSound (s.get());
        synth->noteOn (1, 60, 1.0f);
        const auto out = render (*synth, 24000);
        // A 0.1 s attack rising in a straight line gives half level at 0.05 s and full level at
        // 0.1 s.
        EXPECT_NEAR (envelopeAt (out, 0.05), 0.5, 0.01);
        EXPECT_NEAR (envelopeAt (out, 0.1), 1.0, 0.01);
        EXPECT_NEAR (envelopeAt (out, 0.3), 1.0, 0.01);
    }
    {
        auto s = makeConstantSound (0.5f);
        s->attack = 0.01;
        s->hold = 0.5; // hold replaces the attack time
        s->decay = 0.2;
        s->sustain = 40.0;
        s->release = 0.25;
        auto synth = makeSynth();
        synth->addSound (s.get());
        synth->noteOn (1, 60, 1.0f);
        const auto out = render (*synth, 48000);
        // These expectations describe straight-line stages. First a 0.5 s rise, reaching 0.5 at
        // 0.25 s. Then a 0.2 s fall from 1 to the 40 % sustain, passing 0.7 halfway at 0.6 s and
        // holding 0.4 from 0.7 s.
        EXPECT_NEAR (envelopeAt (out, 0.25), 0.5, 0.01);
        EXPECT_NEAR (envelopeAt (out, 0.5), 1.0, 0.01);
        EXPECT_NEAR (envelopeAt (out, 0.6), 0.7, 0.01);
        EXPECT_NEAR (envelopeAt (out, 0.75), 0.4, 0.01);
        EXPECT_NEAR (envelopeAt (out, 0.95), 0.4, 0.01);
        synth->noteOff (1, 60, 0.0f, true);
        const auto rel = render (*synth, 24000);
        // The 0.25 s release falls in a straight line from 0.4: 0.2 at 0.125 s and 0.008 at 0.245
        // s. Silence follows from frame 12100, just past 0.25 s.
        EXPECT_NEAR (envelopeAt (rel, 0.125), 0.2, 0.01);
        EXPECT_NEAR (envelopeAt (rel, 0.245), 0.008, 0.01);
        EXPECT_TRUE (testsupport::isSilent (rel.getReadPointer (0) + 12100, 11900));
        // Once the release ends, every voice must be freed, not merely silent.
        for (int v = 0; v < synth->getNumVoices(); ++v)
            EXPECT_FALSE (synth->getVoice (v)->isVoiceActive());
    }
}

// Voices render in spans; the audio must not depend on how the host cuts it into blocks. One-frame
// blocks are the reference, since every span boundary falls on every frame there.
TEST (QORVoiceRendering, BlockSizeLeavesTheSoundUnchanged)
{
    // The two channels use different frequencies and amplitudes over 9600 frames (0.2 s), so a
    // mono fold depends on both.
    const auto stereo = makeData (9600, [] (int i) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / sr); },
                                  [] (int i) { return 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * i / sr); });
    // Only the helper sound's sample data is kept. Each case builds its own QORSound around it.
    const auto mono = makeSineSound (440.0, 0, 127, 0.2)->data;
    const struct
    {
        const char* name;
        std::function<void (QORSound&)> shape;
        int brightness;
        int outputChannels;
    } cases[] = {
        { "envelope stages", [] (QORSound& s) { s.attack = 0.013; s.decay = 0.021; s.sustain = 35.0; s.release = 0.05; }, 127, 2 },
        { "loop through the low-pass", [] (QORSound& s) { s.loopMode = "loop_continuous"; s.loopStart = 1000; s.loopEnd = 3001; s.release = 0.02; }, 40, 2 },
        { "repeats from an offset", [] (QORSound& s) { s.offset = 300; s.count = 3; s.oneShot = true; s.attack = 0.004; }, 127, 2 },
        { "mono fold of stereo data", [] (QORSound& s) { s.attack = 0.002; s.release = 0.01; }, 90, 1 },
    };
    const int blockSizes[] = { 37, 128, 300, 1024 };

    // Renders 19200 frames into one buffer in blocks of the given size, shortening the last block
    // to fit. The note-off is sent at the start of the first block that begins at or after frame
    // 9600. CC 74 is sent before the note, so the brightness setting applies from the first frame.
    const auto play = [&] (const QORSound::Ptr& sound, int brightness, int channels, int block)
    {
        auto synth = makeSynth();
        synth->addSound (sound.get());
        synth->handleController (1, 74, brightness);
        synth->noteOn (1, 67, 0.8f);
        juce::AudioBuffer<float> out (channels, 19200);
        out.clear();
        juce::MidiBuffer none;
        for (int start = 0; start < out.getNumSamples(); start += block)
        {
            // This is true for exactly one block: the one whose start is the first multiple of
            // block at or past 9600.
            if (start >= 9600 && start - block < 9600)
                synth->noteOff (1, 67, 0.0f, true);
            synth->renderNextBlock (out, none, start, juce::jmin (block, out.getNumSamples() - start));
        }
        return out;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QORSound::Ptr sound = new QORSound();
        sound->data = c.outputChannels == 1 ? stereo : mono; // the fold mixes two different channels
        sound->keys.setRange (0, 128, true);
        sound->sourceSampleRate = sr;
        c.shape (*sound);

        // Note-offs land on the first block boundary at or after 0.2 s; one-frame blocks put it
        // exactly there, so every other block size is compared with its own reference.
        for (const int block : blockSizes)
        {
            SCOPED_TRACE (block);
            // Rounds 9600 up to a multiple of block: 37 gives 9620, 1024 gives 10240, and 128 and
            // 300 give 9600 exactly.
            const int noteOffFrame = (9600 + block - 1) / block * block;
            auto reference = [&]
            {
                auto synth = makeSynth();
                synth->addSound (sound.get());
                synth->handleController (1, 74, c.brightness);
                synth->noteOn (1, 67, 0.8f);
                juce::AudioBuffer<float> out (c.outputChannels, 19200);
                out.clear();
                juce::MidiBuffer none;
                for (int start = 0; start < out.getNumSamples(); ++start)
                {
                    if (start == noteOffFrame)
                        synth->noteOff (1, 67, 0.0f, true);
                    synth->renderNextBlock (out, none, start, 1);
                }
                return out;
            }();
            const auto blocks = play (sound, c.brightness, c.outputChannels, block);
            // Guards against two silent renders passing the comparison.
            EXPECT_GT (rmsOf (reference, 0, 0, 9600), 0.01);
            for (int ch = 0; ch < c.outputChannels; ++ch)
            {
                float worst = 0.0f;
                for (int i = 0; i < reference.getNumSamples(); ++i)
                    worst = std::max (worst, std::abs (reference.getSample (ch, i) - blocks.getSample (ch, i)));
                // A limit of 1e-5 leaves room only for float rounding between different block
                // splits.
                EXPECT_LT (worst, 1e-5f) << "channel " << ch;
            }
        }
    }
}

// Pan −100 to 100 maps to an angle from 0 to π/2, with left = cos and right = sin. Pan 50 is three
// quarters of the way, giving cos(0.75 · π/2) ≈ 0.383 on the left and ≈ 0.924 on the right. A gain
// of 2 cancels the constant sample's 0.5, so each channel equals its pan gain.
TEST (QORVoiceOutput, ConstantPowerPanAndMonoFold)
{
    const struct { float pan; double left; double right; } cases[] = {
        { -100.0f, 1.0, 0.0 }, { 0.0f, std::sqrt (0.5), std::sqrt (0.5) }, { 100.0f, 0.0, 1.0 },
        { 50.0f, std::cos (0.75 * juce::MathConstants<double>::halfPi), std::sin (0.75 * juce::MathConstants<double>::halfPi) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pan);
        auto s = makeConstantSound (0.5f);
        s->pan = c.pan;
        s->gain = 2.0f;
        auto synth = makeSynth();
        synth->addSound (s.get());
        synth->noteOn (1, 60, 1.0f);
        const auto stereo = render (*synth, 1024, 2);
        EXPECT_NEAR (stereo.getSample (0, 1000), c.left, 1e-3);
        EXPECT_NEAR (stereo.getSample (1, 1000), c.right, 1e-3);

        synth->allNotesOff (0, false);
        synth->noteOn (1, 60, 1.0f);
        const auto mono = render (*synth, 1024, 1);
        // A single output channel gets the average of the two pan gains: about 0.707 at centre and
        // 0.5 at either extreme.
        EXPECT_NEAR (mono.getSample (0, 1000), (c.left + c.right) * 0.5, 1e-3);
    }
}

// Every case fits level = 1 − veltrack/100 × (1 − velocity). At 100 %, velocity 0.5 gives 0.5; at
// 0 % velocity is ignored; at 50 %, velocity 0.5 gives 0.75. Pan −100 puts the whole signal on the
// left at gain 1.
TEST (QORVoiceOutput, VelocityResponseFollowsAmpVeltrack)
{
    const struct { float veltrack; float velocity; double level; } cases[] = {
        { 100.0f, 0.5f, 0.5 }, { 0.0f, 0.25f, 1.0 }, { 50.0f, 0.5f, 0.75 },
    };
    for (const auto& c : cases)
    {
        auto s = makeConstantSound (0.5f);
        s->ampVeltrack = c.veltrack;
        s->pan = -100.0f;
        s->gain = 2.0f;
        auto synth = makeSynth();
        synth->addSound (s.get());
        synth->noteOn (1, 60, c.velocity);
        EXPECT_NEAR (render (*synth, 512).getSample (0, 500), c.level, 1e-3) << c.veltrack;
    }
}

// CC 74 values 127 and 126 both leave the filter off. A cutoff opcode engages it on its own. The
// level is divided by the unfiltered RMS of 0.25, so 1 means untouched.
TEST (QORVoiceFilter, BrightnessControllerEngagesTheLowPass)
{
    const struct { int cc74; float cutoff; double toneHz; bool attenuated; } cases[] = {
        { 127, 0.0f, 6000.0, false }, // filter off
        { 126, 0.0f, 6000.0, false },
        { 0, 0.0f, 6000.0, true },    // 150 Hz low-pass
        { 0, 0.0f, 80.0, false },     // passes low tones
        { 127, 500.0f, 6000.0, true }, // cutoff opcode alone
        { 64, 20000.0f, 6000.0, true }, // the lower of the two wins (~1.7 kHz)
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.cc74) + " " + juce::String (c.toneHz));
        auto s = makeSineSound (c.toneHz, 0, 127, 1.0);
        s->cutoff = c.cutoff;
        auto synth = makeSynth();
        synth->addSound (s.get());
        synth->handleController (1, 74, c.cc74);
        synth->noteOn (1, 60, 1.0f);
        const auto out = render (*synth, 24000);
        const double level = rmsOf (out, 0, 4800, 19200) / (0.5 * std::sqrt (0.5) * std::sqrt (0.5));
        if (c.attenuated)
            EXPECT_LT (level, 0.2);
        else
            EXPECT_GT (level, 0.9);
    }
}

// CC 102 moves only the next note: 76 gives an octave up and 52 an octave down. The note after
// each one returns to 440 Hz without a new controller message.
TEST (QORSynthControllers, ControllerOneHundredTwoRaisesOnlyTheNextNote)
{
    auto synth = makeSynth();
    synth->addSound (makeSineSound (440.0).get());
    const struct { int cc102; double hz; } sequence[] = { { 76, 880.0 }, { -1, 440.0 }, { 52, 220.0 }, { -1, 440.0 } };
    for (const auto& step : sequence)
    {
        if (step.cc102 >= 0)
            synth->handleController (1, 102, step.cc102);
        synth->noteOn (1, 60, 1.0f);
        const auto out = render (*synth, 20000);
        synth->allNotesOff (0, false);
        EXPECT_NEAR (pitchOf (out, 2048, 16384), step.hz, step.hz * 0.003) << step.cc102;
    }
}

// CC 7 at 64 scales the 0.25 RMS by 64/127. The full pitch wheel, 16383, is 8191 steps above the
// centre 8192, and the expectation treats that as a two-semitone range: 440 × 2^(2 · 8191/8192/12)
// ≈ 493.9 Hz.
TEST (QORSynthControllers, VolumePitchWheelAndPlaybackRate)
{
    auto s = makeSineSound (440.0);
    auto synth = makeSynth();
    synth->addSound (s.get());
    synth->handleController (1, 7, 64);
    synth->handlePitchWheel (1, 16383);
    synth->noteOn (1, 60, 1.0f);
    auto out = render (*synth, 20000);
    EXPECT_NEAR (pitchOf (out, 2048, 16384), 440.0 * std::pow (2.0, 2.0 * 8191.0 / 8192.0 / 12.0), 2.0);
    EXPECT_NEAR (rmsOf (out, 0, 2048, 16384), 64.0 / 127.0 * 0.25, 0.005);

    synth->allNotesOff (0, false);
    // The pitch wheel returns to centre, then playbackRate 1.5 multiplies pitch, turning 440 Hz
    // into 660 Hz. playbackRate is an atomic member that is set directly.
    synth->handlePitchWheel (1, 8192);
    synth->playbackRate.store (1.5f);
    synth->noteOn (1, 60, 1.0f);
    out = render (*synth, 20000);
    EXPECT_NEAR (pitchOf (out, 2048, 16384), 660.0, 2.0);
}

// After one warm-up block, the counted phase must make no heap allocation. It runs 200 blocks of
// note-ons and note-offs through loops, filtering, an exclusive group, CC 71 and CC 1, stereo and
// mono outputs and tryRenderNextBlock.
TEST (QORVoiceRealTime, RenderingNeverAllocates)
{
    auto looped = makeSineSound (440.0, 0, 127, 0.2);
    looped->loopMode = "loop_continuous";
    looped->cutoff = 2000.0f;
    looped->group = 1;
    looped->offBy = 1;
    auto stereo = makeSineSound (330.0, 0, 127, 1.0);
    auto synth = makeSynth (16);
    synth->addSound (looped.get());
    synth->addSound (stereo.get());
    synth->handleController (1, 71, 100);
    synth->handleController (1, 1, 127);

    juce::AudioBuffer<float> out (2, 512), mono (1, 512);
    juce::MidiBuffer none;
    synth->noteOn (1, 60, 0.8f); // warm up the voices once
    synth->renderNextBlock (out, none, 0, 512);

    testsupport::ScopedAllocationCounter counter;
    for (int block = 0; block < 200; ++block)
    {
        if (block % 10 == 0)
        {
            // Every tenth block starts a note between 48 and 71 and stops the note 12 steps along
            // the same cycle, so voices start and release during the counted blocks.
            synth->noteOn (1, 48 + block % 24, 0.7f);
            synth->noteOff (1, 48 + (block + 12) % 24, 0.0f, true);
        }
        synth->renderNextBlock (out, none, 0, 512);
        synth->renderNextBlock (mono, none, 0, 512);
        synth->tryRenderNextBlock (out, none, 0, 128);
    }
    EXPECT_EQ (counter.stop(), 0u);
}
