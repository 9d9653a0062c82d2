// Processing of the single-filter drive effects.
#include "effects/drive/DrivePedals.h"

namespace effects
{
// Designs the tone filter at once so its coefficients are valid before prepare, using the stage's
// default rate of 48000 Hz until prepare supplies the real one.
template <EffectFamily F, typename Voice>
DriveEffect<F, Voice>::DriveEffect()
{
    updateTone();
}

template <EffectFamily F, typename Voice>
void DriveEffect<F, Voice>::updateTone()
{
    // A negative tone (the initial -1) selects the voice's default cutoff; otherwise, for example,
    // Overdrive with tone 0.5 gives 500 + 6500 * 0.5 = 3750 Hz.
    const auto cutoff = tone < 0.0f ? Voice::defaultToneHz : Voice::toneHz (tone);
    // The filter runs inside the oversampled section, so the low-pass is designed for twice the
    // stage's base rate.
    filters::bilinearLowPass (*toneFilter.coefficients, cutoff, 2.0 * stage.sampleRate, Voice::inverseQ);
}

template <EffectFamily F, typename Voice>
void DriveEffect<F, Voice>::clearDcBlockers() noexcept
{
    // Zeroes the per-channel DC-blocker history so a new stream does not start from samples of the
    // previous one.
    dcLastInput.fill (0.0f);
    dcLastOutput.fill (0.0f);
}

template <EffectFamily F, typename Voice>
void DriveEffect<F, Voice>::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The stage must hold the new rate before updateTone reads it, and the filter bank is prepared
    // at the doubled rate it will actually run at.
    stage.prepare (spec.sampleRate);
    toneFilter.prepare (2.0 * spec.sampleRate);
    updateTone();
    if constexpr (Voice::blocksDc)
    {
        // One-pole DC-blocker feedback coefficient taken from the base rate; at 48000 Hz it is 1 -
        // 125.66371 / 48000, about 0.9974.
        dcCoefficient = (float) (1.0 - 125.66371 / spec.sampleRate);
        clearDcBlockers();
    }
    prepared = true;
}

template <EffectFamily F, typename Voice>
void DriveEffect<F, Voice>::process (const juce::dsp::AudioBlock<float>& block)
{
    if (! canRun (block, prepared))
        return;
    // Nothing comes back for a wrong channel count or a block longer than the prepared length, and
    // the block then passes unchanged.
    auto accepted = stage.acceptedChannels (block);
    if (! accepted)
        return;

    auto& audio = *accepted;
    // Within the upsampled block the order is drive gain, then waveshaper, then tone low-pass, all
    // at twice the base rate.
    stage.run (audio, [this] (juce::dsp::AudioBlock<float>& up)
    {
        up.multiplyBy (driveGain);
        applyToSamples (up, shaper);
        toneFilter.process (up);
    });

    // The DC blocker runs at the base rate after downsampling: y[n] = R * y[n-1] + x[n] - x[n-1],
    // where R is the coefficient from prepare.
    if constexpr (Voice::blocksDc)
    {
        for (std::size_t ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            auto* data = audio.getChannelPointer (ch);
            auto x1 = dcLastInput[ch], y1 = dcLastOutput[ch];
            for (std::size_t i = 0; i < audio.getNumSamples(); ++i)
            {
                const auto x = data[i];
                y1 = dcCoefficient * y1 + x - x1;
                x1 = x;
                // The output level scales only the written sample, so the stored y1 stays the
                // blocker's own state and a level change does not disturb its history.
                data[i] = y1 * outputLevel;
            }
            // Each channel's history carries over into the next block.
            dcLastInput[ch] = x1;
            dcLastOutput[ch] = y1;
        }
    }
    else
    {
        audio.multiplyBy (outputLevel);
    }
}

template <EffectFamily F, typename Voice>
void DriveEffect<F, Voice>::applyParameter (const juce::String& name, float v)
{
    // Fuzz listens for "fuzz" here rather than "drive"; names that match no branch are ignored.
    if (name == Voice::driveParameter)
        driveGain = Voice::drive (v);
    else if (name == "level")
        outputLevel = Voice::level (v);
    else if (name == "tone")
    {
        tone = v;
        updateTone();
    }
}

template <EffectFamily F, typename Voice>
void DriveEffect<F, Voice>::reset()
{
    // Before the first prepare nothing is reset.
    if (! prepared)
        return;
    stage.reset();
    toneFilter.reset();
    clearDcBlockers();
}

template class DriveEffect<EffectFamily::studio, drive::Overdrive>;
template class DriveEffect<EffectFamily::synth, drive::Overdrive>;
template class DriveEffect<EffectFamily::studio, drive::Distortion>;
template class DriveEffect<EffectFamily::synth, drive::Distortion>;
template class DriveEffect<EffectFamily::studio, drive::Fuzz>;
template class DriveEffect<EffectFamily::synth, drive::Fuzz>;
} // namespace effects
