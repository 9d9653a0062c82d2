// The two implementation families of every effect type: the studio family runs on the mono live
// inputs, the synth family on stereo instrument, pad, track, clip and master chains.
#pragma once

#include <juce_core/juce_core.h>
#include <algorithm>
#include <cstddef>

enum class EffectFamily
{
    studio,
    synth
};

namespace effects
{
template <EffectFamily F>
inline constexpr bool isSynthFamily = (F == EffectFamily::synth);

/** Fewest channels a family's effect needs before it touches a block. */
template <EffectFamily F>
inline constexpr std::size_t minimumChannels = isSynthFamily<F> ? 2 : 1;

/** "Compressor" for the studio family, "SynthCompressor" for the synth family. */
template <EffectFamily F>
juce::String displayName (const char* typeName)
{
    return isSynthFamily<F> ? juce::String ("Synth") + typeName : juce::String (typeName);
}

/** Channels to size per-channel state for: the processing format's count, never below the family's minimum. */
template <EffectFamily F>
std::size_t channelCapacity (std::size_t specChannels)
{
    return std::max (specChannels, minimumChannels<F>);
}
} // namespace effects
