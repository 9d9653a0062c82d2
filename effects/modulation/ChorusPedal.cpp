// Chorus processing: voice A on the block, voice B on a copy, blended and soft-clipped.
#include "effects/modulation/ChorusPedal.h"

#include "effects/BlockTools.h"
#include "effects/modulation/SoftClip.h"

namespace effects
{
template <EffectFamily F>
ChorusEffect<F>::ChorusEffect() : clipper (&softclip::chorus)
{
    // Both voices start without feedback, at rate 1, depth 0.25 and mix 0.5.
    for (auto* voice : { &chorusA, &chorusB })
    {
        voice->setFeedback (0.0f);
        voice->setRate (1.0f);
        voice->setDepth (0.25f);
        voice->setMix (0.5f);
    }
    // The different centre delays of 15 and 22 ms keep the two voices from lining up.
    chorusA.setCentreDelay (15.0f);
    chorusB.setCentreDelay (22.0f);
}

template <EffectFamily F>
void ChorusEffect<F>::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The slice length is clamped to 1..8192 so every slice fits in the scratch buffer.
    sliceLength = juce::jlimit<std::size_t> (1, maxBlock, spec.maximumBlockSize);
    // Both voices are prepared for the full scratch channel count and one slice length.
    const juce::dsp::ProcessSpec voiceSpec { spec.sampleRate, (juce::uint32) sliceLength, (juce::uint32) scratchChannels };
    chorusA.prepare (voiceSpec);
    chorusB.prepare (voiceSpec);
    prepared = true;
}

template <EffectFamily F>
void ChorusEffect<F>::process (const juce::dsp::AudioBlock<float>& block)
{
    // Blocks that are too long or have too many channels for the scratch buffer pass untouched.
    if (! canRun (block, prepared) || block.getNumChannels() < minimumChannels<F>
        || block.getNumSamples() > maxBlock || block.getNumChannels() > (std::size_t) scratchChannels)
        return;

    forEachSlice (block, sliceLength, [this] (const juce::dsp::AudioBlock<float>& slice) { processSlice (slice); });
}

template <EffectFamily F>
void ChorusEffect<F>::processSlice (const juce::dsp::AudioBlock<float>& slice) noexcept
{
    const auto channels = slice.getNumChannels();
    const auto n = slice.getNumSamples();
    // A view into the preallocated scratch buffer, sized to the slice, so nothing is allocated
    // here.
    auto copy = juce::dsp::AudioBlock<float> (scratch).getSubsetChannelBlock (0, channels).getSubBlock (0, n);
    // The copy is taken before voice A overwrites the slice, so voice B sees the same dry input.
    copy.copyFrom (slice);

    auto a = slice;
    chorusA.process (juce::dsp::ProcessContextReplacing<float> (a));
    chorusB.process (juce::dsp::ProcessContextReplacing<float> (copy));

    // Synth weights the left output toward voice A and the right toward voice B, which widens the
    // stereo image.
    if constexpr (isSynthFamily<F>)
    {
        auto* left = slice.getChannelPointer (0);
        auto* right = slice.getChannelPointer (1);
        const auto* bLeft = copy.getChannelPointer (0);
        const auto* bRight = copy.getChannelPointer (1);
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto aLeft = left[i], aRight = right[i];
            left[i] = 0.75f * aLeft + 0.45f * bLeft[i];
            right[i] = 0.45f * aRight + 0.75f * bRight[i];
        }
    }
    else
    {
        // Studio gives each voice a weight of 0.6, so the sum can exceed the input level before
        // the clipper.
        slice.multiplyBy (0.6f);
        slice.addProductOf (copy, 0.6f);
    }

    // The soft clipper runs on the blended slice.
    applyToSamples (slice, clipper);
}

template <EffectFamily F>
void ChorusEffect<F>::applyParameter (const juce::String& name, float v)
{
    if (name == "rate")
    {
        // Rate runs from 0.05 Hz at 0 to about 2.73 Hz at 1; voice B runs 1.37 times faster, about
        // 3.74 Hz, so the two voices drift apart.
        const auto rateA = 0.05f * std::exp (4.0f * v);
        chorusA.setRate (juce::jlimit (0.0f, 99.0f, rateA));
        chorusB.setRate (juce::jlimit (0.0f, 99.0f, 1.37f * rateA));
    }
    else if (name == "depth")
    {
        // Depth spans 0.05..0.5 for voice A and 0.02..0.27 for voice B.
        chorusA.setDepth (juce::jlimit (0.0f, 1.0f, 0.05f + 0.45f * v));
        chorusB.setDepth (juce::jlimit (0.0f, 1.0f, 0.02f + 0.25f * v));
    }
    else if (name == "mix")
    {
        // Both voices get the same mix.
        chorusA.setMix (juce::jlimit (0.0f, 1.0f, v));
        chorusB.setMix (juce::jlimit (0.0f, 1.0f, v));
    }
}

template <EffectFamily F>
void ChorusEffect<F>::reset()
{
    if (! prepared)
        return;
    chorusA.reset();
    chorusB.reset();
}

template class ChorusEffect<EffectFamily::studio>;
template class ChorusEffect<EffectFamily::synth>;
} // namespace effects
