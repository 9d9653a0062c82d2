// AmpSim type: band-limited tanh amplifier stage with five voicings, in both families.
#pragma once

#include "effects/AudioEffect.h"
#include "effects/drive/OversampledStage.h"

#include <type_traits>

namespace effects
{
/** One amplifier voicing: drive factor and the band edges around the shaper. */
struct AmpVoicing
{
    float driveFactor;
    float highPassHz;
    float lowPassHz;
};

/** The voicing chosen by a "mode" value: index round(4 v), 4 and above the brightest. */
AmpVoicing ampVoicingFor (int index) noexcept;

template <EffectFamily F>
class AmpSimulatorEffect : public AudioEffect
{
public:
    AmpSimulatorEffect();

    juce::String getName() const override { return displayName<F> ("AmpSim"); }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void applyParameter (const juce::String& name, float value) override;
    void reset() override;

private:
    using StudioFilter = juce::dsp::StateVariableTPTFilter<float>;
    using Filter = std::conditional_t<isSynthFamily<F>, DriveFilterBank<F>, StudioFilter>;

    void updateFilters();
    static void runFilter (Filter& filter, juce::dsp::AudioBlock<float>& block) noexcept;

    OversampledStage<F> stage;
    float (*shaper) (float) = [] (float x) { return std::tanh (x); };
    Filter highPass, lowPass;
    float gain = 1.0f;
    int voicingIndex = 1;
    float outputLevel = 0.8f;
    std::atomic<bool> prepared { false };
};

extern template class AmpSimulatorEffect<EffectFamily::studio>;
extern template class AmpSimulatorEffect<EffectFamily::synth>;
} // namespace effects

class AmpSimulatorPedal final : public effects::AmpSimulatorEffect<EffectFamily::studio> {};
class SynthAmpSimulatorPedal final : public effects::AmpSimulatorEffect<EffectFamily::synth> {};
