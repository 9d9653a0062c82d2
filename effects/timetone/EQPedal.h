// EQ type: low shelf at 150 Hz, peak at 1 kHz, high shelf at 4 kHz, and an output level.
#pragma once

#include "effects/AudioEffect.h"
#include "effects/EffectFamily.h"
#include "effects/FilterDesign.h"

namespace effects
{
template <EffectFamily F>
class EQEffect : public AudioEffect
{
public:
    EQEffect();

    juce::String getName() const override { return displayName<F> ("EQ"); }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void applyParameter (const juce::String& name, float value) override;
    void reset() override;

private:
    using Band = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, filters::Coefficients>;

    // Recomputes the three coefficient sets from the dB fields and sampleRate; it does nothing
    // before a rate is known.
    void updateBands() noexcept;

    Band lowShelf, peak, highShelf;
    double sampleRate = 0.0;
    // Shelf and peak gains in dB, from −15 to +15.
    float lowDb = 0.0f, midDb = 0.0f, highDb = 0.0f;
    float outputLevel = 1.0f;
    std::atomic<bool> prepared { false };
    // Set by prepare; process rejects blocks wider than this.
    std::size_t channels = 0;
};

extern template class EQEffect<EffectFamily::studio>;
extern template class EQEffect<EffectFamily::synth>;
} // namespace effects

class EQPedal final : public effects::EQEffect<EffectFamily::studio> {};
class SynthEQPedal final : public effects::EQEffect<EffectFamily::synth> {};
