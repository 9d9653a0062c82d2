// Overdrive, Distortion and Fuzz in both families: oversampled drive, shaper, tone low-pass,
// output level (Fuzz adds a 20 Hz DC blocker per channel).
#pragma once

#include "effects/AudioEffect.h"
#include "effects/drive/DriveVoices.h"
#include "effects/drive/OversampledStage.h"

namespace effects
{
// One drive pedal built from a family F, which fixes the channel layout, and a Voice, which
// supplies the shaper, the parameter mappings, the defaults and whether a DC blocker runs. Process
// checks the channels, runs drive, shaper and tone filter inside the oversampled stage, then
// applies the blocker or the level. applyParameter updates the gains or the tone at any time.
// prepare must run before process or reset do anything.
template <EffectFamily F, typename Voice>
class DriveEffect : public AudioEffect
{
public:
    DriveEffect();

    juce::String getName() const override { return displayName<F> (Voice::typeName); }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void applyParameter (const juce::String& name, float value) override;
    void reset() override;

private:
    void updateTone();
    void clearDcBlockers() noexcept;

    // -1 means no "tone" value has arrived yet, which updateTone turns into Voice::defaultToneHz.
    float tone = -1.0f;
    OversampledStage<F> stage;
    // Points at the voice's static waveshaper and is handed to applyToSamples inside the
    // oversampled block.
    float (*shaper) (float) = &Voice::shape;
    DriveFilterBank<F> toneFilter;
    // Linear gains that start at the voice defaults and are replaced by Voice::drive and
    // Voice::level mappings of incoming values.
    float driveGain = Voice::defaultDrive;
    float outputLevel = Voice::defaultLevel;
    // Set by prepare; while it is false, process and reset return at once.
    std::atomic<bool> prepared { false };

    // Feedback coefficient and per-channel previous input and output of the DC blocker; they are
    // touched only when Voice::blocksDc is true.
    float dcCoefficient = 0.0f;
    std::array<float, driveChannels<F>> dcLastInput {}, dcLastOutput {};
};

// The matching explicit instantiations are in DrivePedals.cpp, so files that include this header
// do not instantiate the template again.
extern template class DriveEffect<EffectFamily::studio, drive::Overdrive>;
extern template class DriveEffect<EffectFamily::synth, drive::Overdrive>;
extern template class DriveEffect<EffectFamily::studio, drive::Distortion>;
extern template class DriveEffect<EffectFamily::synth, drive::Distortion>;
extern template class DriveEffect<EffectFamily::studio, drive::Fuzz>;
extern template class DriveEffect<EffectFamily::synth, drive::Fuzz>;
} // namespace effects

class OverdrivePedal final : public effects::DriveEffect<EffectFamily::studio, effects::drive::Overdrive> {};
class SynthOverdrivePedal final : public effects::DriveEffect<EffectFamily::synth, effects::drive::Overdrive> {};
class DistortionPedal final : public effects::DriveEffect<EffectFamily::studio, effects::drive::Distortion> {};
class SynthDistortionPedal final : public effects::DriveEffect<EffectFamily::synth, effects::drive::Distortion> {};
class FuzzPedal final : public effects::DriveEffect<EffectFamily::studio, effects::drive::Fuzz> {};
class SynthFuzzPedal final : public effects::DriveEffect<EffectFamily::synth, effects::drive::Fuzz> {};
