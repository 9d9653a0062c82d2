// Note selection and controller state of the sampler synthesiser.
#include "sampler/QORSynthesiser.h"
#include "sampler/QORSound.h"
#include <chrono>
#include <cmath>

std::array<std::atomic<int>, 128> QORSynthesiser::globalRRCounter {};
std::atomic<float> QORSynthesiser::currentRandomStrike { 0.0f };

namespace
{
// Substitutes for drum notes a kit may lack, tried up to three times in a row.
int drumSubstitute (int note) noexcept
{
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
namespace
{
std::uint64_t initialSeed() noexcept
{
    const auto now = (std::uint64_t) std::chrono::high_resolution_clock::now().time_since_epoch().count();
    return (now ^ 0x9e3779b97f4a7c15ull) | 1u;
}

// Both engines draw from one generator on different threads; an atomic xorshift keeps that
// race-free without a lock.
std::atomic<std::uint64_t> randomState { 0 };
} // namespace

float pitchBendRatioFor (int wheelValue) noexcept
{
    return std::pow (2.0f, ((float) (wheelValue - 8192) / 8192.0f) * 2.0f / 12.0f);
}

float nextRandomStrike() noexcept
{
    auto state = randomState.load (std::memory_order_relaxed);
    std::uint64_t next;
    do
    {
        next = state == 0 ? initialSeed() : state;
        next ^= next >> 12;
        next ^= next << 25;
        next ^= next >> 27;
    } while (! randomState.compare_exchange_weak (state, next, std::memory_order_relaxed));

    const float value = (float) ((next * 0x2545f4914f6cdd1dull) >> 40) / 16777216.0f;
    return juce::jmin (value, 0.99999988f);
}
} // namespace qorsynth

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

void QORSynthesiser::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    const juce::ScopedLock sl (lock);

    const int note = drumFallbackNote (midiChannel, midiNoteNumber);
    const float strike = qorsynth::nextRandomStrike();
    currentRandomStrike.store (strike, std::memory_order_relaxed);

    const bool noteInRange = note >= 0 && note < 128;
    const int counter = noteInRange ? globalRRCounter[(size_t) note].fetch_add (1, std::memory_order_relaxed) + 1 : 0;
    const int v = (int) (velocity * 127.0f);

    for (auto* sound : sounds)
    {
        auto* s = dynamic_cast<QORSound*> (sound);
        if (s == nullptr || ! s->appliesToNote (note) || ! s->appliesToChannel (midiChannel))
            continue;
        if (v < s->loVel || v > s->hiVel)
            continue;
        if (s->seqLength >= 2 && s->seqPosition != (counter % s->seqLength) + 1)
            continue;
        if ((s->loRand > 0.001f || s->hiRand < 0.999f) && ! (s->loRand <= strike && strike < s->hiRand))
            continue;

        if (auto* voice = findFreeVoice (sound, midiChannel, note, true))
            startVoice (voice, sound, midiChannel, note, velocity);
    }

    nextNotePitch = 1.0f;
}

void QORSynthesiser::noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);
    juce::Synthesiser::noteOff (midiChannel, drumFallbackNote (midiChannel, midiNoteNumber), velocity, allowTailOff);
}

void QORSynthesiser::handleController (int midiChannel, int controllerNumber, int controllerValue)
{
    const juce::ScopedLock sl (lock);
    if (controllerNumber == 102)
    {
        nextNotePitch = std::pow (2.0f, (float) (controllerValue - 64) / 12.0f);
        return;
    }

    juce::Synthesiser::handleController (midiChannel, controllerNumber, controllerValue);

    switch (controllerNumber)
    {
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
    pitchBendRatio = qorsynth::pitchBendRatioFor (wheelValue);
}

bool QORSynthesiser::tryRenderNextBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi,
                                         int startSample, int numSamples)
{
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked())
        return false;
    renderNextBlock (output, midi, startSample, numSamples);
    return true;
}

void QORSynthesiser::handleMessageNow (const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (lock);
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
    retired.addArray (sounds);
    sounds.clear();
}
