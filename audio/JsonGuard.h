// Limits on JSON text from outside (runner lines, page messages, stored scenes) checked before
// juce::JSON::parse, whose recursive descent would overflow the stack on deeply nested input and
// whose number reading overflows on very long digit runs.
#pragma once
#include <juce_core/juce_core.h>

namespace qoraudio
{
/** Deeper nesting than any message of this program uses; shallow enough for any thread's stack. */
constexpr int maxJsonNesting = 256;

/** Larger than any command line, page message or stored document of this program. */
constexpr size_t maxJsonBytes = 64 * 1024 * 1024;

/** True when the text's arrays and objects nest no deeper than maxJsonNesting, no number has more
    than 18 integer digits or 6 exponent digits (juce::JSON::parse would overflow on them), and the
    text is no longer than maxJsonBytes. Brackets and digits inside strings do not count. */
bool jsonWithinLimits (const juce::String& text);

/** juce::JSON::parse behind the limits: text beyond them fails like any invalid JSON. */
juce::Result parseJsonWithinLimits (const juce::String& text, juce::var& result);

/** The parsed value, or a void var when the text is invalid or beyond the limits. */
juce::var parseJsonWithinLimits (const juce::String& text);
} // namespace qoraudio
