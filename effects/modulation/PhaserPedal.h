// Phaser type: the framework phaser followed by a soft clipper.
#pragma once

#include "effects/AudioEffect.h"
#include "effects/EffectFamily.h"

namespace effects
{
template <EffectFamily F>
class PhaserEffect : public AudioEffect
{
public:
    PhaserEffect();

    juce::String getName() const override { return displayName<F> ("Phaser"); }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void applyParameter (const juce::String& name, float value) override;
    void reset() override;

private:
    juce::dsp::Phaser<float> phaser;
    float (*clipper) (float);
    std::atomic<bool> prepared { false };
    // Both stay 0 until prepare. process then rejects every block, because any channel count
    // exceeds 0.
    std::size_t channels = 0, sliceLength = 0;
    // Defaults to 48 kHz so that a freq change made before prepare can still be capped; prepare
    // overwrites it.
    double sampleRate = 48000.0;
    // The chosen centre before the sample-rate cap. It is 800 Hz until freq is first set, and freq
    // itself only picks 400, 1200 or 2500 Hz.
    float centreHz = 800.0f;
};

extern template class PhaserEffect<EffectFamily::studio>;
extern template class PhaserEffect<EffectFamily::synth>;
} // namespace effects

// Final concrete types, one per family, over the shared template.
class PhaserPedal final : public effects::PhaserEffect<EffectFamily::studio> {};
class SynthPhaserPedal final : public effects::PhaserEffect<EffectFamily::synth> {};
