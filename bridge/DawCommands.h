// The timeline command table seen from outside: its row names (for tests that sweep every
// command) and the dispatcher that runs a row on the calling thread.
#pragma once
#include "bridge/CommandTables.h"

namespace qorbridge
{
/** Every command name of the timeline table, in the order they are compared. */
juce::StringArray dawCommandNames();

/** Runs a timeline command on the calling thread, whatever its row's thread. Sets `handled` when
    the name is known; an unknown name answers void. */
juce::var dispatchQorDaw (DawEngine& daw, const juce::String& name, const CommandArgs& args, bool& handled);
} // namespace qorbridge
