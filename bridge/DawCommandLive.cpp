// Timeline rows of the track instruments, the notes and controllers the page plays live, the
// target of external MIDI, the MIDI preview pattern and the status report.
#include "bridge/ArgCoercion.h"
#include "bridge/DawCommandRows.h"
#include "daw/DawEngine.h"

namespace qorbridge::dawrows
{
juce::var status (DawEngine& e, const Args&) { return e.getStatusJson(); }

juce::var loadTrackInstrument (DawEngine& e, const Args& a) { return e.loadTrackInstrument (argInt (a, 0, 0), argStr (a, 1)); }

juce::var loadTrackInstrumentAsync (DawEngine& e, const Args& a)
{
    e.loadTrackInstrumentAsync (argInt (a, 0, 0), argStr (a, 1));
    return {};
}

// The page sends MIDI velocities; one out of 0..127 would play louder than any note can, or
// upside down.
juce::var noteOn (DawEngine& e, const Args& a)
{
    const float velocity = juce::jlimit (0.0f, 127.0f, argFloat (a, 2, 100.0f));
    e.dawNoteOn (argInt (a, 0, 0), argInt (a, 1, 0), velocity / 127.0f);
    return {};
}

juce::var noteOff (DawEngine& e, const Args& a) { e.dawNoteOff (argInt (a, 0, 0), argInt (a, 1, 0)); return {}; }

juce::var sendCC (DawEngine& e, const Args& a)
{
    e.dawSendCC (argInt (a, 0, -1), argInt (a, 1, 0), argInt (a, 2, 0));
    return {};
}

juce::var setMidiInputTarget (DawEngine& e, const Args& a)
{
    e.setMidiInputTarget (argInt (a, 0, -1), argInt (a, 1, 0));
    return {};
}

juce::var midiInputTarget (DawEngine& e, const Args&) { return e.getMidiInputTarget(); }
juce::var isMidiInputAttached (DawEngine& e, const Args&) { return e.isMidiInputAttached(); }

juce::var startMidiPreview (DawEngine& e, const Args& a) { e.startMidiPreview (argInt (a, 0, 0), argStr (a, 1)); return {}; }
juce::var stopMidiPreview (DawEngine& e, const Args& a) { e.stopMidiPreview (argInt (a, 0, 0)); return {}; }
} // namespace qorbridge::dawrows
