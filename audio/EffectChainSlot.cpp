// Editing and running one effect chain.
#include "audio/EffectChainSlot.h"

namespace
{
// Two formats count as equal only when rate, block size and channel count all match; a mismatch
// forces a fresh prepare.
bool sameSpec (const juce::dsp::ProcessSpec& a, const juce::dsp::ProcessSpec& b) noexcept
{
    return a.sampleRate == b.sampleRate && a.maximumBlockSize == b.maximumBlockSize && a.numChannels == b.numChannels;
}

// Any index outside 0..size-1 gives null; for a three-effect chain, -1 and 3 both give null.
AudioEffect* effectAt (effects::EffectChain& chain, int index) noexcept
{
    return index >= 0 && index < (int) chain.size() ? chain[(size_t) index].get() : nullptr;
}
} // namespace

juce::dsp::ProcessSpec EffectChainFamily::currentSpec()
{
    const std::lock_guard<std::mutex> guard (lock);
    return spec;
}

EffectChainSlot::~EffectChainSlot()
{
    // Later effects may hold buffers sized by earlier ones; release in reverse order.
    while (! effects.empty())
        effects.pop_back();
}

bool EffectChainSlot::append (std::unique_ptr<AudioEffect> effect, bool resetAfterPrepare)
{
    if (effect == nullptr)
        return false;

    // The format is copied and the lock released at once, so the slow prepare below runs without
    // holding up the audio thread; at 0 Hz no device has started yet and the effect goes in
    // unprepared.
    const auto spec = family.currentSpec();
    if (spec.sampleRate > 0.0)
    {
        effect->prepare (spec);
        if (resetAfterPrepare)
            effect->reset();
    }

    const std::lock_guard<std::mutex> guard (family.lock);
    // A device restart between the copy and this lock (say 44100 to 48000 Hz) makes the earlier
    // prepare stale, so the effect is prepared again for the format now in force.
    if (family.spec.sampleRate > 0.0 && ! sameSpec (spec, family.spec))
        effect->prepare (family.spec);
    effects.push_back (std::move (effect));
    return true;
}

void EffectChainSlot::replace (effects::EffectChain built, const juce::dsp::ProcessSpec& builtWith)
{
    {
        const std::lock_guard<std::mutex> guard (family.lock);
        // Only a chain built for an older format is prepared again under the lock.
        if (family.spec.sampleRate > 0.0 && ! sameSpec (builtWith, family.spec))
            effects::prepareChain (built, family.spec);
        effects.swap (built);
    }
    // `built` now holds the old effects; they are destroyed here, after the lock is released.
}

bool EffectChainSlot::remove (int index)
{
    // Declared before the guard, so it is destroyed after the guard unlocks and the effect's
    // teardown never runs under the lock.
    std::unique_ptr<AudioEffect> removed;
    const std::lock_guard<std::mutex> guard (family.lock);
    removed = takeLocked (index);
    return removed != nullptr;
}

void EffectChainSlot::clear()
{
    // Same order as in remove: the old effects outlive the guard and are freed unlocked.
    effects::EffectChain removed;
    const std::lock_guard<std::mutex> guard (family.lock);
    removed.swap (effects);
}

bool EffectChainSlot::setParameter (int index, const juce::String& name, float value)
{
    const std::lock_guard<std::mutex> guard (family.lock);
    return setParameterLocked (index, name, value);
}

bool EffectChainSlot::setBypass (int index, bool bypass)
{
    const std::lock_guard<std::mutex> guard (family.lock);
    return setBypassLocked (index, bypass);
}

int EffectChainSlot::size()
{
    const std::lock_guard<std::mutex> guard (family.lock);
    return (int) effects.size();
}

bool EffectChainSlot::isEnabled (int index)
{
    const std::lock_guard<std::mutex> guard (family.lock);
    auto* effect = effectAt (effects, index);
    return effect != nullptr && effect->enabled.load();
}

effects::ChainDescription EffectChainSlot::describe()
{
    const std::lock_guard<std::mutex> guard (family.lock);
    return describeLocked();
}

void EffectChainSlot::reserve (int count)
{
    const std::lock_guard<std::mutex> guard (family.lock);
    effects.reserve ((size_t) juce::jmax (0, count));
}

void EffectChainSlot::appendLocked (std::unique_ptr<AudioEffect> effect)
{
    if (effect != nullptr)
        effects.push_back (std::move (effect));
}

std::unique_ptr<AudioEffect> EffectChainSlot::takeLocked (int index)
{
    if (effectAt (effects, index) == nullptr)
        return nullptr;
    auto taken = std::move (effects[(size_t) index]);
    effects.erase (effects.begin() + index);
    return taken;
}

bool EffectChainSlot::setParameterLocked (int index, const juce::String& name, float value)
{
    auto* effect = effectAt (effects, index);
    if (effect != nullptr)
        effect->setParameter (name, value);
    return effect != nullptr;
}

bool EffectChainSlot::setBypassLocked (int index, bool bypass)
{
    auto* effect = effectAt (effects, index);
    if (effect == nullptr)
        return false;
    // Clearing on bypass drops the effect's held state, so a later enable starts silent.
    effect->enabled = ! bypass;
    if (bypass)
        effect->reset();
    return true;
}

void EffectChainSlot::prepareLocked (const juce::dsp::ProcessSpec& spec)
{
    effects::prepareChain (effects, spec);
}

void EffectChainSlot::resetLocked() noexcept
{
    for (auto& effect : effects)
        effect->reset();
    tailSamplesLeft = 0;
    tailActive = false;
}

bool EffectChainSlot::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // The audio thread never waits: while an edit holds the lock, this block passes through
    // unprocessed.
    std::unique_lock<std::mutex> guard (family.lock, std::try_to_lock);
    if (! guard.owns_lock())
        return false;
    processLocked (buffer, numSamples);
    return true;
}

void EffectChainSlot::processLocked (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // At most two channels and never past the buffer's own length, whatever the caller asks.
    const int n = juce::jmin (numSamples, buffer.getNumSamples());
    const int channels = juce::jmin (2, buffer.getNumChannels());
    if (effects.empty() || n < 1 || channels < 1)
        return;
    // The effects write into the buffer's memory directly, so the buffer must stop counting as
    // cleared.
    buffer.setNotClear();
    const juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, 0, (size_t) n);
    effects::runChain (effects, block);
}

void EffectChainSlot::sourceSounded (int tailSamples) noexcept
{
    // Each sounding block restarts the full countdown.
    tailSamplesLeft = tailSamples;
    tailActive = true;
}

bool EffectChainSlot::tailRingsLocked (int numSamples) noexcept
{
    // With tailSamples 1000 and 512-sample blocks, the countdown goes 1000 to 488 (rings), then
    // 488 to -24 (rings); the third silent block returns false.
    if (tailSamplesLeft >= 1)
    {
        tailSamplesLeft -= numSamples;
        return true;
    }
    // The reset runs once when the tail ends; later silent blocks skip the effects entirely.
    if (tailActive)
    {
        for (auto& effect : effects)
            effect->reset();
        tailActive = false;
    }
    return false;
}
