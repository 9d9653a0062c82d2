// Flanger type: a short-delay framework chorus with feedback, followed by a soft clipper.
#pragma once

#include "effects/AudioEffect.h"
#include "effects/EffectFamily.h"

namespace effects
{
// getName passes the family and the base name to displayName; everything else is shared by both
// families.
template <EffectFamily F>
class FlangerEffect : public AudioEffect
{
public:
    FlangerEffect();

    juce::String getName() const override { return displayName<F> ("Flanger"); }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void applyParameter (const juce::String& name, float value) override;
    void reset() override;

private:
    juce::dsp::Chorus<float> flanger;
    // Plain function pointer to the per-sample shaper. It has no default value, so the constructor
    // must set it before process runs.
    float (*clipper) (float);
    // Atomic, so a thread other than the one calling prepare can read it without a data race.
    std::atomic<bool> prepared { false };
    std::size_t channels = 0, sliceLength = 0;
};

// These extern declarations stop every includer from instantiating the members again; the explicit
// instantiations live in one source file.
extern template class FlangerEffect<EffectFamily::studio>;
extern template class FlangerEffect<EffectFamily::synth>;
} // namespace effects

class FlangerPedal final : public effects::FlangerEffect<EffectFamily::studio> {};
class SynthFlangerPedal final : public effects::FlangerEffect<EffectFamily::synth> {};
