// Timeline rows of the clips: adding them, the clip and note reports, and every clip edit. Ids
// that name no clip answer false or -1 from the engine.
#include "bridge/ArgCoercion.h"
#include "bridge/DawCommandRows.h"
#include "daw/DawEngine.h"

namespace qorbridge::dawrows
{
namespace
{
// The track slot is always argument 0; a missing or non-numeric value becomes slot 0.
int slotOf (const Args& a) { return argInt (a, 0, 0); }
// The clip id is argument 1 and defaults to clip 0; only the pan and mute rows pass -1 so that a
// missing id names no clip.
int clipOf (const Args& a, int fallback = 0) { return argInt (a, 1, fallback); }
} // namespace

// Argument 1 is the clip's JSON text; when it is missing, argStr hands the engine an empty string.
juce::var addMidiClip (DawEngine& e, const Args& a) { return e.addMidiClipFromJson (slotOf (a), argStr (a, 1)); }

juce::var addAudioClip (DawEngine& e, const Args& a)
{
    // Argument 2 is a double that defaults to 0.0 when missing, infinite or NaN.
    return e.addAudioClipFromFile (slotOf (a), argStr (a, 1), argDouble (a, 2, 0.0));
}

juce::var trackClips (DawEngine& e, const Args& a) { return e.getTrackClipsJson (slotOf (a)); }
juce::var allTrackClips (DawEngine& e, const Args&) { return e.getAllTrackClipsJson(); }
// Both slot and clip default to 0, so a bare call reads clip 0 of slot 0.
juce::var clipNotes (DawEngine& e, const Args& a) { return e.getClipNotesJson (slotOf (a), clipOf (a)); }

juce::var updateClipNotes (DawEngine& e, const Args& a)
{
    // Argument 2 is the replacement notes as text; missing, it reaches the engine as "".
    return e.updateClipNotes (slotOf (a), clipOf (a), argStr (a, 2));
}

juce::var removeClip (DawEngine& e, const Args& a) { return e.removeClip (slotOf (a), clipOf (a)); }
juce::var moveClip (DawEngine& e, const Args& a) { return e.moveClip (slotOf (a), clipOf (a), argDouble (a, 2, 0.0)); }
// The page always gets void back, whatever the engine does.
juce::var clearTrackClips (DawEngine& e, const Args& a) { e.clearTrackClips (slotOf (a)); return {}; }
juce::var clearAllTracks (DawEngine& e, const Args&) { e.clearAllTracks(); return {}; }

juce::var resizeMidiClip (DawEngine& e, const Args& a)
{
    // Arguments 2 and 3 each fall back to 0.0 on their own, so a call with only one of them still
    // reaches the engine.
    return e.resizeMidiClip (slotOf (a), clipOf (a), argDouble (a, 2, 0.0), argDouble (a, 3, 0.0));
}

juce::var stretchMidiClip (DawEngine& e, const Args& a)
{
    return e.stretchMidiClip (slotOf (a), clipOf (a), argDouble (a, 2, 0.0), argDouble (a, 3, 0.0));
}

juce::var stretchAudioClip (DawEngine& e, const Args& a)
{
    return e.stretchAudioClip (slotOf (a), clipOf (a), argDouble (a, 2, 0.0), argDouble (a, 3, 0.0));
}

juce::var trimClip (DawEngine& e, const Args& a)
{
    // Trimming takes three doubles at arguments 2 to 4; every missing or non-finite one becomes
    // 0.0.
    return e.trimClip (slotOf (a), clipOf (a), argDouble (a, 2, 0.0), argDouble (a, 3, 0.0), argDouble (a, 4, 0.0));
}

// The row is named as a general split, but it always calls the engine's audio split.
juce::var splitClip (DawEngine& e, const Args& a) { return e.splitAudioClip (slotOf (a), clipOf (a), argDouble (a, 2, 0.0)); }
// A missing gain is 1.0; argFloat also clamps huge finite values to the float range, so 1e300
// arrives as the largest float.
juce::var setClipGain (DawEngine& e, const Args& a) { return e.setClipGain (slotOf (a), clipOf (a), argFloat (a, 2, 1.0f)); }

juce::var setClipFades (DawEngine& e, const Args& a)
{
    // Both fade lengths default to 0.0 when missing.
    return e.setClipFades (slotOf (a), clipOf (a), argFloat (a, 2, 0.0f), argFloat (a, 3, 0.0f));
}

// A missing stretch factor defaults to 1.0 rather than 0.0.
juce::var setClipStretch (DawEngine& e, const Args& a) { return e.setClipStretch (slotOf (a), clipOf (a), argDouble (a, 2, 1.0)); }
juce::var setClipReverse (DawEngine& e, const Args& a) { return e.setClipReverse (slotOf (a), clipOf (a), argBool (a, 2, false)); }

// These two name no clip unless the page gives one.
juce::var setClipPan (DawEngine& e, const Args& a) { return e.setClipPan (slotOf (a), clipOf (a, -1), argFloat (a, 2, 0.0f)); }
// A missing mute flag is false, so a call without it unmutes.
juce::var setClipMute (DawEngine& e, const Args& a) { return e.setClipMute (slotOf (a), clipOf (a, -1), argBool (a, 2, false)); }
} // namespace qorbridge::dawrows
