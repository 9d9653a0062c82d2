// The interface every effect ("pedal") implements, and the atomic enabled flag that owners flip
// while the audio thread may be running the effect.
#pragma once

#include <juce_dsp/juce_dsp.h>
#include <atomic>

class AudioEffect
{
public:
    AudioEffect() = default;
    virtual ~AudioEffect() = default;

    /** Display name: the catalog type name, prefixed with "Synth" for the synth family. */
    virtual juce::String getName() const = 0;
    /** Sizes and clears the processing state for this format; marks the effect prepared. */
    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;
    /** Processes every channel of the block in place; never allocates, locks or waits. */
    virtual void process (const juce::dsp::AudioBlock<float>& block) = 0;
    /** Unknown names are ignored. Values are meant to lie in 0..1. */
    virtual void setParameter (const juce::String& name, float value) = 0;
    /** Clears tails (delay lines, envelopes, filter memories). */
    virtual void reset() {}

    std::atomic<bool> enabled { true };

protected:
    /** The checks every effect makes first: enabled, prepared, and a block with channels. */
    bool canRun (const juce::dsp::AudioBlock<float>& block, const std::atomic<bool>& prepared) const noexcept
    {
        return enabled.load() && prepared.load() && block.getNumChannels() > 0 && block.getNumSamples() > 0;
    }

private:
    JUCE_DECLARE_NON_COPYABLE (AudioEffect)
};
