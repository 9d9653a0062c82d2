// Master bus chain handling.
#include "audio/QorMasterBus.h"

void QorMasterBus::addFx (std::unique_ptr<AudioEffect> effect)
{
    chain.append (std::move (effect), true);
}

void QorMasterBus::processFx (juce::AudioBuffer<float>& mix, int numSamples) noexcept
{
    // Buffers with fewer than two channels skip the chain entirely.
    if (mix.getNumChannels() >= 2)
        chain.process (mix, numSamples);
}

void QorMasterBus::prepareForDevice (const juce::dsp::ProcessSpec& spec)
{
    const std::lock_guard<std::mutex> guard (lock);
    // The format is stored under the same lock that the effects are prepared under.
    fx.spec = spec;
    chain.prepareLocked (spec);
}

void QorMasterBus::resetChain()
{
    const std::lock_guard<std::mutex> guard (lock);
    chain.resetLocked();
    // -1 makes the next rendered block count as the first one again.
    previousGain = -1.0f;
}
