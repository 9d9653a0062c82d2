// Flanger parameter mappings and processing.
#include "effects/modulation/FlangerPedal.h"

#include "effects/BlockTools.h"
#include "effects/modulation/SoftClip.h"

namespace effects
{
template <EffectFamily F>
FlangerEffect<F>::FlangerEffect() : clipper (&softclip::sweep)
{
    // Starts at centre delay 2 with half mix, rate 1, depth 0.25 and no feedback.
    flanger.setCentreDelay (2.0f);
    flanger.setMix (0.5f);
    flanger.setRate (1.0f);
    flanger.setDepth (0.25f);
    flanger.setFeedback (0.0f);
}

template <EffectFamily F>
void FlangerEffect<F>::prepare (const juce::dsp::ProcessSpec& spec)
{
    channels = channelCapacity<F> (spec.numChannels);
    // At least one sample, so a zero maximum block size still gives a usable slice length.
    sliceLength = std::max<std::size_t> (spec.maximumBlockSize, 1);
    // Prepared for sliceLength samples, the size handed to forEachSlice.
    flanger.prepare ({ spec.sampleRate, (juce::uint32) sliceLength, (juce::uint32) channels });
    prepared = true;
}

template <EffectFamily F>
void FlangerEffect<F>::process (const juce::dsp::AudioBlock<float>& block)
{
    // Blocks with more channels than prepared for pass untouched.
    if (! canRun (block, prepared) || block.getNumChannels() < minimumChannels<F> || block.getNumChannels() > channels)
        return;

    forEachSlice (block, sliceLength, [this] (const juce::dsp::AudioBlock<float>& slice)
    {
        auto audio = slice;
        flanger.process (juce::dsp::ProcessContextReplacing<float> (audio));
    });
    // The clipper runs once over the whole block after every slice has been flanged.
    applyToSamples (block, clipper);
}

template <EffectFamily F>
void FlangerEffect<F>::applyParameter (const juce::String& name, float v)
{
    if (name == "rate")
        flanger.setRate (juce::jlimit (0.0f, 99.0f, 0.05f * std::exp (4.0f * v)));
    else if (name == "depth")
        flanger.setDepth (juce::jlimit (0.0f, 1.0f, 0.1f + 0.8f * v));
    else if (name == "res")
        flanger.setFeedback (juce::jlimit (-1.0f, 1.0f, -0.95f + 1.9f * v));
    else if (name == "mode")
    {
        // Rounding 2v picks the setting: v below 0.25 gives 0, 0.25 up to below 0.75 gives 1, and
        // 0.75 or more gives 2.
        const auto index = (int) std::round (2.0f * v);
        // Index 0 or below (including negative v) gives 1, index 1 gives 3, anything higher gives
        // 6.
        flanger.setCentreDelay (index <= 0 ? 1.0f : (index == 1 ? 3.0f : 6.0f));
    }
}

template <EffectFamily F>
void FlangerEffect<F>::reset()
{
    // Before prepare nothing is reset.
    if (prepared)
        flanger.reset();
}

template class FlangerEffect<EffectFamily::studio>;
template class FlangerEffect<EffectFamily::synth>;
} // namespace effects
