// NoiseGate: threshold and a slow or fast ballistics mode, applied to the running gate at once.
#include "effects/dynamics/NoiseGatePedal.h"

namespace effects
{
template <EffectFamily F>
NoiseGateEffect<F>::NoiseGateEffect()
{
    applySettings();
}

// Pushes all four stored settings to the gate; it runs from the constructor, after prepare, and
// after each recognised parameter.
template <EffectFamily F>
void NoiseGateEffect<F>::applySettings()
{
    gate.setThreshold (thresholdDb);
    gate.setRatio (ratio);
    gate.setAttack (attackMs);
    gate.setRelease (releaseMs);
}

template <EffectFamily F>
void NoiseGateEffect<F>::prepare (const juce::dsp::ProcessSpec& spec)
{
    // channelCapacity decides how many channels the gate is prepared for; process refuses blocks
    // with more.
    channels = channelCapacity<F> (spec.numChannels);
    gate.prepare ({ spec.sampleRate, spec.maximumBlockSize, (juce::uint32) channels });
    applySettings();
    prepared = true;
}

template <EffectFamily F>
void NoiseGateEffect<F>::process (const juce::dsp::AudioBlock<float>& block)
{
    if (! canRun (block, prepared) || block.getNumChannels() < minimumChannels<F> || block.getNumChannels() > channels)
        return;

    auto audio = block;
    gate.process (juce::dsp::ProcessContextReplacing<float> (audio));
}

template <EffectFamily F>
void NoiseGateEffect<F>::applyParameter (const juce::String& name, float v)
{
    if (name == "threshold")
    {
        // Threshold spans -80..0 dB; 0.5 gives -40 dB.
        thresholdDb = -80.0f + 80.0f * v;
    }
    else if (name == "mode")
    {
        // Mode switches three settings together: fast at 0.5 or above (2 ms, 120 ms, 10:1), slow
        // below (5 ms, 250 ms, 4:1).
        const bool fast = v >= 0.5f;
        attackMs = fast ? 2.0f : 5.0f;
        releaseMs = fast ? 120.0f : 250.0f;
        ratio = fast ? 10.0f : 4.0f;
    }
    else
    {
        // Unrecognised names return here, so the gate is not set again for nothing.
        return;
    }
    applySettings();
}

template <EffectFamily F>
void NoiseGateEffect<F>::reset()
{
    if (prepared)
        gate.reset();
}

template class NoiseGateEffect<EffectFamily::studio>;
template class NoiseGateEffect<EffectFamily::synth>;
} // namespace effects
