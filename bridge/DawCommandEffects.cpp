// Timeline rows of the effect chains of the tracks, the master and the clips. Effects are named
// by their catalog type and addressed by their index in the chain; bad slots, clips and indices
// change nothing.
#include "bridge/ArgCoercion.h"
#include "bridge/DawCommandRows.h"
#include "daw/DawEngine.h"

namespace qorbridge::dawrows
{
juce::var addTrackFx (DawEngine& e, const Args& a) { e.addTrackFx (argInt (a, 0, 0), argStr (a, 1)); return {}; }
juce::var removeTrackFx (DawEngine& e, const Args& a) { e.removeTrackFx (argInt (a, 0, 0), argInt (a, 1, 0)); return {}; }
juce::var clearTrackFx (DawEngine& e, const Args& a) { e.clearTrackFx (argInt (a, 0, 0)); return {}; }

juce::var setTrackFxParam (DawEngine& e, const Args& a)
{
    e.setTrackFxParam (argInt (a, 0, 0), argInt (a, 1, 0), argStr (a, 2), argFloat (a, 3, 0.0f));
    return {};
}

juce::var setTrackFxBypass (DawEngine& e, const Args& a)
{
    e.setTrackFxBypass (argInt (a, 0, 0), argInt (a, 1, 0), argBool (a, 2, false));
    return {};
}

juce::var addMasterFx (DawEngine& e, const Args& a) { e.addMasterFx (argStr (a, 0)); return {}; }
juce::var removeMasterFx (DawEngine& e, const Args& a) { e.removeMasterFx (argInt (a, 0, 0)); return {}; }
juce::var clearMasterFx (DawEngine& e, const Args&) { e.clearMasterFx(); return {}; }

juce::var setMasterFxParam (DawEngine& e, const Args& a)
{
    e.setMasterFxParam (argInt (a, 0, 0), argStr (a, 1), argFloat (a, 2, 0.0f));
    return {};
}

juce::var setMasterFxBypass (DawEngine& e, const Args& a) { e.setMasterFxBypass (argInt (a, 0, 0), argBool (a, 1, false)); return {}; }

// The clip rows name no clip and no effect unless the page gives them.
juce::var addClipFx (DawEngine& e, const Args& a) { e.addClipFx (argInt (a, 0, 0), argInt (a, 1, -1), argStr (a, 2)); return {}; }

juce::var removeClipFx (DawEngine& e, const Args& a)
{
    e.removeClipFx (argInt (a, 0, 0), argInt (a, 1, -1), argInt (a, 2, -1));
    return {};
}

juce::var clearClipFx (DawEngine& e, const Args& a) { e.clearClipFx (argInt (a, 0, 0), argInt (a, 1, -1)); return {}; }

juce::var setClipFxParam (DawEngine& e, const Args& a)
{
    e.setClipFxParam (argInt (a, 0, 0), argInt (a, 1, -1), argInt (a, 2, -1), argStr (a, 3), argFloat (a, 4, 0.0f));
    return {};
}

juce::var setClipFxBypass (DawEngine& e, const Args& a)
{
    e.setClipFxBypass (argInt (a, 0, 0), argInt (a, 1, -1), argInt (a, 2, -1), argBool (a, 3, false));
    return {};
}
} // namespace qorbridge::dawrows
