// An ordered, exclusively owned list of effects, and how an owner runs it on a block.
#pragma once

#include "effects/AudioEffect.h"

#include <memory>
#include <vector>

namespace effects
{
using EffectChain = std::vector<std::unique_ptr<AudioEffect>>;

/** Runs every effect in order on the block and scrubs non-finite samples after each one, so a
    faulty effect can neither poison the state of the effects after it nor reach the output.
    The caller holds (try-locks) its effect lock. */
void runChain (EffectChain& chain, const juce::dsp::AudioBlock<float>& block) noexcept;

/** Prepares every effect of the chain with the processing format. */
void prepareChain (EffectChain& chain, const juce::dsp::ProcessSpec& spec);
} // namespace effects
