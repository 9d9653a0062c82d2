// Non-finite sample scrub used after every effect of a chain.
#include "effects/BlockTools.h"

#include <cmath>

namespace effects
{
void scrubNonFinite (const juce::dsp::AudioBlock<float>& block) noexcept
{
    applyToSamples (block, [] (float x) { return std::isfinite (x) ? x : 0.0f; });
}
} // namespace effects
