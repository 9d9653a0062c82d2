// The script every page gets at document start: window.__JUCE__ with the announced native
// functions and the event backend that talks to the native side.
#pragma once
#include <juce_core/juce_core.h>

namespace qorweb
{
juce::String buildPageScript (const juce::StringArray& nativeFunctionNames);

/** Script that hands an event to the page's listeners of eventId; the payload travels as JSON
    text and reaches the listeners parsed. */
juce::String buildEmitScript (const juce::String& eventId, const juce::var& payload);
} // namespace qorweb
