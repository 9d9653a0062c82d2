// The effect chains one timeline track owns: its insert chain and the chains of its clips, with
// the lock they share and the buffers clip chains render into.
// Threads: the message thread (or a command worker) creates, edits and destroys effects and clip
// slots under fxLock; the rendering thread try-locks fxLock for a block (an offline render waits
// for it) and skips the chains when it is busy. Clip buffers are sized by the message thread
// (slot creation) and by device start, never while a block is rendered.
#pragma once

#include "audio/EffectChainSlot.h"

#include <map>
#include <memory>
#include <mutex>

struct DawTrackFx
{
    /** Seconds a clip chain keeps ringing on silence after its clip stops sounding. */
    static constexpr double tailSeconds = 6.0;
    /** The tail in samples while the track has no sample rate yet. */
    static constexpr int tailSamplesWithoutRate = 288000;
    /** Clip buffers are never shorter than this, before any device start. */
    static constexpr int minClipBufferSamples = 8192;

    /** One clip's chain and the buffer its clip (or, on a MIDI track, the synthesiser while the
        clip is current) is rendered into before the chain runs. */
    struct ClipFxSlot
    {
        ClipFxSlot (EffectChainFamily& family, int bufferSamples) : chain (family), buffer (2, bufferSamples) {}

        EffectChainSlot chain;
        juce::AudioBuffer<float> buffer;
    };

    std::mutex fxLock;
    /** Its format is that of the last device start (0 Hz before any). */
    EffectChainFamily family { fxLock };
    EffectChainSlot fxChain { family };
    /** By clip id, run in ascending id order. A slot may exist before its clip does. */
    std::map<int, std::unique_ptr<ClipFxSlot>> clipFx;
    /** The largest block the engine renders, as of the last device start; under fxLock. */
    int clipBufferSamples = minClipBufferSamples;

    /** Caller holds fxLock. The clip's slot when it holds effects, else null. */
    ClipFxSlot* chainOfClip (int clipId) noexcept;
};

namespace dawfx
{
/** Runs a chain whose lock the caller holds on the first two channels of the buffer. The input
    is scrubbed of non-finite samples first (a NaN read from a float file would otherwise lodge in
    a reverb's or delay's memory and silence the chain for good); the chain scrubs after each
    effect. */
void runChainLocked (EffectChainSlot& chain, juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
/** The clip pan law: pan > 0 lowers the left channel, pan < 0 the right; 0 changes nothing. */
void applyPan (juce::AudioBuffer<float>& buffer, int numSamples, float pan) noexcept;
} // namespace dawfx
