// Command tables that are not part of the program yet: the timeline and file tables have no rows,
// so their commands fall through to the studio table or are answered as unhandled by the gateway.
#include "bridge/CommandTables.h"

namespace qorbridge
{
const DawCommandRow* findDawCommand (const juce::String&) { return nullptr; }
const FileCommandRow* findFileCommand (const juce::String&) { return nullptr; }
} // namespace qorbridge
