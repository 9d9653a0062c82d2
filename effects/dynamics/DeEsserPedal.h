// DeEsser type: wraps the de-esser core; the studio family takes 1..4 channels, the synth 2..4.
#pragma once

#include "effects/AudioEffect.h"
#include "effects/EffectFamily.h"
#include "effects/dynamics/QorDeEsserCore.h"

namespace effects
{
template <EffectFamily F>
class DeEsserEffect : public AudioEffect
{
public:
    juce::String getName() const override { return displayName<F> ("DeEsser"); }

    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        // The core is told the spec's channel count and later refuses blocks with more channels
        // than this or than its own limit of four.
        core.prepare (spec.sampleRate, (int) spec.numChannels);
        prepared = true;
    }

    void process (const juce::dsp::AudioBlock<float>& block) override
    {
        // Besides canRun, the family's minimum channel count must be met; otherwise the block
        // passes untouched.
        if (canRun (block, prepared) && block.getNumChannels() >= minimumChannels<F>)
            core.process (block);
    }

    void applyParameter (const juce::String& name, float value) override
    {
        // Clamping first keeps every mapping below inside its stated range.
        const auto v = juce::jlimit (0.0f, 1.0f, value);
        if (name == "freq")
            core.frequency = 3000.0f * std::pow (3.3333333f, v);
        else if (name == "threshold")
            core.threshold = -60.0f + 60.0f * v;
        else if (name == "range")
            core.range = 24.0f * v;
        else if (name == "listen")
            core.listen = v >= 0.5f;
    }

    void reset() override
    {
        if (prepared)
            core.reset();
    }

private:
    QorDeEsserCore core;
    // Set by prepare and passed to canRun; reset does nothing while it is false.
    std::atomic<bool> prepared { false };
};
} // namespace effects

class DeEsserPedal final : public effects::DeEsserEffect<EffectFamily::studio> {};
class SynthDeEsserPedal final : public effects::DeEsserEffect<EffectFamily::synth> {};
