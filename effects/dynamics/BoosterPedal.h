// Booster type: a fixed linear gain on every channel, identical in both families.
#pragma once

#include "effects/AudioEffect.h"
#include "effects/EffectFamily.h"

namespace effects
{
// F changes only the display name; processing is identical in both families and scales every
// channel of the block, with no channel-count limit.
template <EffectFamily F>
class BoosterEffect : public AudioEffect
{
public:
    juce::String getName() const override { return displayName<F> ("Booster"); }

    void prepare (const juce::dsp::ProcessSpec&) override { prepared = true; }

    void process (const juce::dsp::AudioBlock<float>& block) override
    {
        if (canRun (block, prepared))
            for (std::size_t ch = 0; ch < block.getNumChannels(); ++ch)
                juce::FloatVectorOperations::multiply (block.getChannelPointer (ch), gain, (int) block.getNumSamples());
    }

    void applyParameter (const juce::String& name, float v) override
    {
        if (name == "level")
            gain = 1.0f + 5.0f * v;
    }

private:
    // Unity gain, so audio passes unchanged until a "level" value arrives.
    float gain = 1.0f;
    // Set by prepare and passed to canRun on every block.
    std::atomic<bool> prepared { false };
};
} // namespace effects

class BoosterPedal final : public effects::BoosterEffect<EffectFamily::studio> {};
class SynthBoosterPedal final : public effects::BoosterEffect<EffectFamily::synth> {};
