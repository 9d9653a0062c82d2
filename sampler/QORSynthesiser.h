// The sampler synthesiser: chooses which sounds answer a note (velocity layers, round robin,
// drum-note fallback, triggers, key switches, controller and program conditions) and keeps the
// controller state voices start with and read while they play.
#pragma once
#include "sampler/QORChannelState.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>

class QORSound;
struct QORInstrumentControls;

class QORSynthesiser : public juce::Synthesiser
{
public:
    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;
    void noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff) override;
    void allNotesOff (int midiChannel, bool allowTailOff) override;
    void handleController (int midiChannel, int controllerNumber, int controllerValue) override;
    void handlePitchWheel (int midiChannel, int wheelValue) override;
    void handleSustainPedal (int midiChannel, bool isDown) override;
    void handleProgramChange (int midiChannel, int programNumber) override;

    /** Renders only when the synthesiser's lock is free at once; false (nothing rendered) when a
        loader or MIDI thread holds it. For audio callbacks, which must never wait. */
    bool tryRenderNextBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi,
                             int startSample, int numSamples);

    /** Plays one channel message at once (note, controller, pitch bend), as a block's MIDI
        buffer would at its position. */
    void handleMessageNow (const juce::MidiMessage& message);

    /** Ends every voice at once and hands the sounds over to `retired`, so that the caller frees
        them (and their samples) outside any lock the audio thread shares. The caller keeps the
        audio thread from rendering this synthesiser meanwhile. */
    void retireSounds (juce::ReferenceCountedArray<juce::SynthesiserSound>& retired);

    /** The lock that guards the voice list; voices take it to visit their siblings. */
    const juce::CriticalSection& getSynthLock() const noexcept { return lock; }

    /** Controller values, programs and key switches per MIDI channel. */
    const QORChannelState& getChannelState() const noexcept { return channelState; }

    float ccVolume = 1.0f;
    float pitchBendRatio = 1.0f;
    float modWheel = 0.0f;
    float brightness = 127.0f;
    float resonance = 0.0f;
    std::atomic<float> playbackRate { 1.0f };
    float nextNotePitch = 1.0f;

    /** Note-ons of a MIDI note so far on this synthesiser (sequential round robin). */
    int getRoundRobinCount (int note) const;
    /** The random number drawn at this synthesiser's latest note-on (random round robin). */
    float getCurrentRandomStrike() const;
    /** Next number in [0, 0.99999988] of this synthesiser's generator; caller holds the lock
        (a voice starting its note does: note-ons run under it). Voices draw their random
        variations here too, so a render seeded the same way varies them the same way. */
    float nextRandomStrike() noexcept;
    /** Starts the round robin from the first position again and the random draws from seed (0
        picks a time-based seed again), so that an offline render chooses the same regions
        every time. Either engine's render resets only the synthesisers it plays. */
    void restartChoices (std::uint64_t seed);

    /** Plays what other plays, as a copy for an offline render: other's sounds (shared with it,
        samples included, in place of this one's) and what its note choice and voices read
        besides the notes themselves: controller, program and key-switch state, pitch wheel,
        the controller members and the playback rate. No voice, held key or pedal comes along.
        Takes both locks, other's first. */
    void copyInstrumentFrom (const QORSynthesiser& other);

protected:
    void renderVoices (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;

private:
    /** What a region is asked when a note starts or ends. */
    struct Strike
    {
        int midiChannel = 1;
        int note = 0;
        int velocity = 0; // 0..127
        int counter = 0;  // round-robin count of the note
        float random = 0.0f;
        bool othersHeld = false;
        bool onRelease = false;
    };

    int drumFallbackNote (int midiChannel, int note) const;
    bool anySoundAnswers (int note, int midiChannel) const;
    const QORInstrumentControls* instrumentControls() const;
    void adoptInstrumentControls();
    bool answers (QORSound& sound, const Strike& strike) const;
    bool isHeld (int midiChannel, int note) const noexcept;
    void startReleaseRegions (int midiChannel, int note, bool pedalWaiters, bool keyOnly);
    /** The note after the instrument's note_offset and octave_offset; -1 when it leaves 0..127. */
    int offsetNote (int note) const;
    /** Cuts the oldest voices of the sound's polyphony group (and of the note) over its limits,
        making room for one more. */
    void limitPolyphony (const QORSound& sound, int note);

    QORChannelState channelState;
    std::uint64_t adoptedGeneration = 0;
    // Round robin and random choice, per synthesiser so that neither engine's render disturbs
    // the other's; touched only under the synthesiser's lock. A random state of 0 means "not
    // seeded yet": the first draw seeds it from the clock.
    std::array<int, 128> roundRobinCounts {};
    std::uint64_t randomState = 0;
    float currentRandomStrike = 0.0f;
    // Note memory for triggers and key switches; touched only under the synthesiser's lock.
    std::array<std::bitset<128>, 16> heldKeys {}, pendingReleases {};
    std::bitset<16> sustainDown;
    std::array<std::array<float, 128>, 16> noteOnVelocity {};
    std::array<std::array<std::int64_t, 128>, 16> noteOnFrame {};
    std::int64_t renderedFrames = 0;
};

namespace qorsynth
{
/** Bend ratio of a 14-bit pitch-wheel value over a range of ±2 semitones. */
float pitchBendRatioFor (int wheelValue) noexcept;
} // namespace qorsynth
