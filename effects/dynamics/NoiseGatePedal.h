// NoiseGate type: the framework's downward expander with two ballistics settings.
#pragma once

#include "effects/AudioEffect.h"
#include "effects/EffectFamily.h"

namespace effects
{
// Noise gate pedal; the stored settings are the truth and applySettings copies them into the gate,
// so values set before prepare survive it.
template <EffectFamily F>
class NoiseGateEffect : public AudioEffect
{
public:
    NoiseGateEffect();

    juce::String getName() const override { return displayName<F> ("NoiseGate"); }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void applyParameter (const juce::String& name, float value) override;
    void reset() override;

private:
    void applySettings();

    juce::dsp::NoiseGate<float> gate;
    std::atomic<bool> prepared { false };
    // The defaults equal the slow mode with the threshold at -80 dB.
    float thresholdDb = -80.0f, ratio = 4.0f, attackMs = 5.0f, releaseMs = 250.0f;
    // Zero until prepare, so process refuses every block with channels before then.
    std::size_t channels = 0;
};

extern template class NoiseGateEffect<EffectFamily::studio>;
extern template class NoiseGateEffect<EffectFamily::synth>;
} // namespace effects

class NoiseGatePedal final : public effects::NoiseGateEffect<EffectFamily::studio> {};
class SynthNoiseGatePedal final : public effects::NoiseGateEffect<EffectFamily::synth> {};
