// EQ band design and processing.
#include "effects/timetone/EQPedal.h"

namespace effects
{
template <EffectFamily F>
EQEffect<F>::EQEffect()
{
    // Each band gets its own coefficient state, which every per-channel filter of that band
    // shares; updateBands rewrites it in place.
    for (auto* band : { &lowShelf, &peak, &highShelf })
        band->state = filters::makeBiquad();
}

template <EffectFamily F>
void EQEffect<F>::updateBands() noexcept
{
    // Without a sample rate, only the dB values are kept; prepare designs the bands from them.
    if (! (sampleRate > 0.0))
        return;
    filters::lowShelf (*lowShelf.state, 150.0, sampleRate, lowDb);
    filters::peak (*peak.state, 1000.0, sampleRate, midDb);
    filters::highShelf (*highShelf.state, 4000.0, sampleRate, highDb);
}

template <EffectFamily F>
void EQEffect<F>::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    channels = channelCapacity<F> (spec.numChannels);
    updateBands();
    for (auto* band : { &lowShelf, &peak, &highShelf })
    {
        band->prepare ({ spec.sampleRate, spec.maximumBlockSize, (juce::uint32) channels });
        // Reset clears the filters' history after the channel count may have changed.
        band->reset();
    }
    prepared = true;
}

template <EffectFamily F>
void EQEffect<F>::process (const juce::dsp::AudioBlock<float>& block)
{
    // Blocks with fewer than the family minimum or more than the prepared channel count pass
    // through unchanged.
    if (! canRun (block, prepared) || block.getNumChannels() < minimumChannels<F> || block.getNumChannels() > channels
        || ! (sampleRate > 0.0))
        return;

    auto audio = block;
    juce::dsp::ProcessContextReplacing<float> context (audio);
    lowShelf.process (context);
    peak.process (context);
    highShelf.process (context);
    // Level is applied after all three bands: 2·v makes 0.5 unity gain.
    audio.multiplyBy (outputLevel);
}

template <EffectFamily F>
void EQEffect<F>::applyParameter (const juce::String& name, float v)
{
    // Band gains span −15 dB at 0, 0 dB at 0.5 and +15 dB at 1.
    const auto gainDb = -15.0f + 30.0f * v;
    if (name == "low")
        lowDb = gainDb;
    else if (name == "mid")
        midDb = gainDb;
    else if (name == "high")
        highDb = gainDb;
    else if (name == "level")
    {
        outputLevel = 2.0f * v;
        // Level changes no coefficients, so the redesign is skipped.
        return;
    }
    else
        return;

    if (prepared)
        updateBands();
}

template <EffectFamily F>
void EQEffect<F>::reset()
{
    if (! prepared)
        return;
    for (auto* band : { &lowShelf, &peak, &highShelf })
        band->reset();
}

template class EQEffect<EffectFamily::studio>;
template class EQEffect<EffectFamily::synth>;
} // namespace effects
