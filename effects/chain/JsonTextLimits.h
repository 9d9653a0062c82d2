// The one scan of outside JSON text that must pass before juce::JSON::parse: its recursive descent
// overflows the stack on deep nesting, and it reads a number's integer digits into an int64 and its
// exponent into an int without overflow checks. Used by the chain descriptions here and by the
// shared layer's guard for every other JSON text the program takes in.
#pragma once
#include <juce_core/juce_core.h>

namespace effects
{
/** True when arrays and objects nest no deeper than `maxNesting` and no number has more than 18
    integer digits or 6 exponent digits, every minus sign outside strings leads a number, and no
    string starts with a number of more than 6 exponent digits. Brackets, digits and signs inside
    strings do not count otherwise. One pass
    over the UTF-8 bytes, without recursion, so the scan itself is safe on any input. */
bool jsonTextWithinLimits (const juce::String& text, int maxNesting);
} // namespace effects
