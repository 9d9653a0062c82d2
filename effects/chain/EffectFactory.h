// Creation of effects by catalog type name: the studio family, the synth family, and the
// timeline's track factory (synth family). Names are compared exactly; unknown names give null.
#pragma once

#include "effects/AudioEffect.h"

#include <array>
#include <memory>

namespace effects
{
/** The 18 type names of the catalog, in catalog order. */
extern const std::array<const char*, 18> catalogTypeNames;

/** A new, unprepared, enabled studio-family effect, or null for an unknown type. */
std::unique_ptr<AudioEffect> createStudioEffect (const juce::String& type);
/** A new, unprepared, enabled synth-family effect, or null for an unknown type. */
std::unique_ptr<AudioEffect> createSynthEffect (const juce::String& type);
/** The catalog type an effect of either family was made as ("Reverb" for a "SynthReverb"), or
    empty for an effect that is not of the catalog. */
juce::String catalogTypeOf (const AudioEffect& effect);
} // namespace effects

/** The timeline engine's factory for track, clip and master effects (synth family). */
std::unique_ptr<AudioEffect> dawCreateTrackFx (const juce::String& type);
