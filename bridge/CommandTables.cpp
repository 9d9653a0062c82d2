// Command table of the engine that is not part of the program yet: the timeline table is still
// empty, so its commands fall through to the studio table or are answered as unhandled by the
// gateway. (The file table lives in FileCommandTable.cpp.)
#include "bridge/CommandTables.h"

namespace qorbridge
{
juce::var dispatchQorDaw (DawEngine&, const juce::String&, const juce::Array<juce::var>&, bool&) { return {}; }
} // namespace qorbridge
