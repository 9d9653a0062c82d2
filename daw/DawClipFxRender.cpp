// Clip chains on the rendering thread: an audio clip played through its chain, a MIDI track's
// output handed to the chain of the clip under the playhead, and the tails that keep ringing for
// six seconds after a clip stops sounding, after which the chain is cleared once. The caller
// holds (or, here, takes) the track's fxLock; no buffer is resized on this path.
#include "daw/DawTrack.h"

#include <algorithm>

namespace
{
/** Adds the slot's two channels into output (a mono output takes the left one). */
void addSlotInto (juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& slotBuffer, int numSamples) noexcept
{
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        output.addFrom (ch, 0, slotBuffer, std::min (ch, 1), 0, numSamples);
}
} // namespace

bool DawTrack::ensureClipBuf (DawTrackFx::ClipFxSlot& slot, int numSamples) noexcept
{
    if (numSamples > slot.buffer.getNumSamples() || slot.buffer.getNumChannels() < 2)
        return false;
    slot.buffer.clear (0, numSamples);
    return true;
}

void DawTrack::runClipTail (DawTrackFx::ClipFxSlot& slot, juce::AudioBuffer<float>& output, int numSamples, float pan) noexcept
{
    if (! slot.chain.tailRingsLocked (numSamples) || ! ensureClipBuf (slot, numSamples))
        return;
    dawfx::runChainLocked (slot.chain, slot.buffer, numSamples);
    dawfx::applyPan (slot.buffer, numSamples, pan);
    addSlotInto (output, slot.buffer, numSamples);
}

void DawTrack::renderClipThroughFx (DawClipAudio& clip, DawTrackFx::ClipFxSlot& slot, juce::AudioBuffer<float>& output,
                                    const DawClipAudio::BlockTiming& block, bool transportPlaying, bool waitForData) noexcept
{
    const int n = block.numSamples;
    if (! transportPlaying || clip.muted)
    {
        clip.stopPlayback();
        runClipTail (slot, output, n, clip.pan);
        return;
    }
    if (! ensureClipBuf (slot, n))
        return;

    clip.renderInto (slot.buffer, block, readScratch, waitForData);
    const double blockEnd = block.startBeat + n / block.samplesPerBeat;
    if (clip.start < blockEnd && block.startBeat < clip.endBeats (block.bpm))
        slot.chain.sourceSounded (clipTailSamples());
    else if (! slot.chain.tailRingsLocked (n))
        return;

    dawfx::runChainLocked (slot.chain, slot.buffer, n);
    dawfx::applyPan (slot.buffer, n, clip.pan);
    addSlotInto (output, slot.buffer, n);
}

void DawTrack::processClipFxMidi (juce::AudioBuffer<float>& buffer, int numSamples, bool playing, bool waitForLock) noexcept
{
    const int n = numSamples;
    if (! playing)
    {
        currentClipId = -1;
        currentClipPan = 0.0f;
    }

    std::unique_lock<std::mutex> guard (fx.fxLock, std::defer_lock);
    if (waitForLock)
        guard.lock();
    else if (! guard.try_lock())
        return;

    const float pan = currentClipId >= 0 ? currentClipPan : 0.0f;
    if (fx.clipFx.empty())
    {
        dawfx::applyPan (buffer, n, pan);
        return;
    }

    auto* current = currentClipId >= 0 ? fx.chainOfClip (currentClipId) : nullptr;
    if (current != nullptr && ensureClipBuf (*current, n))
    {
        current->buffer.copyFrom (0, 0, buffer, 0, 0, n);
        current->buffer.copyFrom (1, 0, buffer, std::min (1, buffer.getNumChannels() - 1), 0, n);
        current->chain.sourceSounded (clipTailSamples());
        buffer.clear (0, n);
    }
    else
    {
        current = nullptr;
        dawfx::applyPan (buffer, n, pan);
    }

    for (auto& [id, slot] : fx.clipFx)
    {
        if (slot->chain.isEmptyLocked())
            continue;
        if (slot.get() != current)
        {
            runClipTail (*slot, buffer, n, 0.0f);
            continue;
        }
        dawfx::runChainLocked (slot->chain, slot->buffer, n);
        dawfx::applyPan (slot->buffer, n, pan);
        addSlotInto (buffer, slot->buffer, n);
    }
}
