// The studio engine's effect chains: the four input chains, the sixteen channel chains, the pad
// chains with their ringing tails, and the master chain's operations; plus the per-block functions
// the live callback runs them with. Every chain is an EffectChainSlot: inputs, channels and pads
// share fxLock, the master chain has its bus's own lock; the audio thread only try-locks them and
// skips a chain that is being edited.
#include "studio/StudioEngine.h"

#include "effects/chain/ChainDescription.h"
#include "effects/chain/EffectFactory.h"

namespace
{
// Pad tails ring for this many seconds after the pad last sounded. At 48000 Hz that is 288000
// samples, the count padTailWithoutRate uses when no sample rate is known yet.
constexpr double padTailSeconds = 6.0;
constexpr int padTailWithoutRate = 288000;
// These are the frames each pad slot's stereo buffer holds from construction. The audio thread's
// setSize calls keep the existing allocation, so they need no new memory for blocks up to this
// length.
constexpr int padSlotReserve = 8192;

// Every public entry point runs these bounds checks, so indices from the page that are out of
// range are ignored rather than used to index the fixed arrays.
bool isInput (int input) noexcept { return input >= 0 && input < StudioEngine::numInputs; }
bool isChannel (int channel) noexcept { return channel >= 0 && channel < StudioEngine::numChannels; }
bool isPad (int channel, int pad) noexcept { return isChannel (channel) && pad >= 0 && pad < StudioEngine::numPads; }
} // namespace

studio::PadFxSlot::PadFxSlot (EffectChainFamily& family) : chain (family), buffer (2, padSlotReserve) {}

// --- Input chains ---------------------------------------------------------------------------------

void StudioEngine::addEffect (int input, const juce::String& type)
{
    if (isInput (input))
        inputChains[(size_t) input].append (createEffectByType (type));
}

void StudioEngine::clearEffects (int input)
{
    if (isInput (input))
        inputChains[(size_t) input].clear();
}

void StudioEngine::setEffectParameter (int input, int index, const juce::String& name, float value)
{
    if (isInput (input))
        inputChains[(size_t) input].setParameter (index, name, value);
}

void StudioEngine::setEffectBypass (int input, int index, bool bypass)
{
    if (isInput (input))
        inputChains[(size_t) input].setBypass (index, bypass);
}

void StudioEngine::applyChain (int input, const juce::String& json)
{
    if (! isInput (input))
        return;

    // The spec is read once and used both to build and to install the chain, so the effects are
    // prepared for the same format the chain is given.
    const auto spec = chainFamily.currentSpec();
    auto built = effects::buildChainFromJson (json, &effects::createStudioEffect, spec);
    // Invalid JSON leaves the current chain on this input untouched and only writes the log.
    if (! built.valid)
    {
        setEngineLog (juce::String::fromUTF8 ("⚠️ applyChain: JSON inválido para canal ") + juce::String (input));
        return;
    }

    const auto count = (int) built.effects.size();
    inputChains[(size_t) input].replace (std::move (built.effects), spec);
    setEngineLog (juce::String::fromUTF8 ("✅ applyChain: ") + juce::String (count)
                  + juce::String::fromUTF8 (" efeitos prontos no canal ") + juce::String (input));
}

// --- Channel chains -------------------------------------------------------------------------------

void StudioEngine::addSynthEffect (int channel, const juce::String& type)
{
    if (isChannel (channel))
        synthChains[(size_t) channel].append (createSynthEffectByType (type));
}

void StudioEngine::clearSynthEffects (int channel)
{
    if (isChannel (channel))
        synthChains[(size_t) channel].clear();
}

void StudioEngine::setSynthEffectParameter (int channel, int index, const juce::String& name, float value)
{
    if (isChannel (channel))
        synthChains[(size_t) channel].setParameter (index, name, value);
}

void StudioEngine::setSynthEffectBypass (int channel, int index, bool bypass)
{
    if (isChannel (channel))
        synthChains[(size_t) channel].setBypass (index, bypass);
}

void StudioEngine::applySynthChain (int channel, const juce::String& json)
{
    if (! isChannel (channel))
        return;

    // Channel chains always run in stereo, whatever channel count the shared spec holds. Unlike
    // applyChain, invalid JSON here is dropped without a log line.
    auto spec = chainFamily.currentSpec();
    spec.numChannels = 2;
    auto built = effects::buildChainFromJson (json, &effects::createSynthEffect, spec);
    if (built.valid)
        synthChains[(size_t) channel].replace (std::move (built.effects), spec);
}

// --- Pad chains -----------------------------------------------------------------------------------
// A pad's slot exists while its chain has effects; slots are created and deleted by the message
// thread only, under fxLock, and the audio thread reads them under a try-lock of the same lock.

void StudioEngine::recountPadFx (int channel)
{
    // Callers hold fxLock. padFxCount is what the audio thread reads before it touches the lock,
    // so it counts only slots whose chains hold effects.
    int count = 0;
    for (const auto& slot : padFx[(size_t) channel])
        if (slot != nullptr && ! slot->chain.isEmptyLocked())
            ++count;
    padFxCount[(size_t) channel] = count;
}

void StudioEngine::addPadEffect (int channel, int pad, const juce::String& type)
{
    if (! isPad (channel, pad))
        return;
    // An unknown type yields no effect, so no slot is created for it.
    auto effect = createSynthEffectByType (type);
    if (effect == nullptr)
        return;

    auto& slot = padFx[(size_t) channel][(size_t) pad];
    if (slot == nullptr)
    {
        // The slot is built outside the lock so the allocation does not hold up the audio thread's
        // try-lock. Only the pointer store happens under fxLock.
        auto created = std::make_unique<studio::PadFxSlot> (chainFamily);
        const std::lock_guard<std::mutex> guard (fxLock);
        slot = std::move (created);
    }
    slot->chain.append (std::move (effect));

    // The count is refreshed after the append, so a newly created slot is counted once its first
    // effect is in.
    const std::lock_guard<std::mutex> guard (fxLock);
    recountPadFx (channel);
}

void StudioEngine::removePadEffect (int channel, int pad, int index)
{
    if (! isPad (channel, pad))
        return;
    auto& slot = padFx[(size_t) channel][(size_t) pad];
    if (slot == nullptr || ! slot->chain.remove (index))
        return;

    // This is declared before the guard, so it is destroyed after the guard unlocks. The emptied
    // slot is therefore freed outside fxLock, and the lock is held only for the pointer move.
    std::unique_ptr<studio::PadFxSlot> emptied;
    const std::lock_guard<std::mutex> guard (fxLock);
    if (slot->chain.isEmptyLocked())
        emptied = std::move (slot);
    recountPadFx (channel);
}

void StudioEngine::clearPadEffects (int channel, int pad)
{
    if (! isPad (channel, pad))
        return;

    // This follows the same ordering as removePadEffect: the slot leaves the array under the lock
    // and is freed after the lock is released. Clearing a pad that has no slot just recounts.
    std::unique_ptr<studio::PadFxSlot> removed;
    const std::lock_guard<std::mutex> guard (fxLock);
    removed = std::move (padFx[(size_t) channel][(size_t) pad]);
    recountPadFx (channel);
}

void StudioEngine::setPadEffectParameter (int channel, int pad, int index, const juce::String& name, float value)
{
    if (isPad (channel, pad))
        if (auto& slot = padFx[(size_t) channel][(size_t) pad])
            slot->chain.setParameter (index, name, value);
}

void StudioEngine::setPadEffectBypass (int channel, int pad, int index, bool bypass)
{
    if (isPad (channel, pad))
        if (auto& slot = padFx[(size_t) channel][(size_t) pad])
            slot->chain.setBypass (index, bypass);
}

// The result is null when the pad is out of range or has no slot, which is also the case after its
// last effect is removed.
EffectChainSlot* StudioEngine::padChain (int channel, int pad) noexcept
{
    if (! isPad (channel, pad))
        return nullptr;
    auto& slot = padFx[(size_t) channel][(size_t) pad];
    return slot != nullptr ? &slot->chain : nullptr;
}

void StudioEngine::prepareEffectChains (const juce::dsp::ProcessSpec& spec)
{
    // Holding fxLock for the whole pass keeps the audio thread out of every input, channel and pad
    // chain while they are re-prepared.
    const std::lock_guard<std::mutex> guard (fxLock);
    chainFamily.spec = spec;
    for (auto& chain : inputChains)
        chain.prepareLocked (spec);
    for (auto& chain : synthChains)
        chain.prepareLocked (spec);
    for (auto& pads : padFx)
        for (auto& slot : pads)
            if (slot != nullptr)
                slot->chain.prepareLocked (spec);
}

// --- Master chain ---------------------------------------------------------------------------------

void StudioEngine::addMasterEffect (const juce::String& type) { masterBus.addFx (createSynthEffectByType (type)); }
// These calls go straight to the master bus's chain, which is guarded by the bus's own lock rather
// than fxLock.
void StudioEngine::removeMasterEffect (int index) { masterBus.chain.remove (index); }
void StudioEngine::clearMasterEffects() { masterBus.chain.clear(); }

void StudioEngine::setMasterEffectParameter (int index, const juce::String& name, float value)
{
    masterBus.chain.setParameter (index, name, value);
}

void StudioEngine::setMasterEffectBypass (int index, bool bypass) { masterBus.chain.setBypass (index, bypass); }

// --- Per block, on the audio thread ---------------------------------------------------------------

void StudioEngine::processSynthChain (int channel, juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    auto& chain = synthChains[(size_t) channel];
    // Live blocks try-lock and may skip the chain while it is being edited. An offline render
    // waits for fxLock instead, so no block of the render goes unprocessed.
    if (! offlineRender.load())
    {
        chain.process (buffer, numSamples);
        return;
    }
    const std::lock_guard<std::mutex> guard (fxLock);
    chain.processLocked (buffer, numSamples);
}

void StudioEngine::processInputChain (int input, juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // Input chains only take the try-lock path; there is no offline branch here.
    inputChains[(size_t) input].process (buffer, numSamples);
}

void StudioEngine::renderChannelPads (int channel, juce::AudioBuffer<float>& channelOutput, int numSamples) noexcept
{
    const auto c = (size_t) channel;
    const int n = numSamples;
    const double rate = sampleRate;
    auto& players = padAudio[c];
    auto& playing = padPlaying[c];

    // An offline render takes fxLock blocking, but only when the channel has pad effects; live
    // blocks get a single try.
    std::unique_lock<std::mutex> guard (fxLock, std::defer_lock);
    if (padFxCount[c].load() >= 1 && offlineRender.load())
        guard.lock();
    // If the channel has no pad effects, or the lock is busy, every playing pad renders straight
    // into the channel output and no pad chain runs this block.
    if (padFxCount[c].load() < 1 || ! (guard.owns_lock() || guard.try_lock()))
    {
        for (int p = 0; p < numPads; ++p)
            if (playing[(size_t) p].load())
                players[(size_t) p].renderNextBlock (channelOutput, n, rate);
        return;
    }

    auto& slots = padFx[c];
    const auto hasChain = [&] (int p) { return slots[(size_t) p] != nullptr && ! slots[(size_t) p]->chain.isEmptyLocked(); };

    // The sampler's output belongs to the first playing MIDI pad with effects, so its notes go
    // through that pad's chain.
    int owner = -1;
    for (int p = 0; p < numPads && owner < 0; ++p)
        if (playing[(size_t) p].load() && ! players[(size_t) p].loaded.load() && hasChain (p))
            owner = p;

    // The sampler's block already in channelOutput is moved into the owner's buffer and cleared
    // from the channel, so it reaches the mix only through the owner's chain. A mono channel
    // output is copied to both sides.
    if (owner >= 0)
    {
        auto& buffer = slots[(size_t) owner]->buffer;
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, channelOutput, 0, 0, n);
        buffer.copyFrom (1, 0, channelOutput, channelOutput.getNumChannels() > 1 ? 1 : 0, 0, n);
        channelOutput.clear (0, n);
    }

    // For example, at 44100 Hz the tail is 264600 samples. With no rate yet, the fixed count is
    // used.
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
        // The owner's buffer already holds the sampler's block and must not be cleared; every
        // other pad with a chain starts from silence.
        if (p != owner)
        {
            slot.buffer.setSize (2, n, false, false, true);
            slot.buffer.clear();
            // A silent pad whose chain no longer rings is skipped. One that is still ringing
            // processes silence so its tail keeps sounding.
            if (! padPlays && ! slot.chain.tailRingsLocked (n))
                continue;
        }

        if (padPlays)
        {
            players[(size_t) p].renderNextBlock (slot.buffer, n, rate);
            // This is called on each block the pad plays, handing the chain the tail length that
            // follows its last sound.
            slot.chain.sourceSounded (tailLength);
        }

        slot.chain.processLocked (slot.buffer, n);
        // Only the first two channels are mixed back, and a mono channel output takes just the
        // left side.
        for (int ch = 0; ch < juce::jmin (2, channelOutput.getNumChannels()); ++ch)
            channelOutput.addFrom (ch, 0, slot.buffer, ch, 0, n);
    }
}
