// VoiceCorrection type: wraps the correction core; identical in both families (1..4 channels).
#pragma once

#include "effects/AudioEffect.h"
#include "effects/EffectFamily.h"
#include "effects/pitch/QorVoiceCorrectionCore.h"

#include <memory>

namespace effects
{
// Parameters arrive as 0..1 and are stored into the core's atomics. Prepare and reset forward to
// the core, and reset does nothing before prepare.
template <EffectFamily F>
class VoiceCorrectionEffect : public AudioEffect
{
public:
    juce::String getName() const override { return displayName<F> ("VoiceCorrection"); }

    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        core->prepare (spec.sampleRate);
        // This flag, checked by canRun, gates process separately from the core's own prepared
        // flag.
        prepared = true;
    }

    void process (const juce::dsp::AudioBlock<float>& block) override
    {
        if (canRun (block, prepared))
            core->process (block);
    }

    void applyParameter (const juce::String& name, float value) override
    {
        const auto v = juce::jlimit (0.0f, 1.0f, value);
        if (name == "speed")
            core->speed = v;
        else if (name == "humanize")
            core->humanize = v;
        else if (name == "key")
            core->key = juce::jlimit (0, 12, (int) std::round (12.0f * value));
        else if (name == "amount")
            core->amount = v;
    }

    void reset() override
    {
        if (prepared)
            core->clear();
    }

private:
    // The core holds about 250 kB of shifter frames and delay rings: keep it on the heap.
    std::unique_ptr<QorVoiceCorrectionCore> core = std::make_unique<QorVoiceCorrectionCore>();
    // The core is allocated at construction, so every method can dereference it without a check.
    std::atomic<bool> prepared { false };
};
} // namespace effects

class VoiceCorrectionPedal final : public effects::VoiceCorrectionEffect<EffectFamily::studio> {};
class SynthVoiceCorrectionPedal final : public effects::VoiceCorrectionEffect<EffectFamily::synth> {};
