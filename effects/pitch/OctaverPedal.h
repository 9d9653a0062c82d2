// Octaver type: adds a copy one octave down; the studio family shifts up to four channels, the
// synth family the first two.
#pragma once

#include "effects/AudioEffect.h"
#include "effects/EffectFamily.h"
#include "effects/pitch/QorPitchShifter.h"

#include <array>

namespace effects
{
template <EffectFamily F>
class OctaverEffect : public AudioEffect
{
public:
    // The largest block process accepts; the dry buffer is sized to it.
    static constexpr std::size_t maxBlock = 8192;
    // The synth family gets 2 shifters and the studio family 4. Channels beyond this count receive
    // no octave.
    static constexpr std::size_t shifterCount = isSynthFamily<F> ? 2 : 4;

    OctaverEffect();

    juce::String getName() const override { return displayName<F> ("Octaver"); }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void applyParameter (const juce::String& name, float value) override;
    void reset() override;

private:
    std::array<QorPitchShifter, shifterCount> shifters;
    // Always 4 channels of maxBlock samples, allocated at construction, so process itself never
    // allocates.
    juce::AudioBuffer<float> dry { 4, (int) maxBlock };
    // Gains for the shifted copy and the dry signal. Both are 1 until the sub and dry parameters
    // arrive.
    float subLevel = 1.0f, dryLevel = 1.0f;
    double sampleRate = 0.0;
    // Atomic, so process and reset can read the flag that prepare sets without a data race.
    std::atomic<bool> prepared { false };
};

extern template class OctaverEffect<EffectFamily::studio>;
extern template class OctaverEffect<EffectFamily::synth>;
} // namespace effects

class OctaverPedal final : public effects::OctaverEffect<EffectFamily::studio> {};
class SynthOctaverPedal final : public effects::OctaverEffect<EffectFamily::synth> {};
