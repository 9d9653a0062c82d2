// AmpSim: high-pass, drive, tanh, low-pass at twice the device rate.
#include "effects/drive/AmpSimulatorPedal.h"

namespace effects
{
namespace
{
// This value is passed as r to the bilinear designs (r = 1/Q), giving Q 0.7071, the same resonance
// the studio filters are set to.
constexpr double butterworthInverseQ = 1.0 / 0.7071;
} // namespace

AmpVoicing ampVoicingFor (int index) noexcept
{
    // The columns are drive factor, high-pass edge and low-pass edge in Hz; index 1 is the voicing
    // a new effect starts with.
    static constexpr AmpVoicing voicings[] = {
        { 1.2f, 60.0f, 4000.0f },
        { 1.0f, 80.0f, 5500.0f },
        { 1.8f, 130.0f, 4500.0f },
        { 3.0f, 160.0f, 6500.0f },
        { 4.5f, 220.0f, 7500.0f },
    };
    // Out-of-range indices clamp: -3 gives the first row and 9 gives the last.
    return voicings[juce::jlimit (0, 4, index)];
}

template <EffectFamily F>
AmpSimulatorEffect<F>::AmpSimulatorEffect()
{
    // Studio filters are state-variable filters whose type and resonance are fixed once here.
    // Synth filters get their coefficients written by updateFilters.
    if constexpr (! isSynthFamily<F>)
    {
        highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        highPass.setResonance (0.7071f);
        lowPass.setResonance (0.7071f);
    }
    updateFilters();
}

template <EffectFamily F>
void AmpSimulatorEffect<F>::updateFilters()
{
    const auto voicing = ampVoicingFor (voicingIndex);
    // The filters run inside the oversampled stage, so they are designed for twice the stage's
    // rate. At 44.1 kHz that is 88.2 kHz.
    const auto rate = 2.0 * stage.sampleRate;
    if constexpr (isSynthFamily<F>)
    {
        filters::bilinearHighPass (*highPass.coefficients, voicing.highPassHz, rate, butterworthInverseQ);
        filters::bilinearLowPass (*lowPass.coefficients, voicing.lowPassHz, rate, butterworthInverseQ);
    }
    else
    {
        highPass.setCutoffFrequency (voicing.highPassHz);
        lowPass.setCutoffFrequency (voicing.lowPassHz);
    }
}

template <EffectFamily F>
void AmpSimulatorEffect<F>::runFilter (Filter& filter, juce::dsp::AudioBlock<float>& block) noexcept
{
    if constexpr (isSynthFamily<F>)
        filter.process (block);
    else
        filter.process (juce::dsp::ProcessContextReplacing<float> (block));
}

template <EffectFamily F>
void AmpSimulatorEffect<F>::prepare (const juce::dsp::ProcessSpec& spec)
{
    stage.prepare (spec.sampleRate);
    const auto rate = 2.0 * spec.sampleRate;
    if constexpr (isSynthFamily<F>)
    {
        highPass.prepare (rate);
        lowPass.prepare (rate);
    }
    else
    {
        const juce::dsp::ProcessSpec upSpec { rate, (juce::uint32) (2 * OversampledStage<F>::maxBlock), 1 };
        highPass.prepare (upSpec);
        lowPass.prepare (upSpec);
    }
    // Retuning happens after the filters are prepared, so the coefficients match the new rate.
    // prepared is set last, so process refuses blocks until everything is ready.
    updateFilters();
    prepared = true;
}

template <EffectFamily F>
void AmpSimulatorEffect<F>::process (const juce::dsp::AudioBlock<float>& block)
{
    if (! canRun (block, prepared))
        return;
    auto accepted = stage.acceptedChannels (block);
    if (! accepted)
        return;

    auto& audio = *accepted;
    // Example: a gain parameter of 0.5 gives gain 6. With voicing 1 (drive factor 1.0), each
    // sample is multiplied by 6 before tanh.
    const auto drive = gain * ampVoicingFor (voicingIndex).driveFactor;
    stage.run (audio, [this, drive] (juce::dsp::AudioBlock<float>& up)
    {
        runFilter (highPass, up);
        up.multiplyBy (drive);
        applyToSamples (up, shaper);
        runFilter (lowPass, up);
    });
    audio.multiplyBy (outputLevel);
}

template <EffectFamily F>
void AmpSimulatorEffect<F>::applyParameter (const juce::String& name, float v)
{
    if (name == "gain")
        gain = 1.0f + 10.0f * v;
    else if (name == "level")
        outputLevel = v;
    else if (name == "mode")
    {
        // This is round(4 v), so 0.6 gives 2.4 and selects voicing 2. Negatives clamp to 0 here,
        // and values past 1 clamp to 4 in ampVoicingFor.
        voicingIndex = std::max (0, (int) std::round (v * 4.0f));
        updateFilters();
    }
}

template <EffectFamily F>
void AmpSimulatorEffect<F>::reset()
{
    // Filter and stage state is sized in prepare, so there is nothing to clear before it has run.
    if (! prepared)
        return;
    stage.reset();
    highPass.reset();
    lowPass.reset();
}

template class AmpSimulatorEffect<EffectFamily::studio>;
template class AmpSimulatorEffect<EffectFamily::synth>;
} // namespace effects
