// Command tables of the engines. The engines are not part of the program yet, so every table is
// empty and every engine command is answered as unhandled by the gateway.
#include "bridge/CommandTables.h"

namespace qorbridge
{
juce::var dispatchQorCall (StudioEngine&, const juce::String&, const juce::Array<juce::var>&, bool&) { return {}; }
juce::var dispatchQorDaw (DawEngine&, const juce::String&, const juce::Array<juce::var>&, bool&) { return {}; }
juce::var dispatchQorFs (const juce::String&, const juce::Array<juce::var>&, const juce::String&, bool&) { return {}; }

void armStudioForLivePlay (StudioEngine&) {}
void studioNoteOn (StudioEngine&, int, float) {}
void studioNoteOff (StudioEngine&, int) {}
void runStudioChannelLoad (StudioEngine&, int, const juce::String&) {}
} // namespace qorbridge
