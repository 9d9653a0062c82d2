// The master bus each engine owns: master gain and fade lengths, the master effect chain with its
// own lock and processing format, and the gain applied at the end of the last block.
#pragma once

#include "audio/EffectChainSlot.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <memory>
#include <mutex>

class QorMasterBus
{
public:
    QorMasterBus() = default;

    /** Prepares (outside the lock, when a device has started) and appends an effect; null is ignored. */
    void addFx (std::unique_ptr<AudioEffect> effect);

    /** Audio thread: runs the chain over channels 0 and 1 of the first n samples, scrubbing
        non-finite samples after each effect. Skips the chain when the lock is busy. */
    void processFx (juce::AudioBuffer<float>& mix, int numSamples) noexcept;

    /** Device start: stores the processing format and prepares every effect, under the lock. */
    void prepareForDevice (const juce::dsp::ProcessSpec& spec);

    /** Clears every effect's tails and forgets the previous gain, under the lock. */
    void resetChain();

    /** The format of the last device start (0 Hz before any). */
    juce::dsp::ProcessSpec getProcessSpec() { return fx.currentSpec(); }

    std::atomic<float> gain { 1.0f };
    std::atomic<float> fadeInSeconds { 0.0f };
    std::atomic<float> fadeOutSeconds { 0.0f };

    /** The master chain's lock: the bus's own, not the engine's effect lock. */
    std::mutex lock;
    EffectChainFamily fx { lock };
    EffectChainSlot chain { fx };

    /** Read and written only by the rendering thread; -1 means no block has been rendered yet. */
    float previousGain = -1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE (QorMasterBus)
};
