// One sampler voice: interpolated 16-bit playback with loops, ADSR envelope, constant-power pan,
// mod-wheel vibrato and an optional resonant low-pass; for sounds that ask for it, SFZ filters,
// filter and pitch envelopes and LFOs at control rate.
#pragma once
#include "sampler/SFZModulators.h"
#include "sampler/SFZVoiceFilter.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>

class QORSynthesiser;
class QORSound;

class QORVoice : public juce::SynthesiserVoice
{
public:
    explicit QORVoice (QORSynthesiser* ownerSynth = nullptr) : owner (ownerSynth) {}

    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound,
                    int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;

    /** Turns a just-started voice into a release trigger: scaled by gainFactor (the rt_decay
        loss), already past its note-off, and playing its sample out unless it loops. */
    void playAsReleaseTrigger (float gainFactor);

    /** Ends the note the way its sound's off_mode says (or `unsetMode` when it says nothing): its
        own release, or a fade of a few milliseconds (fast) or of off_time. Used by exclusive
        groups and polyphony limits. */
    void cutOff (SFZOffMode unsetMode);

    /** The sound playing, or null. */
    const QORSound* currentSound() const noexcept { return sound; }

    /** Envelope states. */
    enum EnvelopeState { idle = 0, attack = 1, decay = 2, sustain = 3, release = 4 };
    int getEnvelopeState() const noexcept { return envState; }
    float getEnvelopeLevel() const noexcept { return envLevel; }

private:
    struct LowPass
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float z1 = 0.0f, z2 = 0.0f;
        bool active = false;
        juce::SpinLock lock;

        void setCoefficients (bool isActive, float nb0, float nb1, float nb2, float na1, float na2) noexcept;
        void clearState() noexcept;
    };

    /** What one block reads from the sample: its data, where it stops or loops, and the step per
        frame without vibrato. */
    struct Playback
    {
        const std::int16_t* left;
        const std::int16_t* right; // null for mono data
        double stopPoint, loopStart, loopEnd, loopLength;
        bool looping;
        double step, vibratoStep;
    };

    /** Envelope times in seconds and sustain in percent, after controller pulls. */
    struct EnvelopeTimes
    {
        double attack, hold, decay, sustain, release;
    };

    QORSynthesiser* const owner;
    QORSound* sound = nullptr;
    double position = 0.0;
    double pitchRatio = 1.0;
    double sampleRate = 44100.0;
    float level = 0.0f;
    float leftGain = 0.0f, rightGain = 0.0f;
    int envState = idle;
    float envLevel = 0.0f;
    float attackTime = 0.0f, decayTime = 0.0f, sustainLevel = 1.0f, releaseTime = 0.0f;
    float attackRate = -1.0f, decayRate = -1.0f, releaseRate = -1.0f;
    float ccVolume = 1.0f, pitchBendRatio = 1.0f, modWheel = 0.0f, brightness = 127.0f, resonance = 0.0f;
    float notePitchFactor = 1.0f;
    float cutoff = 0.0f;
    double vibratoPhase = 0.0;
    LowPass filters[2];
    int midiChannel = 1;
    int startPosition = 0;  // offset
    int playsLeft = 1;      // count
    bool playsOut = false;  // a release trigger ignores note-offs
    float controllerGain = 1.0f; // amplitude_onccN and volume_onccN, as of the last block
    bool soundLoops = false;     // loop_continuous or loop_sustain, read once per note

    // Start-time shaping and the state of the modulated render.
    int startDelayFrames = 0;  // delay=: frames of silence before the note starts
    int ampDelayFrames = 0;    // ampeg_delay: frames the amplitude envelope waits at 0
    int pitchWheel = 8192;
    bool customBend = false;
    int noteNumber = 60;
    float noteVelocity = 0.0f;
    bool filterOn[2] = { false, false };
    float filterBaseHz[2] = { 0.0f, 0.0f }; // cutoff with key and velocity tracking
    float appliedCutoff[2] = { -1.0f, -1.0f }; // the filters' coefficients are for these
    float filterEnvelopeDepth = 0.0f, pitchEnvelopeDepth = 0.0f; // cents, with vel2depth
    float pitchModulation = 1.0f, volumeModulation = 1.0f;      // last control values, ramped from
    bool modulationStarted = false; // the first control values are taken as they are, not ramped to
    int lfoCount = 0;
    SFZVoiceFilter sfzFilters[2];
    SFZEnvelope filterEnvelope, pitchEnvelope;
    SFZLfo lfos[SFZSynthesis::maxLfos];

    double currentRate() noexcept;
    float bendRatioFor (int wheel) const noexcept;
    float controllerValue (const SFZControllerAmount& a) const noexcept;
    float controllerSum (const std::vector<SFZControllerAmount>& list) const noexcept;
    /** Gain of the controller crossfades (xfin_loccN ...) at the controllers' current values. */
    float controllerCrossfadeGain() const noexcept;
    /** Start-time gain from the velocity curve, crossfades and amp_random. */
    float startGain (int note, float velocity) const;
    /** Start-time pitch in cents from pitch_random and pitch_veltrack. */
    float startCents (float velocity) const;
    void startShaping (float velocity);
    void startModulation (int note, float velocity);
    void fadeOut (double seconds) noexcept;
    void renderModulated (juce::AudioBuffer<float>& output, int startSample, int numSamples, const Playback& p);
    /** readSample with a step that ramps within each control period: frame k of period c moves on
        by stepStart[c] + k x stepDelta[c]. */
    int readModulated (const Playback& p, const double* stepStart, const double* stepDelta, float* left, float* right,
                       int frames, bool& ended) noexcept;
    void stopExclusiveGroup (int group);
    EnvelopeTimes envelopeTimes() const;
    void startEnvelope (const EnvelopeTimes& times);
    float currentControllerGain() const noexcept;
    void updateFilter();
    /** Advances the envelope by one frame; false when the note ends after this frame. */
    bool stepEnvelope() noexcept;
    /** Envelope levels for up to `frames` frames, a whole segment at a time; returns how many
        frames sound and sets `ended` when the note ends after the last of them. */
    int renderEnvelope (float* levels, int frames, bool& ended) noexcept;
    /** Interpolated 16-bit values (not yet scaled) for up to `frames` frames, wrapping loops and
        repeats; returns how many frames the sample gave and sets `ended` when it ran out. */
    int readSample (const Playback& p, float* left, float* right, int frames, bool& ended) noexcept;
    void freeVoice() noexcept;
};
