// Phaser parameter mappings and processing.
#include "effects/modulation/PhaserPedal.h"

#include "effects/BlockTools.h"
#include "effects/modulation/SoftClip.h"

namespace effects
{
// Starts at a 0.5 Hz rate, 0.85 depth, no feedback and an even dry/wet mix. The clipper is
// softclip::sweep, which is tanh(1.2x)/1.2.
template <EffectFamily F>
PhaserEffect<F>::PhaserEffect() : clipper (&softclip::sweep)
{
    phaser.setRate (0.5f);
    phaser.setDepth (0.85f);
    phaser.setFeedback (0.0f);
    phaser.setMix (0.5f);
    phaser.setCentreFrequency (centreHz);
}

template <EffectFamily F>
void PhaserEffect<F>::prepare (const juce::dsp::ProcessSpec& spec)
{
    channels = channelCapacity<F> (spec.numChannels);
    // At least one sample, so a host that reports a maximum block size of 0 still gets a non-zero
    // slice length.
    sliceLength = std::max<std::size_t> (spec.maximumBlockSize, 1);
    sampleRate = spec.sampleRate;
    phaser.prepare ({ spec.sampleRate, (juce::uint32) sliceLength, (juce::uint32) channels });
    // Caps the centre at 0.45 of the sample rate. At 48 kHz the cap is 21600 Hz and never bites;
    // at 4 kHz it is 1800 Hz, which would lower 2500 Hz.
    phaser.setCentreFrequency (std::min (centreHz, (float) (0.45 * sampleRate)));
    prepared = true;
}

template <EffectFamily F>
void PhaserEffect<F>::process (const juce::dsp::AudioBlock<float>& block)
{
    // Blocks with more channels than prepare allowed pass through unprocessed, as do blocks with
    // fewer than the family's minimum.
    if (! canRun (block, prepared) || block.getNumChannels() < minimumChannels<F> || block.getNumChannels() > channels)
        return;

    // Works in pieces of at most sliceLength samples, the block size the phaser was prepared for.
    forEachSlice (block, sliceLength, [this] (const juce::dsp::AudioBlock<float>& slice)
    {
        // ProcessContextReplacing needs a non-const block, so the const slice is copied; the copy
        // is still a view of the same samples.
        auto audio = slice;
        phaser.process (juce::dsp::ProcessContextReplacing<float> (audio));
    });
    // The clipper runs once over the whole block, after all slices have been phased.
    applyToSamples (block, clipper);
}

template <EffectFamily F>
void PhaserEffect<F>::applyParameter (const juce::String& name, float v)
{
    // The rate is exponential in v: v = 0 gives 0.069 Hz, v = 0.5 about 0.51 Hz (0.069·e²), and v
    // = 1 about 3.77 Hz.
    if (name == "rate")
        phaser.setRate (juce::jlimit (0.0f, 99.0f, 0.069f * std::exp (4.0f * v)));
    else if (name == "depth")
        phaser.setDepth (juce::jlimit (0.0f, 1.0f, 0.1f + 0.75f * v));
    else if (name == "res")
        phaser.setFeedback (juce::jlimit (-1.0f, 1.0f, -0.95f + 1.9f * v));
    else if (name == "freq")
    {
        // std::round sends halves away from zero. v below 0.25 picks 400 Hz, v from 0.25 up to
        // 0.75 picks 1200 Hz, and v of 0.75 or more picks 2500 Hz.
        const auto index = (int) std::round (2.0f * v);
        centreHz = index <= 0 ? 400.0f : (index == 1 ? 1200.0f : 2500.0f);
        // centreHz keeps the uncapped choice, so a later prepare at a higher rate caps it again
        // from the chosen value.
        phaser.setCentreFrequency (std::min (centreHz, (float) (0.45 * sampleRate)));
    }
}

template <EffectFamily F>
void PhaserEffect<F>::reset()
{
    // Before prepare the phaser is left alone.
    if (prepared)
        phaser.reset();
}

template class PhaserEffect<EffectFamily::studio>;
template class PhaserEffect<EffectFamily::synth>;
} // namespace effects
