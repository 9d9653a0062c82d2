// Running and preparing chains.
#include "effects/chain/EffectChain.h"

#include "effects/BlockTools.h"

namespace effects
{
void runChain (EffectChain& chain, const juce::dsp::AudioBlock<float>& block) noexcept
{
    for (auto& effect : chain)
    {
        effect->process (block);
        // Scrubbing before the next effect runs zeroes a NaN from one stage before it can enter
        // the next stage's filter state.
        scrubNonFinite (block);
    }
}

void prepareChain (EffectChain& chain, const juce::dsp::ProcessSpec& spec)
{
    for (auto& effect : chain)
        effect->prepare (spec);
}
} // namespace effects
