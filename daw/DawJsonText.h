// Text pieces of the timeline's JSON reports: numbers in the fixed formats the page reads, and
// strings escaped so that a report parses whatever a file path or a name contains.
// Pure functions, safe on any thread (not on the audio thread: they allocate).
#pragma once
#include <juce_core/juce_core.h>

namespace dawjson
{
/** value with exactly `decimals` digits after the point, as juce::String (value, decimals)
    writes it; a value that is not finite is written as 0 so the text stays JSON. */
juce::String fixed (double value, int decimals);

/** value in general notation with at most six significant digits and no trailing zeros
    (120, 128.5, 133.333), as juce::String (value, 0) writes it; not finite gives 0. */
juce::String general (double value);

/** text as a quoted JSON string: double quote, backslash and every control character escaped. */
juce::String quoted (const juce::String& text);
} // namespace dawjson
