// The studio engine's effect chains: the four input chains, the sixteen channel chains, the pad
// chains with their ringing tails, and the master chain's operations; plus the per-block functions
// the live callback runs them with. Chains change only under fxLock (the master chain under its
// bus's lock); the audio thread only try-locks those and skips a chain that is being edited.
#include "studio/StudioEngine.h"

#include "effects/chain/ChainDescription.h"
#include "effects/chain/EffectFactory.h"

namespace
{
constexpr double padTailSeconds = 6.0;
constexpr int padTailWithoutRate = 288000;
constexpr int padSlotReserve = 8192;

bool isInput (int input) noexcept { return input >= 0 && input < StudioEngine::numInputs; }
bool isChannel (int channel) noexcept { return channel >= 0 && channel < StudioEngine::numChannels; }
bool isPad (int channel, int pad) noexcept { return isChannel (channel) && pad >= 0 && pad < StudioEngine::numPads; }

bool sameSpec (const juce::dsp::ProcessSpec& a, const juce::dsp::ProcessSpec& b) noexcept
{
    return a.sampleRate == b.sampleRate && a.maximumBlockSize == b.maximumBlockSize && a.numChannels == b.numChannels;
}

AudioEffect* effectAt (StudioEngine::EffectChain& chain, int index) noexcept
{
    return index >= 0 && index < (int) chain.size() ? chain[(size_t) index].get() : nullptr;
}

void setBypass (AudioEffect* effect, bool bypass)
{
    if (effect == nullptr)
        return;
    effect->enabled = ! bypass;
    // A re-enabled effect must start clean, not replay the state it had when it was bypassed.
    if (bypass)
        effect->reset();
}

/** Runs a chain over the first two channels and n samples of buffer; the caller holds fxLock. */
void runOn (StudioEngine::EffectChain& chain, juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const int n = juce::jmin (numSamples, buffer.getNumSamples());
    const int channels = juce::jmin (2, buffer.getNumChannels());
    if (chain.empty() || n < 1 || channels < 1)
        return;
    const juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, 0, (size_t) n);
    effects::runChain (chain, block);
}

juce::dsp::ProcessSpec currentSpec (StudioEngine& engine)
{
    const std::lock_guard<std::mutex> guard (engine.fxLock);
    return engine.fxSpec;
}

/** Preparation can be slow (delay lines, oversamplers), so it happens before fxLock is taken; the
    effect is prepared again under the lock only when the device restarted meanwhile. */
template <typename Install>
void addPrepared (StudioEngine& engine, std::unique_ptr<AudioEffect> effect, Install install)
{
    if (effect == nullptr)
        return;

    const auto spec = currentSpec (engine);
    if (spec.sampleRate > 0.0)
        effect->prepare (spec);

    const std::lock_guard<std::mutex> guard (engine.fxLock);
    if (engine.fxSpec.sampleRate > 0.0 && ! sameSpec (spec, engine.fxSpec))
        effect->prepare (engine.fxSpec);
    install (std::move (effect));
}

/** Installs a built chain in place of the running one; the old effects die after the lock is released. */
void swapChain (StudioEngine& engine, StudioEngine::EffectChain& running, StudioEngine::EffectChain& built,
                const juce::dsp::ProcessSpec& builtWith)
{
    const std::lock_guard<std::mutex> guard (engine.fxLock);
    if (engine.fxSpec.sampleRate > 0.0 && ! sameSpec (builtWith, engine.fxSpec))
        effects::prepareChain (built, engine.fxSpec);
    running.swap (built);
}

void recountPadFx (StudioEngine& engine, int channel)
{
    int count = 0;
    for (const auto& slot : engine.padFx[(size_t) channel])
        if (slot != nullptr && ! slot->chain.empty())
            ++count;
    engine.padFxCount[(size_t) channel] = count;
}

template <typename Operation>
void withMasterEffect (QorMasterBus& bus, int index, Operation operation)
{
    const std::lock_guard<std::mutex> guard (bus.lock);
    if (index >= 0 && index < (int) bus.effects.size())
        operation (*bus.effects[(size_t) index]);
}
} // namespace

StudioEngine::padFxSlot::padFxSlot() : buffer (2, padSlotReserve) {}

// --- Input chains ---------------------------------------------------------------------------------

void StudioEngine::addEffect (int input, const juce::String& type)
{
    if (isInput (input))
        addPrepared (*this, createEffectByType (type),
                     [&] (std::unique_ptr<AudioEffect> effect) { inputChains[(size_t) input].push_back (std::move (effect)); });
}

void StudioEngine::clearEffects (int input)
{
    if (! isInput (input))
        return;
    EffectChain removed;
    {
        const std::lock_guard<std::mutex> guard (fxLock);
        removed.swap (inputChains[(size_t) input]);
    }
}

void StudioEngine::setEffectParameter (int input, int index, const juce::String& name, float value)
{
    if (! isInput (input))
        return;
    const std::lock_guard<std::mutex> guard (fxLock);
    if (auto* effect = effectAt (inputChains[(size_t) input], index))
        effect->setParameter (name, value);
}

void StudioEngine::setEffectBypass (int input, int index, bool bypass)
{
    if (! isInput (input))
        return;
    const std::lock_guard<std::mutex> guard (fxLock);
    setBypass (effectAt (inputChains[(size_t) input], index), bypass);
}

void StudioEngine::applyChain (int input, const juce::String& json)
{
    if (! isInput (input))
        return;

    const auto spec = currentSpec (*this);
    auto built = effects::buildChainFromJson (json, &effects::createStudioEffect, spec);
    if (! built.valid)
    {
        setEngineLog (juce::String::fromUTF8 ("⚠️ applyChain: JSON inválido para canal ") + juce::String (input));
        return;
    }

    const auto count = (int) built.effects.size();
    swapChain (*this, inputChains[(size_t) input], built.effects, spec);
    setEngineLog (juce::String::fromUTF8 ("✅ applyChain: ") + juce::String (count)
                  + juce::String::fromUTF8 (" efeitos prontos no canal ") + juce::String (input));
}

// --- Channel chains -------------------------------------------------------------------------------

void StudioEngine::addSynthEffect (int channel, const juce::String& type)
{
    if (isChannel (channel))
        addPrepared (*this, createSynthEffectByType (type),
                     [&] (std::unique_ptr<AudioEffect> effect) { synthChains[(size_t) channel].push_back (std::move (effect)); });
}

void StudioEngine::clearSynthEffects (int channel)
{
    if (! isChannel (channel))
        return;
    EffectChain removed;
    {
        const std::lock_guard<std::mutex> guard (fxLock);
        removed.swap (synthChains[(size_t) channel]);
    }
}

void StudioEngine::setSynthEffectParameter (int channel, int index, const juce::String& name, float value)
{
    if (! isChannel (channel))
        return;
    const std::lock_guard<std::mutex> guard (fxLock);
    if (auto* effect = effectAt (synthChains[(size_t) channel], index))
        effect->setParameter (name, value);
}

void StudioEngine::setSynthEffectBypass (int channel, int index, bool bypass)
{
    if (! isChannel (channel))
        return;
    const std::lock_guard<std::mutex> guard (fxLock);
    setBypass (effectAt (synthChains[(size_t) channel], index), bypass);
}

void StudioEngine::applySynthChain (int channel, const juce::String& json)
{
    if (! isChannel (channel))
        return;

    auto spec = currentSpec (*this);
    spec.numChannels = 2;
    auto built = effects::buildChainFromJson (json, &effects::createSynthEffect, spec);
    if (built.valid)
        swapChain (*this, synthChains[(size_t) channel], built.effects, spec);
}

// --- Pad chains -----------------------------------------------------------------------------------

void StudioEngine::addPadEffect (int channel, int pad, const juce::String& type)
{
    if (! isPad (channel, pad))
        return;

    addPrepared (*this, createSynthEffectByType (type), [&] (std::unique_ptr<AudioEffect> effect) {
        auto& slot = padFx[(size_t) channel][(size_t) pad];
        if (slot == nullptr)
            slot = std::make_unique<padFxSlot>();
        slot->chain.push_back (std::move (effect));
        recountPadFx (*this, channel);
    });
}

void StudioEngine::removePadEffect (int channel, int pad, int index)
{
    if (! isPad (channel, pad))
        return;

    std::unique_ptr<AudioEffect> removedEffect;
    std::unique_ptr<padFxSlot> removedSlot;
    {
        const std::lock_guard<std::mutex> guard (fxLock);
        auto& slot = padFx[(size_t) channel][(size_t) pad];
        if (slot == nullptr || index < 0 || index >= (int) slot->chain.size())
            return;

        removedEffect = std::move (slot->chain[(size_t) index]);
        slot->chain.erase (slot->chain.begin() + index);
        if (slot->chain.empty())
            removedSlot = std::move (slot);
        recountPadFx (*this, channel);
    }
}

void StudioEngine::clearPadEffects (int channel, int pad)
{
    if (! isPad (channel, pad))
        return;

    std::unique_ptr<padFxSlot> removed;
    {
        const std::lock_guard<std::mutex> guard (fxLock);
        removed = std::move (padFx[(size_t) channel][(size_t) pad]);
        recountPadFx (*this, channel);
    }
}

void StudioEngine::setPadEffectParameter (int channel, int pad, int index, const juce::String& name, float value)
{
    if (! isPad (channel, pad))
        return;
    const std::lock_guard<std::mutex> guard (fxLock);
    if (auto& slot = padFx[(size_t) channel][(size_t) pad])
        if (auto* effect = effectAt (slot->chain, index))
            effect->setParameter (name, value);
}

void StudioEngine::setPadEffectBypass (int channel, int pad, int index, bool bypass)
{
    if (! isPad (channel, pad))
        return;
    const std::lock_guard<std::mutex> guard (fxLock);
    if (auto& slot = padFx[(size_t) channel][(size_t) pad])
        setBypass (effectAt (slot->chain, index), bypass);
}

void StudioEngine::preparePadEffects (const juce::dsp::ProcessSpec& spec)
{
    for (auto& pads : padFx)
        for (auto& slot : pads)
            if (slot != nullptr)
                effects::prepareChain (slot->chain, spec);
}

// --- Master chain ---------------------------------------------------------------------------------

void StudioEngine::addMasterEffect (const juce::String& type) { masterBus.addFx (createSynthEffectByType (type)); }

void StudioEngine::removeMasterEffect (int index)
{
    std::unique_ptr<AudioEffect> removed;
    const std::lock_guard<std::mutex> guard (masterBus.lock);
    if (index < 0 || index >= (int) masterBus.effects.size())
        return;
    removed = std::move (masterBus.effects[(size_t) index]);
    masterBus.effects.erase (masterBus.effects.begin() + index);
}

void StudioEngine::clearMasterEffects()
{
    std::vector<std::unique_ptr<AudioEffect>> removed;
    const std::lock_guard<std::mutex> guard (masterBus.lock);
    removed.swap (masterBus.effects);
}

void StudioEngine::setMasterEffectParameter (int index, const juce::String& name, float value)
{
    withMasterEffect (masterBus, index, [&] (AudioEffect& effect) { effect.setParameter (name, value); });
}

void StudioEngine::setMasterEffectBypass (int index, bool bypass)
{
    withMasterEffect (masterBus, index, [&] (AudioEffect& effect) { setBypass (&effect, bypass); });
}

// --- Per block, on the audio thread ---------------------------------------------------------------

void StudioEngine::processSynthChain (int channel, juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    std::unique_lock<std::mutex> guard (fxLock, std::try_to_lock);
    if (guard.owns_lock())
        runOn (synthChains[(size_t) channel], buffer, numSamples);
}

void StudioEngine::processInputChain (int input, juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    std::unique_lock<std::mutex> guard (fxLock, std::try_to_lock);
    if (guard.owns_lock())
        runOn (inputChains[(size_t) input], buffer, numSamples);
}

void StudioEngine::renderChannelPads (int channel, juce::AudioBuffer<float>& channelOutput, int numSamples) noexcept
{
    const auto c = (size_t) channel;
    const int n = numSamples;
    const double rate = sampleRate;
    auto& players = padAudio[c];
    auto& playing = padPlaying[c];

    std::unique_lock<std::mutex> guard (fxLock, std::defer_lock);
    if (padFxCount[c].load() < 1 || ! guard.try_lock())
    {
        for (int p = 0; p < numPads; ++p)
            if (playing[(size_t) p].load())
                players[(size_t) p].renderNextBlock (channelOutput, n, rate);
        return;
    }

    auto& slots = padFx[c];
    const auto hasChain = [&] (int p) { return slots[(size_t) p] != nullptr && ! slots[(size_t) p]->chain.empty(); };

    // The sampler's output belongs to the first playing MIDI pad with effects, so its notes go
    // through that pad's chain.
    int owner = -1;
    for (int p = 0; p < numPads && owner < 0; ++p)
        if (playing[(size_t) p].load() && ! players[(size_t) p].loaded.load() && hasChain (p))
            owner = p;

    if (owner >= 0)
    {
        auto& buffer = slots[(size_t) owner]->buffer;
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, channelOutput, 0, 0, n);
        buffer.copyFrom (1, 0, channelOutput, channelOutput.getNumChannels() > 1 ? 1 : 0, 0, n);
        channelOutput.clear (0, n);
    }

    const int tailLength = rate > 0.0 ? (int) (padTailSeconds * rate) : padTailWithoutRate;
    for (int p = 0; p < numPads; ++p)
    {
        const bool padPlays = playing[(size_t) p].load();
        if (! hasChain (p))
        {
            if (padPlays)
                players[(size_t) p].renderNextBlock (channelOutput, n, rate);
            continue;
        }

        auto& slot = *slots[(size_t) p];
        if (p != owner)
        {
            slot.buffer.setSize (2, n, false, false, true);
            slot.buffer.clear();
            if (! padPlays)
            {
                if (slot.tailSamples >= 1)
                {
                    slot.tailSamples -= n;
                }
                else
                {
                    // The tail has died away: clear the effects once, then the pad costs nothing.
                    if (slot.tailActive)
                    {
                        for (auto& effect : slot.chain)
                            effect->reset();
                        slot.tailActive = false;
                    }
                    continue;
                }
            }
        }

        if (padPlays)
        {
            players[(size_t) p].renderNextBlock (slot.buffer, n, rate);
            slot.tailSamples = tailLength;
            slot.tailActive = true;
        }

        runOn (slot.chain, slot.buffer, n);
        for (int ch = 0; ch < juce::jmin (2, channelOutput.getNumChannels()); ++ch)
            channelOutput.addFrom (ch, 0, slot.buffer, ch, 0, n);
    }
}
