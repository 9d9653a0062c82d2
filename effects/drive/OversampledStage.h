// The skeleton the four drive types share: channel and length rules, 2x oversampling around a
// nonlinear middle section, and per-channel second-order filters running at the oversampled rate.
#pragma once

#include "effects/BlockTools.h"
#include "effects/EffectFamily.h"
#include "effects/FilterDesign.h"

#include <array>
#include <optional>

namespace effects
{
/** Drive effects take exactly one channel (studio) or the first two of two or more (synth). */
template <EffectFamily F>
inline constexpr std::size_t driveChannels = isSynthFamily<F> ? 2 : 1;

template <EffectFamily F>
class OversampledStage
{
public:
    static constexpr std::size_t maxBlock = 8192;

    OversampledStage();

    void prepare (double sampleRate);
    void reset() noexcept { oversampler.reset(); }

    /** The channels of the block the stage works on, or nothing when the block must pass untouched. */
    std::optional<juce::dsp::AudioBlock<float>> acceptedChannels (const juce::dsp::AudioBlock<float>& block) const noexcept;

    /** Upsamples, runs middle(oversampledBlock), downsamples back into audio. */
    template <typename Middle>
    void run (juce::dsp::AudioBlock<float>& audio, Middle&& middle) noexcept
    {
        auto up = oversampler.processSamplesUp (audio);
        middle (up);
        oversampler.processSamplesDown (audio);
    }

    double sampleRate = 48000.0;
    std::size_t largestBlock = 0;

private:
    juce::dsp::Oversampling<float> oversampler;
};

/** One second-order IIR filter per drive channel, sharing one coefficient set. */
template <EffectFamily F>
struct DriveFilterBank
{
    DriveFilterBank();
    void prepare (double oversampledRate);
    void reset() noexcept;
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    filters::Coefficients::Ptr coefficients;
    std::array<juce::dsp::IIR::Filter<float>, driveChannels<F>> perChannel;
};

extern template class OversampledStage<EffectFamily::studio>;
extern template class OversampledStage<EffectFamily::synth>;
extern template struct DriveFilterBank<EffectFamily::studio>;
extern template struct DriveFilterBank<EffectFamily::synth>;
} // namespace effects
