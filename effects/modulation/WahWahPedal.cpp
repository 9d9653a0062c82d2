// Wah processing in 16-sample slices, retuning the band-pass once per slice.
#include "effects/modulation/WahWahPedal.h"

#include "effects/FilterDesign.h"

#include <cmath>

namespace effects
{
namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
// The filter is retuned once per 16 samples, about every third of a millisecond at 48 kHz.
constexpr std::size_t sliceLength = 16;
} // namespace

template <EffectFamily F>
WahWahEffect<F>::WahWahEffect()
{
    bandPass.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
    bandPass.setResonance (3.5f);
}

template <EffectFamily F>
float WahWahEffect<F>::centreHz (float oscillatorValue) const noexcept
{
    // In oscillator mode, sweep sets a base of 400..1200 Hz and the oscillator adds ±600 Hz, then
    // the result is clamped to 200..3000. Sweep 0 with value -1 gives -200, which becomes 200.
    if (speed > 0.0f)
        return juce::jlimit (200.0f, 3000.0f, 400.0f + 800.0f * sweep + 600.0f * oscillatorValue);
    // In manual mode the centre is linear in sweep over 250..2500 Hz; sweep 0.5 gives 1375 Hz.
    return 250.0f + 2250.0f * sweep;
}

template <EffectFamily F>
void WahWahEffect<F>::updateIncrement() noexcept
{
    // A speed of 0 gives a zero step and a fixed centre. Otherwise the oscillator runs at 0.5 +
    // 4.5·speed Hz, so speed 1 gives 5 Hz.
    increment = (speed > 0.0f && sampleRate > 0.0) ? (float) ((0.5 + 4.5 * speed) * twoPi / sampleRate) : 0.0f;
}

template <EffectFamily F>
void WahWahEffect<F>::prepare (const juce::dsp::ProcessSpec& spec)
{
    channels = channelCapacity<F> (spec.numChannels);
    sampleRate = spec.sampleRate;
    bandPass.prepare ({ spec.sampleRate, spec.maximumBlockSize, (juce::uint32) channels });
    // Clears any filter memory left from an earlier rate or stream.
    bandPass.reset();
    // The step depends on the rate, so it is recomputed in case speed was set before prepare.
    updateIncrement();
    prepared = true;
}

template <EffectFamily F>
void WahWahEffect<F>::process (const juce::dsp::AudioBlock<float>& block)
{
    if (! canRun (block, prepared) || block.getNumChannels() < minimumChannels<F> || block.getNumChannels() > channels
        || ! (sampleRate > 0.0))
        return;

    for (std::size_t start = 0; start < block.getNumSamples(); start += sliceLength)
    {
        // The last slice can be shorter. A 100-sample block gives six slices of 16 and one of 4.
        const auto n = std::min (sliceLength, block.getNumSamples() - start);
        float value = 0.0f;
        if (speed > 0.0f)
        {
            // The oscillator is read at the slice start, then advanced by the slice's full length,
            // so its rate matches per-sample stepping.
            value = std::sin (phase);
            phase += increment * (float) n;
            if (phase >= twoPi)
                phase -= twoPi;
        }
        // The centre goes through filters::limitCutoff with the sample rate before it becomes the
        // band-pass cutoff.
        bandPass.setCutoffFrequency ((float) filters::limitCutoff (centreHz (value), sampleRate));
        // getSubBlock returns a view, so the filter writes straight into the caller's block.
        auto slice = block.getSubBlock (start, n);
        bandPass.process (juce::dsp::ProcessContextReplacing<float> (slice));
    }
    // A fixed gain of 2 is applied to the whole block after all slices are filtered.
    block.multiplyBy (2.0f);
}

template <EffectFamily F>
void WahWahEffect<F>::applyParameter (const juce::String& name, float v)
{
    if (name == "sweep")
        sweep = v;
    else if (name == "speed")
    {
        // Only the step changes; the oscillator phase carries on from where it was.
        speed = v;
        updateIncrement();
    }
}

template <EffectFamily F>
void WahWahEffect<F>::reset()
{
    // Before prepare the filter is left alone.
    if (prepared)
        bandPass.reset();
}

template class WahWahEffect<EffectFamily::studio>;
template class WahWahEffect<EffectFamily::synth>;
} // namespace effects
