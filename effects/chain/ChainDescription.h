// Chain descriptions: the JSON text the page sends (an array of {"type", "enabled", "params"}
// objects), and the same description taken from a running chain, from which a copy with the same
// settings is built. The caller swaps a built chain in under its own lock.
#pragma once

#include "effects/chain/EffectChain.h"

#include <utility>
#include <vector>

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

/** One effect of a chain as a description holds it. */
struct EffectDescription
{
    juce::String type;
    bool enabled = true;
    /** In the order they are to be given. */
    std::vector<std::pair<juce::String, float>> parameters;
};
using ChainDescription = std::vector<EffectDescription>;

/** The description of a chain the caller keeps from being edited (it holds the chain's lock):
    each effect's catalog type, enabled flag and settings. Effects that are not of the catalog are
    left out. */
ChainDescription describeChain (const EffectChain& chain);

/** A new chain as described, made with the family's factory, each effect prepared with spec (when
    its sample rate is above 0) before its settings are given, as a chain the page builds up is.
    Unknown types are skipped. Runs without any lock. */
EffectChain buildChain (const ChainDescription& description, EffectFactory factory, const juce::dsp::ProcessSpec& spec);

/** The number a JSON parameter value stands for: numbers as they are, booleans 1 or 0, numeric
    text by its value, anything else 0. */
float parameterValue (const juce::var& value);
} // namespace effects
