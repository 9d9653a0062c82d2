// The interface every effect ("pedal") implements, the atomic enabled flag that owners flip
// while the audio thread may be running the effect, and the settings the effect was given, so a
// copy with the same settings can be built (an offline render plays its own copies).
#pragma once

#include <juce_dsp/juce_dsp.h>
#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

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
    /** Unknown names are ignored. Values are meant to lie in 0..1. Not for the audio thread: the
        setting is also remembered (see `getSettings`). */
    void setParameter (const juce::String& name, float value)
    {
        applyParameter (name, value);
        const auto same = std::find_if (settings.begin(), settings.end(), [&] (const auto& s) { return s.first == name; });
        if (same != settings.end())
            settings.erase (same);
        settings.emplace_back (name, value);
    }
    /** Every parameter given so far with its latest value, in the order the latest values were
        given: replaying them on a fresh effect of the same type gives it the same settings. Read
        under the lock its owner edits it under. */
    const std::vector<std::pair<juce::String, float>>& getSettings() const noexcept { return settings; }
    /** Clears tails (delay lines, envelopes, filter memories). */
    virtual void reset() {}

    std::atomic<bool> enabled { true };

protected:
    /** The effect's own handling of a parameter. */
    virtual void applyParameter (const juce::String& name, float value) = 0;

    /** The checks every effect makes first: enabled, prepared, and a block with channels. */
    bool canRun (const juce::dsp::AudioBlock<float>& block, const std::atomic<bool>& prepared) const noexcept
    {
        return enabled.load() && prepared.load() && block.getNumChannels() > 0 && block.getNumSamples() > 0;
    }

private:
    std::vector<std::pair<juce::String, float>> settings;

    JUCE_DECLARE_NON_COPYABLE (AudioEffect)
};
