// Delay type: feedback echo whose delay time glides smoothly to a new setting; one channel in
// the studio family, the first two (sharing one glide) in the synth family.
#pragma once

#include "effects/AudioEffect.h"
#include "effects/EffectFamily.h"

namespace effects
{
template <EffectFamily F>
class DelayEffect : public AudioEffect
{
public:
    static constexpr int maxDelaySamples = 192000;

    DelayEffect();

    juce::String getName() const override { return displayName<F> ("Delay"); }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void applyParameter (const juce::String& name, float value) override;
    void reset() override;

private:
    static constexpr std::size_t lineChannels = isSynthFamily<F> ? 2 : 1;

    float delaySamplesFor (float ms) const noexcept;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> line { maxDelaySamples };
    double sampleRate = 0.0;
    float timeMs = 400.0f;
    float feedback = 0.4f;
    float wetLevel = 0.3f;
    float currentDelay = 0.0f;
    float targetDelay = 0.0f;
    std::atomic<bool> prepared { false };
};

extern template class DelayEffect<EffectFamily::studio>;
extern template class DelayEffect<EffectFamily::synth>;
} // namespace effects

class DelayPedal final : public effects::DelayEffect<EffectFamily::studio> {};
class SynthDelayPedal final : public effects::DelayEffect<EffectFamily::synth> {};
