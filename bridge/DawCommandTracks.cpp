// Timeline rows of the tracks: creating and removing them and their mixer and pitch settings.
// The engine ignores slots outside 0..31.
#include "bridge/ArgCoercion.h"
#include "bridge/DawCommandRows.h"
#include "daw/DawEngine.h"

namespace qorbridge::dawrows
{
// Both add rows pass argument 0 through argStr and return the engine's own answer from
// addTrackOfType. They differ only in the DawTrack kind they pass.
juce::var addMidiTrack (DawEngine& e, const Args& a) { return e.addTrackOfType (argStr (a, 0), DawTrack::midiTrack); }
juce::var addAudioTrack (DawEngine& e, const Args& a) { return e.addTrackOfType (argStr (a, 0), DawTrack::audioTrack); }
// Every row from here on passes argument 0 to the engine as the track slot, read by argInt with 0
// as its third value. These rows answer void.
juce::var removeTrack (DawEngine& e, const Args& a) { e.removeTrack (argInt (a, 0, 0)); return {}; }

// argFloat is given 1.0f for volume, but 0.0f for pan and pitch, and argBool false for mute and
// solo. So an absent argument 1 gives different results depending on the row.
juce::var setTrackVolume (DawEngine& e, const Args& a) { e.setTrackVolume (argInt (a, 0, 0), argFloat (a, 1, 1.0f)); return {}; }
juce::var setTrackPan (DawEngine& e, const Args& a) { e.setTrackPan (argInt (a, 0, 0), argFloat (a, 1, 0.0f)); return {}; }
juce::var setTrackMute (DawEngine& e, const Args& a) { e.setTrackMute (argInt (a, 0, 0), argBool (a, 1, false)); return {}; }
juce::var setTrackSolo (DawEngine& e, const Args& a) { e.setTrackSolo (argInt (a, 0, 0), argBool (a, 1, false)); return {}; }
// Octave and semitone take argument 1 as an integer, while setTrackPitch reads it as a float.
juce::var setTrackOctave (DawEngine& e, const Args& a) { e.setTrackOctave (argInt (a, 0, 0), argInt (a, 1, 0)); return {}; }
juce::var setTrackSemitone (DawEngine& e, const Args& a) { e.setTrackSemitone (argInt (a, 0, 0), argInt (a, 1, 0)); return {}; }
juce::var setTrackPitch (DawEngine& e, const Args& a) { e.setTrackPitch (argInt (a, 0, 0), argFloat (a, 1, 0.0f)); return {}; }
// The input is taken as an integer from argument 1, with 0 as argInt's third value.
juce::var setTrackInput (DawEngine& e, const Args& a) { e.setTrackInput (argInt (a, 0, 0), argInt (a, 1, 0)); return {}; }

juce::var setTrackMonitoring (DawEngine& e, const Args& a)
{
    // The flag comes from argument 1 through argBool, given false as its third value.
    e.setTrackMonitoring (argInt (a, 0, 0), argBool (a, 1, false));
    return {};
}

// The name is argument 1 as a string. Only the slot has a numeric third value here.
juce::var setTrackName (DawEngine& e, const Args& a) { e.setTrackName (argInt (a, 0, 0), argStr (a, 1)); return {}; }
} // namespace qorbridge::dawrows
