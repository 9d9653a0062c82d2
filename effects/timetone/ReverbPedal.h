// Reverb type: the framework's comb-and-allpass room; mono on the first channel (studio) or
// stereo on the first two (synth).
#pragma once

#include "effects/AudioEffect.h"
#include "effects/EffectFamily.h"

namespace effects
{
template <EffectFamily F>
class ReverbEffect : public AudioEffect
{
public:
    ReverbEffect();

    juce::String getName() const override { return displayName<F> ("Reverb"); }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void applyParameter (const juce::String& name, float value) override;
    void reset() override;

private:
    juce::Reverb reverb;
    juce::Reverb::Parameters parameters;
    std::atomic<bool> prepared { false };
};

extern template class ReverbEffect<EffectFamily::studio>;
extern template class ReverbEffect<EffectFamily::synth>;
} // namespace effects

class ReverbPedal final : public effects::ReverbEffect<EffectFamily::studio> {};
class SynthReverbPedal final : public effects::ReverbEffect<EffectFamily::synth> {};
