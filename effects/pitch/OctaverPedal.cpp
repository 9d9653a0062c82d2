// Octaver processing: shifted copy at ratio 0.5 mixed with the dry signal.
#include "effects/pitch/OctaverPedal.h"

namespace effects
{
template <EffectFamily F>
OctaverEffect<F>::OctaverEffect()
{
    // A ratio of 0.5 shifts one octave down. prepare sets it again for each shifter.
    for (auto& s : shifters)
        s.pitchRatio = 0.5f;
}

template <EffectFamily F>
void OctaverEffect<F>::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    for (auto& s : shifters)
    {
        s.sampleRate = spec.sampleRate;
        s.pitchRatio = 0.5f;
        // Clears the frames and phase history left from any earlier rate.
        s.clear();
    }
    prepared = true;
}

template <EffectFamily F>
void OctaverEffect<F>::process (const juce::dsp::AudioBlock<float>& block)
{
    const auto channels = block.getNumChannels();
    const auto n = block.getNumSamples();
    // Blocks over maxBlock samples or more than 4 channels are left untouched, because the dry
    // buffer only holds 4 channels of maxBlock samples.
    if (! canRun (block, prepared) || channels < minimumChannels<F> || channels > 4 || n > maxBlock)
        return;

    // Channels at or beyond shifterCount pass through dry. A synth-family block with 4 channels
    // has only its first two shifted.
    for (std::size_t ch = 0; ch < std::min (channels, shifterCount); ++ch)
    {
        auto* data = block.getChannelPointer (ch);
        auto* copy = dry.getWritePointer ((int) ch);
        // The input is saved before the shifter overwrites it in place.
        juce::FloatVectorOperations::copy (copy, data, (int) n);
        shifters[ch].process (data, (int) n);
        // The result is subLevel·shifted + dryLevel·dry, an even sum with both gains at their
        // default of 1.
        juce::FloatVectorOperations::multiply (data, subLevel, (int) n);
        juce::FloatVectorOperations::addWithMultiply (data, copy, dryLevel, (int) n);
    }
}

template <EffectFamily F>
void OctaverEffect<F>::applyParameter (const juce::String& name, float v)
{
    // sub spans 0..2, so v = 0.5 gives the shifted copy unity gain. dry spans 0..1.
    if (name == "sub")
        subLevel = 2.0f * v;
    else if (name == "dry")
        dryLevel = v;
}

template <EffectFamily F>
void OctaverEffect<F>::reset()
{
    // Before prepare the shifters are left alone.
    if (prepared)
        for (auto& s : shifters)
            s.clear();
}

template class OctaverEffect<EffectFamily::studio>;
template class OctaverEffect<EffectFamily::synth>;
} // namespace effects
