// Compressor type: framework compressor, tone low-pass and output gain, in both families.
#pragma once

#include "effects/AudioEffect.h"
#include "effects/EffectFamily.h"
#include "effects/FilterDesign.h"

#include <type_traits>

namespace effects
{
// Compressor pedal whose family picks the tone filter type and the accepted channel counts.
template <EffectFamily F>
class CompressorEffect : public AudioEffect
{
public:
    CompressorEffect();

    juce::String getName() const override { return displayName<F> ("Compressor"); }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void applyParameter (const juce::String& name, float value) override;
    void reset() override;

private:
    using StudioTone = juce::dsp::StateVariableTPTFilter<float>;
    using SynthTone = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, filters::Coefficients>;

    void updateTone();

    juce::dsp::Compressor<float> compressor;
    // Synth uses the duplicated biquad; studio uses the state-variable filter.
    std::conditional_t<isSynthFamily<F>, SynthTone, StudioTone> toneFilter;
    float outputGain = 1.0f;
    std::atomic<bool> prepared { false };
    // -1 means no "tone" value has arrived, so toneCutoffHz returns the 10 kHz default.
    float tone = -1.0f;
    // The 48000 default is what the constructor's updateTone designs against before prepare.
    double sampleRate = 48000.0;
    // Zero until prepare, so process refuses every block with channels before then.
    std::size_t channels = 0;
};

extern template class CompressorEffect<EffectFamily::studio>;
extern template class CompressorEffect<EffectFamily::synth>;
} // namespace effects

class CompressorPedal final : public effects::CompressorEffect<EffectFamily::studio> {};
class SynthCompressorPedal final : public effects::CompressorEffect<EffectFamily::synth> {};
