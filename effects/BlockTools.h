// Small in-place helpers on audio blocks shared by the effects and their owners.
#pragma once

#include <juce_dsp/juce_dsp.h>
#include <algorithm>

namespace effects
{
/** Replaces every NaN or infinite sample by 0, so one faulty stage cannot poison the next. */
void scrubNonFinite (const juce::dsp::AudioBlock<float>& block) noexcept;

/** Calls fn on consecutive sub-blocks of at most maxLength samples (framework processors are
    sized for the prepared block length; a longer host block is fed to them in pieces). */
template <typename Fn>
void forEachSlice (const juce::dsp::AudioBlock<float>& block, std::size_t maxLength, Fn&& fn)
{
    const auto total = block.getNumSamples();
    maxLength = std::max<std::size_t> (maxLength, 1);

    for (std::size_t start = 0; start < total; start += maxLength)
        fn (block.getSubBlock (start, std::min (maxLength, total - start)));
}

/** Applies a float-to-float function to every sample of the block. */
template <typename Fn>
void applyToSamples (const juce::dsp::AudioBlock<float>& block, Fn&& fn) noexcept
{
    for (std::size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto* data = block.getChannelPointer (ch);
        for (std::size_t i = 0; i < block.getNumSamples(); ++i)
            data[i] = fn (data[i]);
    }
}
} // namespace effects
