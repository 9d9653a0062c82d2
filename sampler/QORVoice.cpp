// Starting, stopping and controller handling of a sampler voice.
#include "sampler/QORVoice.h"
#include "sampler/QORSound.h"
#include "sampler/QORSynthesiser.h"
#include <cmath>

// The flag and all five coefficients change together under the spin lock, so code taking the same
// lock never sees a mix of old and new values.
void QORVoice::LowPass::setCoefficients (bool isActive, float nb0, float nb1, float nb2, float na1, float na2) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    active = isActive;
    b0 = nb0; b1 = nb1; b2 = nb2; a1 = na1; a2 = na2;
}

void QORVoice::LowPass::clearState() noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // Zeroes the two delay elements so the next note does not start from the previous note's
    // filter memory.
    z1 = z2 = 0.0f;
}

bool QORVoice::canPlaySound (juce::SynthesiserSound* s)
{
    return dynamic_cast<QORSound*> (s) != nullptr;
}

double QORVoice::currentRate() noexcept
{
    // A synthesiser that was never given a rate hands its voices 0; keep the last real one.
    if (getSampleRate() > 0.0)
        sampleRate = getSampleRate();
    return sampleRate;
}

void QORVoice::stopExclusiveGroup (int group)
{
    // A group of 0 or less is not exclusive.
    if (owner == nullptr || group <= 0)
        return;

    // startNote runs under noteOn's hold on this same reentrant lock, so taking it here does not
    // block.
    const juce::ScopedLock sl (owner->getSynthLock());
    for (int i = 0; i < owner->getNumVoices(); ++i)
    {
        auto* other = dynamic_cast<QORVoice*> (owner->getVoice (i));
        if (other == nullptr || other == this || other->sound == nullptr)
            continue;
        // This also cuts earlier notes of the same sound when its off_by equals its own group.
        if (other->sound->offBy == group)
            other->cutOff (SFZOffMode::release);
    }
}

namespace
{
bool loops (const QORSound& s)
{
    return s.loopMode.containsIgnoreCase ("loop_continuous") || s.loopMode.containsIgnoreCase ("loop_sustain");
}
} // namespace

QORVoice::EnvelopeTimes QORVoice::envelopeTimes() const
{
    EnvelopeTimes t { sound->attack, sound->hold, sound->decay, sound->sustain, sound->release };
    const auto& shape = sound->synthesis;
    // noteVelocity lies in 0..1. For example, ampVel2attack 0.5 s at velocity 0.8 adds 0.4 s.
    t.attack += shape.ampVel2attack * noteVelocity;
    t.hold += shape.ampVel2hold * noteVelocity;
    t.decay += shape.ampVel2decay * noteVelocity;
    t.sustain += shape.ampVel2sustain * noteVelocity;
    t.release += shape.ampVel2release * noteVelocity;
    if (owner == nullptr || sound->envelopeModulations.empty())
        return t;

    for (const auto& m : sound->envelopeModulations)
    {
        // A controller at 64 with amount 2 adds 64/127·2 ≈ 1.008 s to its stage.
        const double pull = owner->getChannelState().controller (midiChannel, m.controller) / 127.0 * m.amount;
        switch (m.target)
        {
            case ControllerTarget::attack:  t.attack += pull; break;
            case ControllerTarget::hold:    t.hold += pull; break;
            case ControllerTarget::decay:   t.decay += pull; break;
            case ControllerTarget::sustain: t.sustain += pull; break;
            case ControllerTarget::release: t.release += pull; break;
            default: break;
        }
    }
    // These clamps apply only on the modulated path; decay is clamped later, in startEnvelope.
    t.attack = juce::jmax (t.attack, 0.0);
    t.hold = juce::jmax (t.hold, 0.0);
    t.release = juce::jmax (t.release, 0.0);
    t.sustain = juce::jlimit (0.0, 100.0, t.sustain);
    return t;
}

float QORVoice::currentControllerGain() const noexcept
{
    if (owner == nullptr || (sound->gainModulations.empty() && sound->synthesis.controllerCrossfades.empty()))
        return 1.0f;

    // Amplitude pulls multiply the factor, so controller 127 with amount 50 gives 0.5. Other pulls
    // add decibels, so value 1 with amount -6 gives about 0.501.
    float factor = controllerCrossfadeGain(), decibels = 0.0f;
    for (const auto& m : sound->gainModulations)
    {
        const float value = m.curve != 0 ? controllerValue ({ m.controller, 1.0f, m.curve })
                                         : (float) owner->getChannelState().controller (midiChannel, m.controller) / 127.0f;
        if (m.target == ControllerTarget::amplitude)
            factor *= juce::jmax (0.0f, value * m.amount / 100.0f);
        else
            decibels += value * m.amount;
    }
    return factor * juce::Decibels::decibelsToGain (decibels);
}

void QORVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* s, int currentPitchWheelPosition)
{
    sound = dynamic_cast<QORSound*> (s);
    if (sound == nullptr)
        return;

    midiChannel = 1;
    // The voice takes the highest channel isPlayingChannel reports, or 1 when none does.
    for (int channel = 1; channel <= 16; ++channel)
        if (isPlayingChannel (channel))
            midiChannel = channel;

    if (owner != nullptr)
    {
        // These are the controller values as the note starts; controllerMoved updates them
        // afterwards.
        ccVolume = owner->ccVolume;
        pitchBendRatio = owner->pitchBendRatio;
        modWheel = owner->modWheel;
        brightness = owner->brightness;
        resonance = owner->resonance;
        notePitchFactor = owner->nextNotePitch;
    }
    else
    {
        notePitchFactor = 1.0f;
    }

    noteNumber = midiNoteNumber;
    noteVelocity = velocity;
    pitchWheel = currentPitchWheelPosition;
    const auto& shape = sound->synthesis;
    // A custom bend applies when the bend range differs from ±200 cents or when the bend is
    // stepped.
    customBend = shape.bendUp != 200.0f || shape.bendDown != -200.0f || shape.bendStep > 1.0f;
    if (customBend)
        pitchBendRatio = bendRatioFor (pitchWheel);

    stopExclusiveGroup (sound->group);
    soundLoops = loops (*sound);

    const float d = sound->ampVeltrack / 100.0f;
    const float response = sound->hasVelocityCurve ? sound->velocityCurve[(size_t) juce::jlimit (0, 127, (int) (velocity * 127.0f))]
                                                   : velocity;
    // ampVeltrack 100 uses the velocity response as is, and 0 ignores it. With a tracking of 50
    // and a response of 0.5, the factor is 0.75.
    level = sound->gain * (response * d + 1.0f - d) * (sound->amplitude / 100.0f) * startGain (midiNoteNumber, velocity);
    controllerGain = currentControllerGain();

    // Constant-power pan: -100 sends everything left, 0 gives each side about 0.707, and 100 sends
    // everything right.
    const float angle = (sound->pan + 100.0f) / 200.0f * 1.5707964f;
    leftGain = std::cos (angle) * level;
    rightGain = std::sin (angle) * level;

    cutoff = sound->cutoff;
    filters[0].clearState();
    filters[1].clearState();

    startEnvelope (envelopeTimes());

    startPosition = sound->offset;
    // A count of 0 still plays the sample once.
    playsLeft = juce::jmax (1, sound->count);
    playsOut = false;
    startShaping (velocity);
    position = startPosition;
    // A 48000 Hz sample, a 44100 Hz device and note 72 on root 60 give 48000/44100·2 ≈ 2.177.
    pitchRatio = (sound->sourceSampleRate / currentRate()) * std::pow (2.0, (midiNoteNumber - sound->rootNote) / 12.0);
    if (const float cents = startCents (velocity); cents != 0.0f)
        pitchRatio *= std::pow (2.0, cents / 1200.0);
    if (sound->modulated)
        startModulation (midiNoteNumber, velocity);
}

void QORVoice::startEnvelope (const EnvelopeTimes& times)
{
    const double sr = currentRate();
    // The attack stage runs for the hold time when one is set, and for the attack time otherwise.
    attackTime = (float) (times.hold > 0.0 ? times.hold : times.attack);
    decayTime = (float) juce::jmax (times.decay, 0.0);
    sustainLevel = (float) (times.sustain / 100.0);
    releaseTime = (float) times.release;

    // Rates are per-sample steps, and -1 marks a skipped stage. A 0.01 s attack at 48000 Hz steps
    // by 1/480, or by 0.8/480 when the start level is 20%.
    attackRate = attackTime > 0.0f ? (float) (1.0 / (sr * attackTime)) : -1.0f;
    const float startLevel = sound->synthesis.ampStart / 100.0f;
    if (startLevel > 0.0f && attackRate > 0.0f)
        attackRate = juce::jmax (0.0f, 1.0f - startLevel) / (float) (sr * attackTime); // from the start level to full
    decayRate = decayTime > 0.0f ? (float) ((1.0f - sustainLevel) / (sr * decayTime)) : -1.0f;
    // A sustain of 0.5 with a 1 s release at 48000 Hz falls by 0.5/48000 per sample; stopNote
    // recomputes this from the level the note has reached.
    releaseRate = releaseTime > 0.0f ? (float) (sustainLevel / (sr * releaseTime)) : -1.0f;

    // A voice restarted while releasing, with no release time, starts from silence and not from
    // its old level.
    if (envState == release && releaseRate <= 0.0f)
        envLevel = 0.0f;
    if (startLevel > 0.0f)
        envLevel = juce::jmin (1.0f, startLevel);

    if (attackRate > 0.0f)
    {
        envState = attack;
    }
    else if (decayRate > 0.0f)
    {
        envLevel = 1.0f;
        envState = decay;
    }
    else
    {
        envLevel = sustainLevel;
        envState = sustain;
    }
}

void QORVoice::stopNote (float, bool allowTailOff)
{
    if (! allowTailOff)
    {
        freeVoice();
        return;
    }

    // One-shots and voices that play out ignore the note-off and end with their sample.
    if (sound == nullptr || envState == idle || playsOut || sound->oneShot || sound->loopMode.containsIgnoreCase ("one_shot"))
        return;

    if (sound->modulated)
    {
        filterEnvelope.release();
        pitchEnvelope.release();
    }

    if (releaseTime > 0.0f)
    {
        // The release takes releaseTime from wherever the envelope stands: a level of 0.6 with a
        // 0.5 s release at 48000 Hz falls 0.6/24000 per sample.
        releaseRate = (float) (envLevel / (currentRate() * releaseTime));
        envState = release;
    }
    else
    {
        envLevel = 0.0f;
        envState = idle;
    }
}

void QORVoice::playAsReleaseTrigger (float gainFactor)
{
    if (sound == nullptr)
        return;
    level *= gainFactor;
    leftGain *= gainFactor;
    rightGain *= gainFactor;
    // The note that started this voice has already ended, so the key is marked as up.
    setKeyDown (false);
    // A looping release sample would never end: it fades out from full level over its release
    // time instead.
    if (loops (*sound))
    {
        envLevel = 1.0f;
        stopNote (0.0f, true);
    }
    else
        playsOut = true;
}

void QORVoice::freeVoice() noexcept
{
    // clearCurrentNote drops the base class's reference to the sound, which retireSounds relies
    // on.
    clearCurrentNote();
    sound = nullptr;
    playsOut = false;
    // A voice cut mid-note would otherwise start its next note's attack from the old level.
    envLevel = 0.0f;
    envState = idle;
    startDelayFrames = ampDelayFrames = 0;
    vibratoPhase = 0.0;
    filters[0].clearState();
    filters[1].clearState();
}

void QORVoice::pitchWheelMoved (int newPitchWheelValue)
{
    pitchWheel = newPitchWheelValue;
    // Voices with a custom bend use their own range; all others use the fixed ±2 semitones.
    pitchBendRatio = customBend ? bendRatioFor (newPitchWheelValue) : qorsynth::pitchBendRatioFor (newPitchWheelValue);
}

void QORVoice::controllerMoved (int controllerNumber, int newControllerValue)
{
    // This mirrors the synthesiser's own mapping. Controller 102 never arrives here.
    switch (controllerNumber)
    {
        case 1:  modWheel = (float) newControllerValue / 127.0f; break;
        case 7:  ccVolume = (float) newControllerValue / 127.0f; break;
        case 71: resonance = (float) newControllerValue; break;
        case 74: brightness = (float) newControllerValue; break;
        default: break;
    }
}
