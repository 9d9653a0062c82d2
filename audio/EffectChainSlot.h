// One effect chain as every chain owner holds it (studio inputs, channels, pads and master bus;
// timeline tracks, clips and master): the effects in order, edited under the lock of the family
// the chain belongs to and run by the audio thread only when it wins a try-lock, plus the tail the
// chain keeps ringing after its source stopped.
#pragma once

#include "effects/chain/ChainDescription.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <mutex>
#include <utility>
#include <vector>

/** The lock and processing format that chains rendered together share. The audio thread only
    try-locks `lock` (the owner's effect lock); `spec`, guarded by it, is the format of the last
    device start (0 Hz before any). */
struct EffectChainFamily
{
    explicit EffectChainFamily (std::mutex& ownersLock) noexcept : lock (ownersLock) {}

    std::mutex& lock;
    juce::dsp::ProcessSpec spec { 0.0, 0, 2 };

    /** The current format, read under the lock. */
    juce::dsp::ProcessSpec currentSpec();
};

class EffectChainSlot
{
public:
    explicit EffectChainSlot (EffectChainFamily& family) noexcept : family (family) {}
    ~EffectChainSlot();

    // --- Editing: any thread except the audio thread; each takes the family lock briefly ---------
    /** Prepares the effect before taking the lock (delay lines and oversamplers are slow to
        prepare), clearing it too when asked, and appends it; prepared again under the lock only
        if the device restarted meanwhile. False for null. */
    bool append (std::unique_ptr<AudioEffect> effect, bool resetAfterPrepare = false);
    /** Installs a chain built and prepared with `builtWith` in place of the running one. */
    void replace (effects::EffectChain built, const juce::dsp::ProcessSpec& builtWith);
    bool remove (int index);
    void clear();
    bool setParameter (int index, const juce::String& name, float value);
    /** A bypassed effect is cleared, so enabling it again never replays an old tail. */
    bool setBypass (int index, bool bypass);
    int size();
    /** The effect's enabled flag, or false without such an effect. */
    bool isEnabled (int index);
    /** The chain as it runs, in order: each effect's catalog type, enabled flag and the
        parameters given to it (the others keep the value the effect starts with). */
    effects::ChainDescription describe();

    /** Room for this many effects, so appending up to it never moves the chain. */
    void reserve (int count);

    // --- With the family lock held by the caller ---------------------------------------------------
    /** Appends an effect the caller already prepared for the family's format; null is ignored. */
    void appendLocked (std::unique_ptr<AudioEffect> effect);
    /** Takes the effect at index out of the chain (null for an invalid index); the caller
        destroys it after releasing the lock. */
    std::unique_ptr<AudioEffect> takeLocked (int index);
    bool setParameterLocked (int index, const juce::String& name, float value);
    bool setBypassLocked (int index, bool bypass);
    int sizeLocked() const noexcept { return (int) effects.size(); }
    void prepareLocked (const juce::dsp::ProcessSpec& spec);
    void resetLocked() noexcept;
    bool isEmptyLocked() const noexcept { return effects.empty(); }
    /** What a copy of the chain is built from (types, enabled flags, settings). */
    effects::ChainDescription describeLocked() const { return effects::describeChain (effects); }

    // --- Audio thread --------------------------------------------------------------------------------
    /** Runs the chain over the first two channels of the first n samples, scrubbing non-finite
        output after each effect. Skipped for this block, returning false, when the lock is busy. */
    bool process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    /** The same, for a caller that already holds the family lock. */
    void processLocked (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** The source sounded in this block: the chain rings on for `tailSamples` after it stops. */
    void sourceSounded (int tailSamples) noexcept;
    /** The source is silent in this block: true while the tail still rings (run the chain on the
        silence); when it has died away the effects are cleared once and the chain costs nothing.
        The caller holds the family lock. */
    bool tailRingsLocked (int numSamples) noexcept;
    bool isTailActive() const noexcept { return tailActive; }

private:
    EffectChainFamily& family;
    effects::EffectChain effects;
    int tailSamplesLeft = 0;
    bool tailActive = false;

    JUCE_DECLARE_NON_COPYABLE (EffectChainSlot)
};

/** N slots of one family, for the fixed arrays of chains an engine keeps (inputs, channels). */
template <std::size_t N>
std::array<EffectChainSlot, N> makeChainSlots (EffectChainFamily& family)
{
    return [&]<std::size_t... I> (std::index_sequence<I...>) {
        return std::array<EffectChainSlot, N> { ((void) I, EffectChainSlot (family))... };
    }(std::make_index_sequence<N>());
}
