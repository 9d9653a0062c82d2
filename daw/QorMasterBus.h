// The master bus each engine owns: master gain and fade lengths, the master effect chain with
// its lock, the processing format of the last device start and the gain applied at the end of the last block.
#pragma once

#include "effects/AudioEffect.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QorMasterBus
{
public:
    QorMasterBus() = default;
    ~QorMasterBus();

    /** Prepares (outside the lock, when a device has started) and appends an effect; null is ignored. */
    void addFx (std::unique_ptr<AudioEffect> effect);

    /** Audio thread: runs the chain over channels 0 and 1 of the first n samples, scrubbing
        non-finite samples after each effect. Skips the chain when the lock is busy. */
    void processFx (juce::AudioBuffer<float>& mix, int numSamples) noexcept;

    /** Device start: stores the processing format and prepares every effect, under the lock. */
    void prepareForDevice (const juce::dsp::ProcessSpec& spec);

    /** Clears every effect's tails and forgets the previous gain, under the lock. */
    void resetChain();

    std::atomic<float> gain { 1.0f };
    std::atomic<float> fadeInSeconds { 0.0f };
    std::atomic<float> fadeOutSeconds { 0.0f };

    /** Guards effects, processSpec and prepared; the audio thread only try-locks it. */
    std::mutex lock;
    std::vector<std::unique_ptr<AudioEffect>> effects;
    juce::dsp::ProcessSpec processSpec { 0.0, 0, 0 };
    bool prepared = false;

    /** Read and written only by the rendering thread; -1 means no block has been rendered yet. */
    float previousGain = -1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE (QorMasterBus)
};
