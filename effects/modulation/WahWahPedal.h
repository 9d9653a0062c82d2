// WahWah type: a resonant band-pass swept by hand ("sweep") or by its own oscillator ("speed").
#pragma once

#include "effects/AudioEffect.h"
#include "effects/EffectFamily.h"

namespace effects
{
template <EffectFamily F>
class WahWahEffect : public AudioEffect
{
public:
    WahWahEffect();

    juce::String getName() const override { return displayName<F> ("WahWah"); }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void applyParameter (const juce::String& name, float value) override;
    void reset() override;

    /** Band-pass centre for the current settings and oscillator value (-1..1). */
    float centreHz (float oscillatorValue) const noexcept;

private:
    void updateIncrement() noexcept;

    juce::dsp::StateVariableTPTFilter<float> bandPass;
    double sampleRate = 0.0;
    float sweep = 0.5f;
    float speed = 0.0f;
    float phase = 0.0f;
    float increment = 0.0f;
    std::atomic<bool> prepared { false };
    std::size_t channels = 0;
};

extern template class WahWahEffect<EffectFamily::studio>;
extern template class WahWahEffect<EffectFamily::synth>;
} // namespace effects

class WahWahPedal final : public effects::WahWahEffect<EffectFamily::studio> {};
class SynthWahWahPedal final : public effects::WahWahEffect<EffectFamily::synth> {};
