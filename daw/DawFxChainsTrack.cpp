// A track's chains as a whole: device start, removal, tail reset, the clip slot lookup, and the
// insert chain run on the track's buffer each block.
#include "daw/DawTrack.h"

#include "effects/BlockTools.h"

#include <algorithm>
#include <cmath>

namespace dawfx
{
// The caller must already hold fxLock. Only the first two channels and the first min(numSamples,
// buffer length) samples are processed, and an empty chain leaves the buffer untouched.
void runChainLocked (EffectChainSlot& chain, juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const int n = std::min (numSamples, buffer.getNumSamples());
    const int channels = std::min (2, buffer.getNumChannels());
    if (chain.isEmptyLocked() || n < 1 || channels < 1)
        return;
    // A buffer flagged as cleared holds only zeros, so the scrub of non-finite samples is skipped
    // for it.
    if (! buffer.hasBeenCleared())
        effects::scrubNonFinite (juce::dsp::AudioBlock<float> (buffer.getArrayOfWritePointers(), (size_t) channels, 0, (size_t) n));
    chain.processLocked (buffer, n);
}

void applyPan (juce::AudioBuffer<float>& buffer, int numSamples, float pan) noexcept
{
    if (pan == 0.0f || buffer.getNumChannels() < 2)
        return;
    buffer.applyGain (0, 0, numSamples, pan > 0.0f ? 1.0f - pan : 1.0f);
    buffer.applyGain (1, 0, numSamples, pan < 0.0f ? 1.0f + pan : 1.0f);
}
} // namespace dawfx

DawTrackFx::ClipFxSlot* DawTrackFx::chainOfClip (int clipId) noexcept
{
    const auto found = clipFx.find (clipId);
    // A missing entry, a null slot and an empty chain all return null, so a caller treats any of
    // them as having no clip effects.
    if (found == clipFx.end() || found->second == nullptr || found->second->chain.isEmptyLocked())
        return nullptr;
    return found->second.get();
}

void DawTrack::prepareFx (const juce::dsp::ProcessSpec& spec, int maxBlock)
{
    const std::lock_guard<std::mutex> guard (fx.fxLock);
    fx.family.spec = spec;
    // The size only grows, so a smaller block size later never shrinks the buffers that are
    // already allocated.
    fx.clipBufferSamples = std::max (fx.clipBufferSamples, maxBlock);
    // The spec is stored even at rate 0, but the chains are prepared only with a positive rate.
    const bool canPrepare = spec.sampleRate > 0.0;
    if (canPrepare)
        fx.fxChain.prepareLocked (spec);
    for (auto& [id, slot] : fx.clipFx)
    {
        if (canPrepare)
            slot->chain.prepareLocked (spec);
        // Grown here, with the rendering thread kept out by fxLock, so no block ever has to.
        if (slot->buffer.getNumSamples() < fx.clipBufferSamples)
            slot->buffer.setSize (2, fx.clipBufferSamples, false, true);
    }
}

void DawTrack::clearFx()
{
    fx.fxChain.clear();
    eraseAllClipFx();
}

void DawTrack::eraseClipFx (int clipId)
{
    // Declared before the guard, so the removed slot is destroyed after the lock is released and
    // not while the rendering thread is kept waiting.
    std::unique_ptr<DawTrackFx::ClipFxSlot> erased;
    const std::lock_guard<std::mutex> guard (fx.fxLock);
    const auto found = fx.clipFx.find (clipId);
    if (found == fx.clipFx.end())
        return;
    erased = std::move (found->second);
    fx.clipFx.erase (found);
}

void DawTrack::eraseAllClipFx()
{
    // The swapped-out slots die with this local after the guard unlocks.
    std::map<int, std::unique_ptr<DawTrackFx::ClipFxSlot>> erased;
    const std::lock_guard<std::mutex> guard (fx.fxLock);
    erased.swap (fx.clipFx);
}

void DawTrack::resetFxTails()
{
    const std::lock_guard<std::mutex> guard (fx.fxLock);
    fx.fxChain.resetLocked();
    for (auto& [id, slot] : fx.clipFx)
    {
        slot->chain.resetLocked();
        // The clip buffer's leftover audio is dropped along with the chain tails.
        slot->buffer.clear();
    }
}

int DawTrack::clipTailSamples() const noexcept
{
    const double rate = sampleRate.load();
    // Without a known rate, a fixed sample count replaces the seconds-based length.
    return rate > 0.0 ? (int) std::lround (DawTrackFx::tailSeconds * rate) : DawTrackFx::tailSamplesWithoutRate;
}

void DawTrack::processFx (juce::AudioBuffer<float>& buffer, int numSamples, bool waitForLock) noexcept
{
    std::unique_lock<std::mutex> guard (fx.fxLock, std::defer_lock);
    // When not waiting, a held lock means this block passes through without the insert chain
    // instead of blocking the caller.
    if (waitForLock)
        guard.lock();
    else if (! guard.try_lock())
        return;
    dawfx::runChainLocked (fx.fxChain, buffer, numSamples);
}
