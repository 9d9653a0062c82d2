// Chorus type: two framework choruses with different centre delays blended (wider in the synth
// family), then a soft clipper.
#pragma once

#include "effects/AudioEffect.h"
#include "effects/EffectFamily.h"

namespace effects
{
// Chorus pedal that runs one voice in place and the other on a scratch copy, then blends them
// according to family.
template <EffectFamily F>
class ChorusEffect : public AudioEffect
{
public:
    ChorusEffect();

    juce::String getName() const override { return displayName<F> ("Chorus"); }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void applyParameter (const juce::String& name, float value) override;
    void reset() override;

    static constexpr std::size_t maxBlock = 8192;
    // Two scratch channels in the synth family and four in the studio family; process refuses
    // blocks with more.
    static constexpr int scratchChannels = isSynthFamily<F> ? 2 : 4;

private:
    void processSlice (const juce::dsp::AudioBlock<float>& slice) noexcept;

    juce::dsp::Chorus<float> chorusA, chorusB;
    float (*clipper) (float);
    // Allocated once at construction for scratchChannels by maxBlock samples.
    juce::AudioBuffer<float> scratch { scratchChannels, (int) maxBlock };
    std::atomic<bool> prepared { false };
    // Set in prepare from the host's maximum block size, clamped to 1..maxBlock.
    std::size_t sliceLength = maxBlock;
};

extern template class ChorusEffect<EffectFamily::studio>;
extern template class ChorusEffect<EffectFamily::synth>;
} // namespace effects

class ChorusPedal final : public effects::ChorusEffect<EffectFamily::studio> {};
class SynthChorusPedal final : public effects::ChorusEffect<EffectFamily::synth> {};
