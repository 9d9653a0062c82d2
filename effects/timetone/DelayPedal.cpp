// Delay processing: 0.2 % per-sample glide of the delay time, Lagrange read, feedback write.
#include "effects/timetone/DelayPedal.h"

namespace effects
{
template <EffectFamily F>
DelayEffect<F>::DelayEffect() = default;

template <EffectFamily F>
float DelayEffect<F>::delaySamplesFor (float ms) const noexcept
{
    // The delay is at least one sample: 400 ms at 48 kHz gives 19200. Here it is not capped at
    // maxDelaySamples; the glide caps it.
    return std::max ((float) (ms / 1000.0 * sampleRate), 1.0f);
}

template <EffectFamily F>
void DelayEffect<F>::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    line.prepare ({ spec.sampleRate, spec.maximumBlockSize, (juce::uint32) lineChannels });
    targetDelay = delaySamplesFor (timeMs);
    // At prepare the delay starts on its target, so the first block does not glide.
    currentDelay = std::min (targetDelay, (float) maxDelaySamples);
    prepared = true;
}

template <EffectFamily F>
void DelayEffect<F>::process (const juce::dsp::AudioBlock<float>& block)
{
    if (! canRun (block, prepared) || ! (sampleRate > 0.0))
        return;
    // The studio family needs exactly one channel. The synth family needs at least two and
    // processes only the first two.
    const bool rightCount = isSynthFamily<F> ? block.getNumChannels() >= 2 : block.getNumChannels() == 1;
    if (! rightCount)
        return;

    for (std::size_t i = 0; i < block.getNumSamples(); ++i)
    {
        if (std::abs (targetDelay - currentDelay) > 0.1f)
            currentDelay = juce::jlimit (0.0f, (float) maxDelaySamples, currentDelay + (targetDelay - currentDelay) * 0.002f);

        for (std::size_t ch = 0; ch < lineChannels; ++ch)
        {
            auto& sample = block.getChannelPointer (ch)[i];
            // Reading before writing gives the echo for the current delay; the input plus the
            // scaled echo then feeds the line.
            const auto echo = line.popSample ((int) ch, currentDelay);
            line.pushSample ((int) ch, sample + echo * feedback);
            sample += echo * wetLevel;
        }
    }
}

template <EffectFamily F>
void DelayEffect<F>::applyParameter (const juce::String& name, float v)
{
    if (name == "time")
    {
        timeMs = 1500.0f * v;
        // Before prepare only timeMs is stored; prepare converts it to samples.
        if (sampleRate > 0.0)
            targetDelay = delaySamplesFor (timeMs);
    }
    else if (name == "level")
        wetLevel = v;
    else if (name == "feedback")
        feedback = 0.95f * v;
}

template <EffectFamily F>
void DelayEffect<F>::reset()
{
    if (prepared)
        line.reset();
}

template class DelayEffect<EffectFamily::studio>;
template class DelayEffect<EffectFamily::synth>;
} // namespace effects
