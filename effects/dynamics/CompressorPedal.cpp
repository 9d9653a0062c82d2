// Compressor: peak-detecting compression, then a tone low-pass, then the output gain.
#include "effects/dynamics/CompressorPedal.h"

namespace effects
{
namespace
{
constexpr float defaultToneHz = 10000.0f;

float toneCutoffHz (float tone) noexcept
{
    // Tone 0..1 spans 1000..13000 Hz, and 0.5 gives 7000 Hz; the default of 10 kHz applies while
    // tone is still the initial -1.
    return tone < 0.0f ? defaultToneHz : 1000.0f + 12000.0f * tone;
}
} // namespace

template <EffectFamily F>
CompressorEffect<F>::CompressorEffect()
{
    // A 0 dB threshold with ratio 1 leaves the level untouched until "sustain" is set.
    compressor.setThreshold (0.0f);
    compressor.setRatio (1.0f);
    compressor.setAttack (1.0f);
    compressor.setRelease (250.0f);

    if constexpr (isSynthFamily<F>)
    {
        // The synth tone filter is a duplicated biquad whose copies share one coefficient object;
        // the studio one is a state-variable low-pass.
        toneFilter.state = filters::makeBiquad();
    }
    else
    {
        toneFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        toneFilter.setResonance (0.3f);
    }
    updateTone();
}

template <EffectFamily F>
void CompressorEffect<F>::updateTone()
{
    const auto cutoff = toneCutoffHz (tone);
    if constexpr (isSynthFamily<F>)
        filters::bilinearLowPass (*toneFilter.state, cutoff, sampleRate, 1.0 / 0.3);
    else
        toneFilter.setCutoffFrequency ((float) filters::limitCutoff (cutoff, sampleRate));
}

template <EffectFamily F>
void CompressorEffect<F>::prepare (const juce::dsp::ProcessSpec& spec)
{
    channels = channelCapacity<F> (spec.numChannels);
    const juce::dsp::ProcessSpec sized { spec.sampleRate, spec.maximumBlockSize, (juce::uint32) channels };
    // The rate is stored before updateTone, which designs against it.
    sampleRate = spec.sampleRate;
    compressor.prepare (sized);
    toneFilter.prepare (sized);
    updateTone();
    // The filter state is cleared only after the new coefficients are in place.
    toneFilter.reset();
    prepared = true;
}

template <EffectFamily F>
void CompressorEffect<F>::process (const juce::dsp::AudioBlock<float>& block)
{
    // Blocks with more channels than prepared for pass untouched, since the compressor and filter
    // hold state only for `channels` channels.
    if (! canRun (block, prepared) || block.getNumChannels() < minimumChannels<F> || block.getNumChannels() > channels)
        return;

    auto audio = block;
    juce::dsp::ProcessContextReplacing<float> context (audio);
    // Order: compress, then tone filter, then output gain.
    compressor.process (context);
    toneFilter.process (context);
    audio.multiplyBy (outputGain);
}

template <EffectFamily F>
void CompressorEffect<F>::applyParameter (const juce::String& name, float v)
{
    if (name == "sustain")
    {
        // Sustain moves threshold (-5 to -40 dB) and ratio (1.5 to 20) together; 0.5 gives -22.5
        // dB at 10.75:1. The max keeps the ratio at least 1.
        compressor.setThreshold (-5.0f - 35.0f * v);
        compressor.setRatio (std::max (1.0f, 1.5f + 18.5f * v));
    }
    else if (name == "attack")
    {
        // Attack spans 1..50 ms for 0..1.
        compressor.setAttack (std::max (0.0f, 1.0f + 49.0f * v));
    }
    else if (name == "tone")
    {
        tone = v;
        updateTone();
    }
    else if (name == "level")
    {
        // Output gain spans 0.5..4 for 0..1.
        outputGain = 0.5f + 3.5f * v;
    }
}

template <EffectFamily F>
void CompressorEffect<F>::reset()
{
    if (! prepared)
        return;
    compressor.reset();
    toneFilter.reset();
}

template class CompressorEffect<EffectFamily::studio>;
template class CompressorEffect<EffectFamily::synth>;
} // namespace effects
