// Timeline rows of the status, the transport, the tempo and signature, the loop, the root folder
// and the tuner.
#include "bridge/ArgCoercion.h"
#include "bridge/DawCommandRows.h"
#include "daw/DawEngine.h"

namespace qorbridge::dawrows
{
// Answers true without touching the engine or the arguments.
juce::var isInstalled (DawEngine&, const Args&) { return true; }
// Returns the engine's last load log, converted to a var.
juce::var lastLoadLog (DawEngine& e, const Args&) { return e.getLastLoadLog(); }

// The transport rows ignore their arguments and answer void.
juce::var play (DawEngine& e, const Args&) { e.play(); return {}; }
juce::var pause (DawEngine& e, const Args&) { e.pause(); return {}; }
juce::var resume (DawEngine& e, const Args&) { e.resume(); return {}; }
juce::var stop (DawEngine& e, const Args&) { e.stop(); return {}; }
// Both seeks read argument 0 as a double, with 0.0 as argDouble's third value.
juce::var seekBeats (DawEngine& e, const Args& a) { e.seekBeats (argDouble (a, 0, 0.0)); return {}; }
juce::var seekSeconds (DawEngine& e, const Args& a) { e.seekSeconds (argDouble (a, 0, 0.0)); return {}; }
// argDouble is given 120.0 as its third value here, unlike the 0.0 given to the seeks.
juce::var setBpm (DawEngine& e, const Args& a) { e.setBpm (argDouble (a, 0, 120.0)); return {}; }

juce::var setTimeSignature (DawEngine& e, const Args& a)
{
    // Argument 0 and argument 1 are both read by argInt with 4 as the third value.
    e.setTimeSignature (argInt (a, 0, 4), argInt (a, 1, 4));
    return {};
}

juce::var setMetronomeEnabled (DawEngine& e, const Args& a) { e.setMetronomeEnabled (argBool (a, 0, false)); return {}; }
juce::var setLoopEnabled (DawEngine& e, const Args& a) { e.setLoopEnabled (argBool (a, 0, false)); return {}; }

juce::var setLoopRegion (DawEngine& e, const Args& a)
{
    // Both loop bounds are read as doubles with 0.0 as the third value. The pair goes to the
    // engine unchecked here, so an end before the start is the engine's concern.
    e.setLoopRegion (argDouble (a, 0, 0.0), argDouble (a, 1, 0.0));
    return {};
}

juce::var setRootPath (DawEngine& e, const Args& a) { e.setRootPath (argStr (a, 0)); return {}; }

juce::var setTunerActive (DawEngine& e, const Args& a)
{
    // The flag is argument 0 and an integer argument 1 comes with it, passed together in one
    // engine call.
    e.setTunerActive (argBool (a, 0, false), argInt (a, 1, 0));
    return {};
}

// Returns the engine's current tuner frequency as a var. It takes no arguments.
juce::var tunerFrequency (DawEngine& e, const Args&) { return e.getTunerFrequency(); }
} // namespace qorbridge::dawrows
