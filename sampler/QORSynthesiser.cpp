// Note selection and controller state of the sampler synthesiser.
#include "sampler/QORSynthesiser.h"
#include "sampler/QORSound.h"
#include "sampler/QORVoice.h"
#include <chrono>
#include <cmath>

namespace
{
// Substitutes for drum notes a kit may lack, tried up to three times in a row.
int drumSubstitute (int note) noexcept
{
    // Maps a drum note to the note tried in its place when the kit has no region for it; -1 ends
    // the chain.
    switch (note)
    {
        case 35: return 36; case 39: return 38; case 40: return 38; case 43: return 41;
        case 44: return 42; case 45: return 41; case 46: return 42; case 47: return 45;
        case 48: return 45; case 50: return 48; case 51: return 49; case 52: return 49;
        case 53: return 51; case 54: return 46; case 55: return 49; case 56: return 37;
        case 57: return 49; case 58: return 37; case 59: return 51;
        default: return -1;
    }
}
} // namespace

namespace qorsynth
{
// 8192 is the wheel's centre and gives 1. The top value 16383 gives 2^((8191/8192)·2/12) ≈ 1.1224,
// about two semitones up, and 0 gives 2^(-2/12) ≈ 0.8909.
float pitchBendRatioFor (int wheelValue) noexcept
{
    return std::pow (2.0f, ((float) (wheelValue - 8192) / 8192.0f) * 2.0f / 12.0f);
}
} // namespace qorsynth

namespace
{
// Mixes the clock with a fixed constant. Forcing the low bit to 1 keeps the seed nonzero, so the
// state never reads as "not seeded" again, and the xorshift steps, which map nonzero to nonzero,
// never collapse it to 0.
std::uint64_t clockSeed() noexcept
{
    const auto now = (std::uint64_t) std::chrono::high_resolution_clock::now().time_since_epoch().count();
    return (now ^ 0x9e3779b97f4a7c15ull) | 1u;
}
} // namespace

float QORSynthesiser::nextRandomStrike() noexcept
{
    // xorshift64*: cheap, and the same sequence from the same seed.
    auto next = randomState == 0 ? clockSeed() : randomState;
    next ^= next >> 12;
    next ^= next << 25;
    next ^= next >> 27;
    randomState = next;
    // The multiply scrambles the state, the shift by 40 keeps its top 24 bits, and dividing by
    // 2^24 maps them into [0, 1); a top value of 8388608 gives 0.5. The jmin caps the result at
    // 0.99999988, so a draw always passes a hiRand of 1 in answers.
    const float value = (float) ((next * 0x2545f4914f6cdd1dull) >> 40) / 16777216.0f;
    return juce::jmin (value, 0.99999988f);
}

int QORSynthesiser::getRoundRobinCount (int note) const
{
    const juce::ScopedLock sl (lock);
    // Notes outside 0..127 keep no counter and read 0.
    return note >= 0 && note < 128 ? roundRobinCounts[(size_t) note] : 0;
}

float QORSynthesiser::getCurrentRandomStrike() const
{
    const juce::ScopedLock sl (lock);
    return currentRandomStrike;
}

void QORSynthesiser::restartChoices (std::uint64_t seed)
{
    const juce::ScopedLock sl (lock);
    // Cleared counters make the next note-on of every note count 1 again.
    roundRobinCounts.fill (0);
    // A seed of 0 leaves the generator unseeded, so the next draw takes a fresh clock seed.
    randomState = seed;
    currentRandomStrike = 0.0f;
}

void QORSynthesiser::copyInstrumentFrom (const QORSynthesiser& other)
{
    // Both locks are held for the whole copy, so neither side's state changes partway through.
    const juce::ScopedLock theirs (other.lock);
    const juce::ScopedLock mine (lock);
    // Sharing the sound pointers shares their sample data as well; this synthesiser's previous
    // sounds lose its reference.
    sounds = other.sounds;
    channelState.copyFrom (other.channelState);
    // With the generation copied, adoptInstrumentControls does not apply the initial controller
    // values over the copied channel state at the next event.
    adoptedGeneration = other.adoptedGeneration;
    std::copy (std::begin (other.lastPitchWheelValues), std::end (other.lastPitchWheelValues), std::begin (lastPitchWheelValues));
    ccVolume = other.ccVolume;
    pitchBendRatio = other.pitchBendRatio;
    modWheel = other.modWheel;
    brightness = other.brightness;
    resonance = other.resonance;
    // A std::atomic cannot be copy-assigned, so its current value is loaded.
    playbackRate = other.playbackRate.load();
    nextNotePitch = other.nextNotePitch;
}

// Checks key range and channel only. Velocity, triggers and other conditions are ignored, so a
// drum note counts as present even when the current strike would pick none of its regions.
bool QORSynthesiser::anySoundAnswers (int note, int midiChannel) const
{
    for (auto* sound : sounds)
        if (auto* s = dynamic_cast<QORSound*> (sound); s != nullptr && s->appliesToNote (note) && s->appliesToChannel (midiChannel))
            return true;
    return false;
}

int QORSynthesiser::drumFallbackNote (int midiChannel, int note) const
{
    if (midiChannel != 9 && midiChannel != 10)
        return note;

    // Only channels 9 and 10 fall back. For example, 50 with no regions becomes 48, then 45, then
    // 41, and 41 is returned after the third attempt without being checked. 47 becomes 45, then
    // 41, and stops because 41 has no substitute.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (anySoundAnswers (note, midiChannel))
            break;
        const int substitute = drumSubstitute (note);
        if (substitute < 0)
            break;
        note = substitute;
    }
    return note;
}

// Returns the controls of the first QORSound in the list, since the sounds of one load share a
// single controls object.
const QORInstrumentControls* QORSynthesiser::instrumentControls() const
{
    for (auto* sound : sounds)
        if (auto* s = dynamic_cast<QORSound*> (sound))
            return s->controls.get();
    return nullptr;
}

void QORSynthesiser::adoptInstrumentControls()
{
    // A freshly loaded instrument brings its initial controller values and key switch once; later
    // events on the channel move them as usual.
    const auto* controls = instrumentControls();
    // Each loaded generation is applied once. Later calls with the same generation return at once,
    // so controller moves made since then are kept.
    if (controls == nullptr || controls->generation == adoptedGeneration)
        return;
    adoptedGeneration = controls->generation;
    for (int channel = 1; channel <= 16; ++channel)
    {
        // A negative initial value means "none", which leaves that controller as it was. The
        // values go to all 16 channels.
        for (int cc = 0; cc < 128; ++cc)
            if (const int value = controls->initialControllers[(size_t) cc]; value >= 0)
                channelState.setController (channel, cc, value);
        channelState.setLastSwitch (channel, controls->defaultSwitch);
    }
}

bool QORSynthesiser::isHeld (int midiChannel, int note) const noexcept
{
    // Notes outside 0..127 are never held.
    return note >= 0 && note < 128 && heldKeys[QORChannelState::indexOf (midiChannel)].test ((size_t) note);
}

bool QORSynthesiser::answers (QORSound& s, const Strike& strike) const
{
    if (! s.appliesToNote (strike.note) || ! s.appliesToChannel (strike.midiChannel))
        return false;

    // Release and release_key regions answer only release strikes, and every other trigger answers
    // only note-ons.
    const bool releaseRegion = s.trigger == SFZTrigger::release || s.trigger == SFZTrigger::releaseKey;
    if (releaseRegion != strike.onRelease)
        return false;
    // A first region sounds only when no other key on the channel is down; a legato region sounds
    // only when one is.
    if ((s.trigger == SFZTrigger::first && strike.othersHeld) || (s.trigger == SFZTrigger::legato && ! strike.othersHeld))
        return false;

    if (strike.velocity < s.loVel || strike.velocity > s.hiVel)
        return false;
    // The counter starts at 1. With seqLength 3, counter 1 matches position 2, counter 3 matches
    // position 1, and counter 4 matches position 2 again.
    if (s.seqLength >= 2 && s.seqPosition != (strike.counter % s.seqLength) + 1)
        return false;
    // The random range is tested only when it differs from 0..1 by more than the tolerance. The
    // test is half-open: with lo 0.5 and hi 0.75, a draw of 0.5 answers and a draw of 0.75 does
    // not.
    if ((s.loRand > 0.001f || s.hiRand < 0.999f) && ! (s.loRand <= strike.random && strike.random < s.hiRand))
        return false;

    if (s.swLast >= 0 && channelState.lastSwitch (strike.midiChannel) != s.swLast)
        return false;
    if (s.swDown >= 0 && ! isHeld (strike.midiChannel, s.swDown))
        return false;
    if (s.swUp >= 0 && isHeld (strike.midiChannel, s.swUp))
        return false;

    const int program = channelState.program (strike.midiChannel);
    if (program < s.loProg || program > s.hiProg)
        return false;
    // Every listed controller range must contain the channel's current value; an empty list
    // passes.
    for (const auto& range : s.controllerRanges)
    {
        const int value = channelState.controller (strike.midiChannel, range.controller);
        if (value < range.lo || value > range.hi)
            return false;
    }
    return true;
}

int QORSynthesiser::offsetNote (int note) const
{
    const auto* controls = instrumentControls();
    if (controls == nullptr || (controls->noteOffset == 0 && controls->octaveOffset == 0))
        return note;
    // With noteOffset 2 and octaveOffset -1, note 60 becomes 50, and note 5 becomes -7, which is
    // reported as -1.
    const int shifted = note + controls->noteOffset + 12 * controls->octaveOffset;
    return shifted >= 0 && shifted < 128 ? shifted : -1;
}

void QORSynthesiser::limitPolyphony (const QORSound& sound, int note)
{
    const auto& shape = sound.synthesis;
    const auto sameGroup = [&sound] (const QORSound* other)
    {
        // A sound with group 0 is limited on its own: only voices playing this very sound count
        // against the limit.
        return other != nullptr && (sound.group != 0 ? other->group == sound.group : other == &sound);
    };
    // The first pass enforces the group's polyphony and the second enforces note_polyphony among
    // the voices on this note.
    for (const bool perNote : { false, true })
    {
        const int limit = perNote ? shape.notePolyphony : shape.polyphony;
        if (limit <= 0)
            continue;
        // A cut voice stops counting even when its off_mode lets it ring (a one-shot's release).
        std::bitset<256> cut;
        // Cuts the oldest counted voice until fewer than the limit remain, which leaves room for
        // the new note. With a limit of 2 and three counted voices, two are cut: 3 reaches the
        // limit, then 2 still does, then 1 stops the loop.
        for (;;)
        {
            int count = 0;
            int oldest = -1;
            // Only the first 256 voices are examined, the width of the cut set.
            for (int i = 0; i < juce::jmin (voices.size(), 256); ++i)
            {
                auto* voice = dynamic_cast<QORVoice*> (voices.getUnchecked (i));
                // Voices already releasing do not count towards the limit.
                if (voice == nullptr || cut.test ((size_t) i) || ! sameGroup (voice->currentSound())
                    || voice->getEnvelopeState() == QORVoice::release || (perNote && voice->getCurrentlyPlayingNote() != note))
                    continue;
                ++count;
                if (oldest < 0 || voice->wasStartedBefore (*voices.getUnchecked (oldest)))
                    oldest = i;
            }
            if (count < limit || oldest < 0)
                break;
            cut.set ((size_t) oldest);
            static_cast<QORVoice*> (voices.getUnchecked (oldest))->cutOff (SFZOffMode::fast);
        }
    }
}

void QORSynthesiser::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    const juce::ScopedLock sl (lock);
    // Adopting first lets a freshly loaded instrument's initial controllers and default key switch
    // condition this very note.
    adoptInstrumentControls();
    if (const int shifted = offsetNote (midiNoteNumber); shifted != midiNoteNumber)
    {
        if (shifted < 0)
            return;
        midiNoteNumber = shifted;
    }

    Strike strike;
    strike.midiChannel = midiChannel;
    strike.note = drumFallbackNote (midiChannel, midiNoteNumber);
    // A draw is taken at every note-on, even when no region uses random ranges; this note's
    // release regions later reuse it.
    strike.random = nextRandomStrike();
    currentRandomStrike = strike.random;

    const bool noteInRange = strike.note >= 0 && strike.note < 128;
    // Pre-increment: the first note-on of a note gets counter 1.
    strike.counter = noteInRange ? ++roundRobinCounts[(size_t) strike.note] : 0;
    // Velocity 1.0 gives 127, and 0.5 gives 63 because the fraction is truncated.
    strike.velocity = (int) (velocity * 127.0f);

    if (noteInRange)
    {
        const auto ch = QORChannelState::indexOf (midiChannel);
        // This note is left out of othersHeld, so re-striking the same key alone still counts as a
        // first note.
        auto others = heldKeys[ch];
        others.reset ((size_t) strike.note);
        strike.othersHeld = others.any();
        heldKeys[ch].set ((size_t) strike.note);
        // A key pressed again while the pedal is down drops its pending release, so lifting the
        // pedal does not fire a release region for a key that is sounding again.
        pendingReleases[ch].reset ((size_t) strike.note);
        noteOnVelocity[ch][(size_t) strike.note] = velocity;
        // This frame is read back by startReleaseRegions to work out how long the key was held.
        noteOnFrame[ch][(size_t) strike.note] = renderedFrames;

        // The switch key records itself before the regions are asked, so its own note already sees
        // it as the last switch.
        if (const auto* controls = instrumentControls(); controls != nullptr && controls->switchKeys.test ((size_t) strike.note))
            channelState.setLastSwitch (midiChannel, strike.note);
    }

    for (auto* sound : sounds)
    {
        auto* s = dynamic_cast<QORSound*> (sound);
        if (s == nullptr || ! answers (*s, strike))
            continue;
        // Room is made before a free voice is looked for, so the cut voices are the oldest ones
        // and not the newly started one.
        if (s->synthesis.polyphony > 0 || s->synthesis.notePolyphony > 0)
            limitPolyphony (*s, strike.note);
        if (auto* voice = findFreeVoice (sound, midiChannel, strike.note, true))
            startVoice (voice, sound, midiChannel, strike.note, velocity);
    }

    // The controller 102 pitch applies to one note-on only and is reset once all its voices have
    // started.
    nextNotePitch = 1.0f;
}

void QORSynthesiser::startReleaseRegions (int midiChannel, int note, bool pedalWaiters, bool keyOnly)
{
    const auto ch = QORChannelState::indexOf (midiChannel);
    Strike strike;
    strike.midiChannel = midiChannel;
    strike.note = note;
    strike.onRelease = true;
    // The release strike reuses the note-on's velocity, round-robin count and random draw. The
    // counter is not advanced, so release regions alternate in step with their note-on.
    strike.velocity = (int) (noteOnVelocity[ch][(size_t) note] * 127.0f);
    strike.counter = roundRobinCounts[(size_t) note];
    strike.random = currentRandomStrike;
    // The caller has already removed this note, so othersHeld reflects only the keys still down.
    strike.othersHeld = heldKeys[ch].any();

    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    // With rtDecay 6 dB per second and a key held 0.5 s, the gain is -3 dB, about 0.708.
    const double heldSeconds = (double) (renderedFrames - noteOnFrame[ch][(size_t) note]) / rate;

    for (auto* sound : sounds)
    {
        auto* s = dynamic_cast<QORSound*> (sound);
        if (s == nullptr)
            continue;
        // From a note-off with the pedal up, both kinds sound; with the pedal down, only
        // release_key. At pedal-up (keyOnly false), only release regions sound.
        const bool wanted = s->trigger == SFZTrigger::releaseKey ? keyOnly || ! pedalWaiters : pedalWaiters;
        if (! wanted || ! answers (*s, strike))
            continue;
        if (auto* voice = findFreeVoice (sound, midiChannel, note, true))
        {
            startVoice (voice, sound, midiChannel, note, noteOnVelocity[ch][(size_t) note]);
            // playAsReleaseTrigger scales the new voice by the decayed gain and keeps it from
            // waiting for a key-up.
            if (auto* qv = dynamic_cast<QORVoice*> (voice))
                qv->playAsReleaseTrigger (juce::Decibels::decibelsToGain ((float) (-s->rtDecay * heldSeconds)));
        }
    }
}

void QORSynthesiser::noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);
    const int shifted = offsetNote (midiNoteNumber);
    // Drops note-offs whose offset leaves 0..127, just as noteOn drops their note-ons.
    if (shifted < 0 && shifted != midiNoteNumber)
        return;
    const int note = drumFallbackNote (midiChannel, shifted);
    // The base class is given the same shifted and substituted note that the note-on played, so it
    // finds those voices.
    juce::Synthesiser::noteOff (midiChannel, note, velocity, allowTailOff);

    // A duplicate note-off, or one without a note-on, fires no release regions.
    if (note < 0 || note >= 128 || ! isHeld (midiChannel, note))
        return;
    const auto ch = QORChannelState::indexOf (midiChannel);
    heldKeys[ch].reset ((size_t) note);

    const auto* controls = instrumentControls();
    // Release regions sound only on tail-off note-offs, and only when the instrument has release
    // triggers.
    if (! allowTailOff || controls == nullptr || ! controls->hasReleaseTriggers)
        return;

    // Release regions wait for the sustain pedal to come up; release_key ones sound at once.
    const bool pedal = sustainDown.test (ch);
    if (pedal)
        pendingReleases[ch].set ((size_t) note);
    startReleaseRegions (midiChannel, note, ! pedal, true);
}

void QORSynthesiser::allNotesOff (int midiChannel, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);
    juce::Synthesiser::allNotesOff (midiChannel, allowTailOff);
    for (size_t ch = 0; ch < 16; ++ch)
    {
        // A midiChannel of 0 or less clears every channel's held and pending keys; otherwise only
        // that channel's are cleared.
        if (midiChannel > 0 && ch != QORChannelState::indexOf (midiChannel))
            continue;
        heldKeys[ch].reset();
        pendingReleases[ch].reset();
    }
    sustainDown.reset(); // the base class forgets every pedal too
}

void QORSynthesiser::handleSustainPedal (int midiChannel, bool isDown)
{
    const juce::ScopedLock sl (lock);
    juce::Synthesiser::handleSustainPedal (midiChannel, isDown);
    const auto ch = QORChannelState::indexOf (midiChannel);
    const bool wasDown = sustainDown.test (ch);
    sustainDown.set (ch, isDown);
    // Only a down-to-up change of the pedal releases anything.
    if (isDown || ! wasDown)
        return;

    // Keys pressed again and still held are skipped; their own note-off fires their release
    // regions later.
    for (int note = 0; note < 128; ++note)
        if (pendingReleases[ch].test ((size_t) note) && ! heldKeys[ch].test ((size_t) note))
            startReleaseRegions (midiChannel, note, true, false);
    pendingReleases[ch].reset();
}

void QORSynthesiser::handleProgramChange (int midiChannel, int programNumber)
{
    const juce::ScopedLock sl (lock);
    adoptInstrumentControls();
    channelState.setProgram (midiChannel, programNumber);
}

void QORSynthesiser::handleController (int midiChannel, int controllerNumber, int controllerValue)
{
    const juce::ScopedLock sl (lock);
    adoptInstrumentControls();
    channelState.setController (midiChannel, controllerNumber, controllerValue);

    // Controller 102 is stored in the channel state but never reaches the base class, so playing
    // voices do not see it. The value 76 gives 2^(12/12) = 2, and 52 gives 0.5, for the next note.
    if (controllerNumber == 102)
    {
        nextNotePitch = std::pow (2.0f, (float) (controllerValue - 64) / 12.0f);
        return;
    }

    juce::Synthesiser::handleController (midiChannel, controllerNumber, controllerValue);

    switch (controllerNumber)
    {
        // New voices copy these members when they start. Playing voices get the same mapping
        // through controllerMoved when the base class forwards the controller.
        case 1:  modWheel = (float) controllerValue / 127.0f; break;
        case 7:  ccVolume = (float) controllerValue / 127.0f; break;
        case 71: resonance = (float) controllerValue; break;
        case 74: brightness = (float) controllerValue; break;
        default: break;
    }
}

void QORSynthesiser::handlePitchWheel (int midiChannel, int wheelValue)
{
    const juce::ScopedLock sl (lock);
    juce::Synthesiser::handlePitchWheel (midiChannel, wheelValue);
    // This ratio uses the fixed ±2 semitone range; voices with a custom bend range compute their
    // own.
    pitchBendRatio = qorsynth::pitchBendRatioFor (wheelValue);
}

void QORSynthesiser::renderVoices (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    juce::Synthesiser::renderVoices (output, startSample, numSamples);
    // Held-note time for release triggers is counted in rendered frames.
    renderedFrames += numSamples;
}

bool QORSynthesiser::tryRenderNextBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi,
                                         int startSample, int numSamples)
{
    // On failure the buffer is left untouched and the MIDI in it is not played.
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked())
        return false;
    renderNextBlock (output, midi, startSample, numSamples);
    return true;
}

void QORSynthesiser::handleMessageNow (const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (lock);
    // The lock is a reentrant CriticalSection, so noteOn and the other handlers can take it again
    // inside this call.
    handleMidiEvent (message);
}

void QORSynthesiser::retireSounds (juce::ReferenceCountedArray<juce::SynthesiserSound>& retired)
{
    const juce::ScopedLock sl (lock);
    // A voice holds its sound alive: ending the voices first leaves the array with the last
    // reference of every sound, which then goes to the caller.
    for (auto* voice : voices)
        if (voice->isVoiceActive())
            voice->stopNote (0.0f, false);
    // The caller's array now holds the only references left, so the sounds are freed when the
    // caller releases them.
    retired.addArray (sounds);
    sounds.clear();
}
