// JSON text for the page: always valid for JSON.parse and pure ASCII, whatever the var holds.
#pragma once
#include <juce_core/juce_core.h>

namespace qorweb
{
/** Void, undefined, non-finite numbers and values JSON cannot carry (methods, binary data,
    non-dynamic objects) become null; text outside printable ASCII is written as \u escapes. */
juce::String toPageJson (const juce::var& value);
} // namespace qorweb
