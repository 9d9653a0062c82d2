// Master bus chain handling.
#include "daw/QorMasterBus.h"

#include "effects/BlockTools.h"

QorMasterBus::~QorMasterBus()
{
    while (! effects.empty())
        effects.pop_back();
}

void QorMasterBus::addFx (std::unique_ptr<AudioEffect> effect)
{
    if (effect == nullptr)
        return;

    // Spec and flag are copied together under the lock, so the slow preparation below can run
    // outside it with a matching pair.
    juce::dsp::ProcessSpec spec;
    bool deviceStarted;
    {
        const std::lock_guard<std::mutex> guard (lock);
        spec = processSpec;
        deviceStarted = prepared;
    }

    // Preparation can be slow (delay lines, oversamplers): never hold the audio thread's lock for it.
    if (deviceStarted)
    {
        effect->prepare (spec);
        effect->reset();
    }

    // Appended under the lock, so the audio thread, which only try-locks, never sees the vector
    // while it grows.
    const std::lock_guard<std::mutex> guard (lock);
    effects.push_back (std::move (effect));
}

void QorMasterBus::processFx (juce::AudioBuffer<float>& mix, int numSamples) noexcept
{
    // A mono or empty buffer is left untouched.
    const auto n = std::min (numSamples, mix.getNumSamples());
    if (n < 1 || mix.getNumChannels() < 2)
        return;

    // While the message thread holds the lock (adding, preparing or resetting), this block passes
    // through the chain unprocessed instead of waiting.
    std::unique_lock<std::mutex> guard (lock, std::try_to_lock);
    if (! guard.owns_lock() || effects.empty())
        return;

    mix.setNotClear();
    const juce::dsp::AudioBlock<float> block (mix.getArrayOfWritePointers(), 2, 0, (std::size_t) n);
    for (auto& effect : effects)
    {
        effect->process (block);
        effects::scrubNonFinite (block);
    }
}

void QorMasterBus::prepareForDevice (const juce::dsp::ProcessSpec& spec)
{
    const std::lock_guard<std::mutex> guard (lock);
    processSpec = spec;
    // A start without a positive rate leaves the flag false, so addFx does not prepare new effects
    // with this spec.
    prepared = spec.sampleRate > 0.0;
    for (auto& effect : effects)
        effect->prepare (spec);
}

void QorMasterBus::resetChain()
{
    const std::lock_guard<std::mutex> guard (lock);
    for (auto& effect : effects)
        effect->reset();
    previousGain = -1.0f;
}
