// The command table of the engine that is not part of the program yet: the timeline table has no
// rows, so its commands fall through to the studio table or are answered as unhandled. (The file
// table lives in FileCommandTable.cpp.)
#include "bridge/CommandTables.h"

namespace qorbridge
{
const DawCommandRow* findDawCommand (const juce::String&) { return nullptr; }
} // namespace qorbridge
