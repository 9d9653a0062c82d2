/*
 * Wraps the embedded bridge script in a script element for page insertion.
 */
#include "bridge/BridgeScript.h"

namespace qorbridge
{
juce::String bridgeScriptTag()
{
    return "\n<script>" + juce::String::fromUTF8 (bridgeScriptSource()) + "</script>\n";
}
} // namespace qorbridge
