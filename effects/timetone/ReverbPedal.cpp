// Reverb parameter set and processing.
#include "effects/timetone/ReverbPedal.h"

namespace effects
{
template <EffectFamily F>
ReverbEffect<F>::ReverbEffect()
{
    parameters.roomSize = 0.5f;
    parameters.damping = 0.5f;
    parameters.wetLevel = 0.3f;
    // Dry level 1 adds the reverb on top of the unaltered input.
    parameters.dryLevel = 1.0f;
    parameters.width = 0.8f;
    parameters.freezeMode = 0.0f;
    reverb.setParameters (parameters);
}

template <EffectFamily F>
void ReverbEffect<F>::prepare (const juce::dsp::ProcessSpec& spec)
{
    reverb.setSampleRate (spec.sampleRate);
    // Parameters are sent again after the rate change, and reset clears the tail.
    reverb.setParameters (parameters);
    reverb.reset();
    prepared = true;
}

template <EffectFamily F>
void ReverbEffect<F>::process (const juce::dsp::AudioBlock<float>& block)
{
    if (! canRun (block, prepared) || block.getNumChannels() < minimumChannels<F>)
        return;

    const auto n = (int) block.getNumSamples();
    // Synth works in stereo on the first two channels and studio in mono on the first; any further
    // channels are left untouched.
    if constexpr (isSynthFamily<F>)
        reverb.processStereo (block.getChannelPointer (0), block.getChannelPointer (1), n);
    else
        reverb.processMono (block.getChannelPointer (0), n);
}

template <EffectFamily F>
void ReverbEffect<F>::applyParameter (const juce::String& name, float v)
{
    if (name == "time")
        parameters.roomSize = 0.1f + 0.9f * v;
    else if (name == "feedback")
        parameters.damping = v;
    else if (name == "level")
        parameters.wetLevel = 0.8f * v;
    else if (name == "mode")
    {
        // Round(2v) gives three positions: v below 0.25 sets width 0.3, below 0.75 sets 0.8, and
        // above that sets 1.0.
        const auto index = (int) std::round (2.0f * v);
        parameters.width = index == 0 ? 0.3f : (index == 1 ? 0.8f : 1.0f);
    }
    else
        return;

    // Dry level and freeze are forced on every update, so freeze mode stays off.
    parameters.dryLevel = 1.0f;
    parameters.freezeMode = 0.0f;
    reverb.setParameters (parameters);
}

template <EffectFamily F>
void ReverbEffect<F>::reset()
{
    // Before prepare there is no sample rate, so reset is skipped.
    if (prepared)
        reverb.reset();
}

template class ReverbEffect<EffectFamily::studio>;
template class ReverbEffect<EffectFamily::synth>;
} // namespace effects
