// Timeline rows of the master bus (volume, fades), the master recording, MIDI capture and track
// takes. The master recording is written only where the page may have files written.
#include "audio/PagePaths.h"
#include "audio/WriteTargets.h"
#include "bridge/ArgCoercion.h"
#include "bridge/DawCommandRows.h"
#include "daw/DawEngine.h"

namespace qorbridge::dawrows
{
// A missing or non-finite volume becomes 1.0.
juce::var setMasterVolume (DawEngine& e, const Args& a) { e.setMasterVolume (argFloat (a, 0, 1.0f)); return {}; }

juce::var setMasterFades (DawEngine& e, const Args& a)
{
    // Both fade lengths default to 0.0.
    e.setMasterFades (argFloat (a, 0, 0.0f), argFloat (a, 1, 0.0f));
    return {};
}

juce::var startMasterRec (DawEngine& e, const Args& a)
{
    const auto path = argStr (a, 0);
    // The path is cleaned first and then judged as a WAV target, so a refused path never reaches
    // the engine.
    const auto target = audio::writableTarget (audio::cleanPagePath (path), audio::WrittenKind::wav);
    if (! target)
    {
        // Only the first 300 characters of the refused path go into the log, so a huge argument
        // cannot flood it.
        e.setLoadLog (juce::String::fromUTF8 ("MASTER REC ERRO: destino não permitido: ") + path.substring (0, 300));
        return false;
    }
    // The engine gets the judged target in page form, so it writes exactly the file that was
    // approved.
    return e.startMasterRecording (audio::pageTextFor (*target));
}

juce::var stopMasterRec (DawEngine& e, const Args&) { return e.stopMasterRecording(); }
juce::var isMasterRecording (DawEngine& e, const Args&) { return e.isMasterRecording(); }

juce::var startMidiCapture (DawEngine& e, const Args& a) { e.startMidiCapture (argInt (a, 0, 0)); return {}; }
// Argument 1 is a double that defaults to 0.0; the engine's answer goes back to the page.
juce::var stopMidiCapture (DawEngine& e, const Args& a) { return e.stopMidiCapture (argInt (a, 0, 0), argDouble (a, 1, 0.0)); }
juce::var cancelMidiCapture (DawEngine& e, const Args& a) { e.cancelMidiCapture (argInt (a, 0, 0)); return {}; }

juce::var startAudioRecording (DawEngine& e, const Args& a)
{
    // Both integer arguments default to 0, and the page gets void back.
    e.startAudioRecording (argInt (a, 0, 0), argInt (a, 1, 0));
    return {};
}

juce::var stopAudioRecording (DawEngine& e, const Args& a) { return e.stopAudioRecording (argInt (a, 0, 0)); }
} // namespace qorbridge::dawrows
