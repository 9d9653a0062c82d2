// The three command tables reached through "qor_call", and the few engine actions the native
// functions perform directly.
#pragma once
#include <juce_core/juce_core.h>

class StudioEngine;
class DawEngine;

namespace qorbridge
{
/** Studio engine commands. Sets `handled` when the name is known. */
juce::var dispatchQorCall (StudioEngine& studio, const juce::String& name, const juce::Array<juce::var>& args, bool& handled);
/** Timeline engine commands. */
juce::var dispatchQorDaw (DawEngine& daw, const juce::String& name, const juce::Array<juce::var>& args, bool& handled);
/** File-system commands; `assetsPath` is the assets folder's full path. */
juce::var dispatchQorFs (const juce::String& name, const juce::Array<juce::var>& args, const juce::String& assetsPath, bool& handled);

/** "qor_arm": readies the studio engine for live play on channel 0. */
void armStudioForLivePlay (StudioEngine& studio);
/** On-screen keys: they reach channel 0 only. */
void studioNoteOn (StudioEngine& studio, int note, float velocity);
void studioNoteOff (StudioEngine& studio, int note);
/** "loadSFZ" / unloading "loadSFZSync" as run by the loading pool (channel already range-checked). */
void runStudioChannelLoad (StudioEngine& studio, int channel, const juce::String& path);
} // namespace qorbridge
