// Command tables of the engines that are not part of the program yet: the timeline and file
// tables are still empty, so their commands fall through to the studio table or are answered as
// unhandled by the gateway.
#include "bridge/CommandTables.h"

namespace qorbridge
{
juce::var dispatchQorDaw (DawEngine&, const juce::String&, const juce::Array<juce::var>&, bool&) { return {}; }
juce::var dispatchQorFs (const juce::String&, const juce::Array<juce::var>&, const juce::String&, bool&) { return {}; }
} // namespace qorbridge
