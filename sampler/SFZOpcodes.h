// Which opcodes a line holds, which of them the loader understands, the numbered opcode families
// (loccN, set_ccN, ampeg_decay_onccN, ...) and the summary of the ones it ignores.
#pragma once
#include "sampler/SFZRegion.h"
#include <juce_core/juce_core.h>
#include <optional>
#include <set>

namespace sfzopcodes
{
/** Names of the opcodes written on a line (each word directly followed by "="), in order. */
juce::StringArray namesOn (const juce::String& line);

/** True for the opcodes with a fixed name that the loader reads (sample, lokey, ampeg_attack, ...). */
bool isFixedName (const juce::String& name);

/** True when the loader reads the opcode (fixed names and the numbered families). */
bool isRead (const juce::String& name);

/** Controller number N of a name written as prefix + N + suffix (N in 0..127), or -1. */
int controllerOf (const juce::String& name, juce::StringRef prefix, juce::StringRef suffix = {});

/** The target and controller of an envelope, amplitude or volume controller opcode, in any of its
    spellings (ampeg_decay_onccN, ampeg_decay_ccN, ampeg_decayccN). */
std::optional<ControllerModulation> modulationOf (const juce::String& name);

/** "N opcodes ignorados: a, b, c" for the names given ("" when there are none). */
juce::String ignoredSummary (const std::set<juce::String>& names);
} // namespace sfzopcodes
