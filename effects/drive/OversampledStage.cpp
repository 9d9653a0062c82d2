// Oversampler setup and the per-channel filter bank of the drive effects.
#include "effects/drive/OversampledStage.h"

namespace effects
{
// Factor 1 means a single 2x stage, using half-band polyphase IIR filters in maximum-quality mode
// without integer latency.
template <EffectFamily F>
OversampledStage<F>::OversampledStage()
    : oversampler (driveChannels<F>, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
{
}

template <EffectFamily F>
void OversampledStage<F>::prepare (double newSampleRate)
{
    // Clears the oversampler's filter history on every prepare.
    oversampler.reset();
    sampleRate = newSampleRate;
    // initProcessing runs only on the first prepare, sized for maxBlock samples; later calls reset
    // and record the new rate.
    if (largestBlock == 0)
        oversampler.initProcessing (maxBlock);
    largestBlock = maxBlock;
}

template <EffectFamily F>
std::optional<juce::dsp::AudioBlock<float>> OversampledStage<F>::acceptedChannels (const juce::dsp::AudioBlock<float>& block) const noexcept
{
    const auto channels = block.getNumChannels();
    // Studio needs exactly one channel; synth needs at least two and works on only the first two.
    const bool rightCount = isSynthFamily<F> ? channels >= 2 : channels == 1;
    // largestBlock is 0 until prepare, so every block with samples is refused before then.
    if (! rightCount || block.getNumSamples() > largestBlock)
        return std::nullopt;
    return block.getSubsetChannelBlock (0, driveChannels<F>);
}

// Every per-channel filter holds the same coefficient object, so one in-place design through
// bilinearLowPass retunes all channels together.
template <EffectFamily F>
DriveFilterBank<F>::DriveFilterBank() : coefficients (filters::makeBiquad())
{
    for (auto& f : perChannel)
    {
        f.coefficients = coefficients;
        f.reset();
    }
}

template <EffectFamily F>
void DriveFilterBank<F>::prepare (double oversampledRate)
{
    for (auto& f : perChannel)
        f.prepare ({ oversampledRate, (juce::uint32) (2 * OversampledStage<F>::maxBlock), 1 });
}

template <EffectFamily F>
void DriveFilterBank<F>::reset() noexcept
{
    for (auto& f : perChannel)
        f.reset();
}

template <EffectFamily F>
void DriveFilterBank<F>::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // Stops at the smaller of the filter count and the block's channel count.
    for (std::size_t ch = 0; ch < perChannel.size() && ch < block.getNumChannels(); ++ch)
    {
        auto* data = block.getChannelPointer (ch);
        auto& filter = perChannel[ch];
        for (std::size_t i = 0; i < block.getNumSamples(); ++i)
            data[i] = filter.processSample (data[i]);
    }
}

template class OversampledStage<EffectFamily::studio>;
template class OversampledStage<EffectFamily::synth>;
template struct DriveFilterBank<EffectFamily::studio>;
template struct DriveFilterBank<EffectFamily::synth>;
} // namespace effects
