// Tremolo oscillator and gain.
#include "effects/modulation/TremoloPedal.h"

#include <cmath>

namespace effects
{
namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

float oscillator (TremoloWave wave, float phase) noexcept
{
    switch (wave)
    {
        // Triangle in -1..1 that starts at its peak: phase 0 gives 1, π gives -1 and 2π gives 1
        // again.
        case TremoloWave::triangle: return 4.0f * std::abs (phase / twoPi - 0.5f) - 1.0f;
        // Pushing the sine through tanh(5·) flattens it into a square with rounded edges; at sin =
        // 1 it gives about 0.9999.
        case TremoloWave::softSquare: return std::tanh (5.0f * std::sin (phase));
        case TremoloWave::sine: break;
    }
    // Sine is also the fallback for any wave value the switch does not list.
    return std::sin (phase);
}
} // namespace

template <EffectFamily F>
void TremoloEffect<F>::updateIncrement() noexcept
{
    // Before prepare, only rateHz is stored and prepare computes the step later. For example, 5 Hz
    // at 48 kHz gives 2π·5/48000, about 0.000654 rad per sample.
    if (sampleRate > 0.0)
        increment = (float) (twoPi * rateHz / sampleRate);
}

template <EffectFamily F>
void TremoloEffect<F>::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    updateIncrement();
    prepared = true;
}

template <EffectFamily F>
void TremoloEffect<F>::process (const juce::dsp::AudioBlock<float>& block)
{
    // With no sample rate the increment would never have been computed, so the block is left
    // untouched.
    if (! canRun (block, prepared) || block.getNumChannels() < minimumChannels<F> || ! (sampleRate > 0.0))
        return;

    for (std::size_t i = 0; i < block.getNumSamples(); ++i)
    {
        // The oscillator plus 1 spans 0..2 and then scales to 0..depth, so gain falls from 1 to 1
        // - depth. With depth 0.8 and the oscillator at 1, gain is 0.2.
        const auto gain = 1.0f - 0.5f * depth * (oscillator (wave, phase) + 1.0f);
        for (std::size_t ch = 0; ch < block.getNumChannels(); ++ch)
            block.getChannelPointer (ch)[i] *= gain;

        // There is one phase step per sample frame, shared by every channel so all channels pulse
        // together. A single subtraction wraps it while the step is below 2π.
        phase += increment;
        if (phase >= twoPi)
            phase -= twoPi;
    }
}

template <EffectFamily F>
void TremoloEffect<F>::applyParameter (const juce::String& name, float v)
{
    if (name == "rate")
    {
        // v 0..1 maps to 0.5..15.5 Hz.
        rateHz = 0.5f + 15.0f * v;
        updateIncrement();
    }
    else if (name == "depth")
    {
        depth = v;
    }
    else if (name == "wave")
    {
        // Thirds of the range: sine below 0.33, triangle below 0.66, soft square above that.
        wave = v < 0.33f ? TremoloWave::sine : (v < 0.66f ? TremoloWave::triangle : TremoloWave::softSquare);
    }
}

template class TremoloEffect<EffectFamily::studio>;
template class TremoloEffect<EffectFamily::synth>;
} // namespace effects
