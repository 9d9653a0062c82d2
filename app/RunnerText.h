// Text at the headless runner's edges: input lines may hold any bytes, and every line it prints
// must stay valid JSON in valid UTF-8 for whatever reads its output.
#pragma once
#include <juce_core/juce_core.h>

#include <string>

namespace runnertext
{
/** The line as text; every byte that does not start a well-formed UTF-8 sequence becomes U+FFFD. */
juce::String decodeUtf8Lossy (const std::string& bytes);

/** {"error":"<message>"} with quotes, backslashes and control characters escaped. */
juce::String errorLine (const juce::String& message);

/** A pushed event as one line: {"event":"<name>","payload":<payload as JSON>}. A text payload
    (the timeline status) stays a JSON string, exactly the text a page would receive. */
juce::String eventLine (const juce::String& event, const juce::var& payload);
} // namespace runnertext
