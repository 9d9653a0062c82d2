// Tremolo type: an amplitude oscillator (sine, triangle or soft square) shared by all channels.
#pragma once

#include "effects/AudioEffect.h"
#include "effects/EffectFamily.h"

namespace effects
{
// Oscillator shapes that the wave parameter chooses by thirds of its range.
enum class TremoloWave
{
    sine,
    triangle,
    softSquare
};

template <EffectFamily F>
class TremoloEffect : public AudioEffect
{
public:
    juce::String getName() const override { return displayName<F> ("Tremolo"); }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void applyParameter (const juce::String& name, float value) override;

private:
    void updateIncrement() noexcept;

    // Stays 0 until prepare. While it is 0, process does nothing and updateIncrement leaves
    // increment unchanged.
    double sampleRate = 0.0;
    // Radians in [0, 2π). Neither prepare nor anything else in this type resets it, so the sweep
    // continues across blocks and prepares.
    float phase = 0.0f;
    float increment = 0.0f;
    // 5 Hz, the same rate that a rate parameter of 0.3 gives (0.5 + 15·0.3).
    float rateHz = 5.0f;
    // Used unclamped as given; the default 0.8 swings gain between 1 and 0.2.
    float depth = 0.8f;
    TremoloWave wave = TremoloWave::sine;
    // Atomic, so process can read the flag that prepare sets without a data race.
    std::atomic<bool> prepared { false };
};

extern template class TremoloEffect<EffectFamily::studio>;
extern template class TremoloEffect<EffectFamily::synth>;
} // namespace effects

class TremoloPedal final : public effects::TremoloEffect<EffectFamily::studio> {};
class SynthTremoloPedal final : public effects::TremoloEffect<EffectFamily::synth> {};
