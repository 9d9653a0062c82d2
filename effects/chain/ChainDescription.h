// Building a chain from its JSON description: an array of {"type", "enabled", "params"}
// objects. The caller swaps the result in under its own lock.
#pragma once

#include "effects/chain/EffectChain.h"

namespace effects
{
using EffectFactory = std::unique_ptr<AudioEffect> (*) (const juce::String& type);

struct BuiltChain
{
    /** False when the text is not a JSON array: the running chain must stay as it is. */
    bool valid = false;
    EffectChain effects;
};

/** Builds the described chain with the family's factory. Effects are prepared with spec when its
    sample rate is above 0; unknown or missing types are skipped. Runs without any lock, on
    objects the audio thread cannot see yet. */
BuiltChain buildChainFromJson (const juce::String& json, EffectFactory factory, const juce::dsp::ProcessSpec& spec);

/** The number a JSON parameter value stands for: numbers as they are, booleans 1 or 0, numeric
    text by its value, anything else 0. */
float parameterValue (const juce::var& value);
} // namespace effects
