// The bridge script that gives the page its module object over the native-call transport.
#pragma once
#include <juce_core/juce_core.h>

namespace qorbridge
{
/** The script's JavaScript source, embedded at build time from qor_bridge.js. */
const char* bridgeScriptSource();

/** The script as inserted into a page: a line feed, the script element, a line feed. */
juce::String bridgeScriptTag();
} // namespace qorbridge
