// Timeline rows that read or write whole files: the MIDI project import, the exports, the file
// preview and the waveform reports. Exports are written only where the page may have files
// written.
#include "audio/PagePaths.h"
#include "audio/WriteTargets.h"
#include "bridge/ArgCoercion.h"
#include "bridge/DawCommandRows.h"
#include "daw/DawEngine.h"

namespace qorbridge::dawrows
{
namespace
{
/** The export's answer: the written file's path, or "" when it failed or was refused. The engine
    is handed the judged file itself, in the page form it reads back unchanged. */
template <juce::String (DawEngine::*exportTo) (const juce::String&), audio::WrittenKind kind>
juce::var exportWhereAllowed (DawEngine& e, const Args& a)
{
    const auto path = argStr (a, 0);
    const auto target = audio::writableTarget (audio::cleanPagePath (path), kind);
    if (! target)
    {
        e.setLoadLog (juce::String::fromUTF8 ("EXPORT ERRO: destino não permitido: ") + path.substring (0, 300));
        return juce::String();
    }
    return (e.*exportTo) (audio::pageTextFor (*target));
}
} // namespace

juce::var importMidiProject (DawEngine& e, const Args& a) { return e.importMidiProject (argStr (a, 0)); }
juce::var exportWav (DawEngine& e, const Args& a) { return exportWhereAllowed<&DawEngine::exportProjectToWav, audio::WrittenKind::wav> (e, a); }
juce::var exportMp3 (DawEngine& e, const Args& a) { return exportWhereAllowed<&DawEngine::exportProjectToMp3, audio::WrittenKind::mp3> (e, a); }

juce::var clipWaveform (DawEngine& e, const Args& a) { return e.getClipWaveformJson (argInt (a, 0, 0), argInt (a, 1, 0)); }
juce::var clipWaveformFull (DawEngine& e, const Args& a) { return e.getClipWaveformFullJson (argInt (a, 0, 0), argInt (a, 1, -1)); }
juce::var fileWaveform (DawEngine& e, const Args& a) { return e.getFileWaveformJson (argStr (a, 0)); }

juce::var startPreview (DawEngine& e, const Args& a) { return e.startPreview (argStr (a, 0), false, 0.0); }
juce::var stopPreview (DawEngine& e, const Args&) { e.stopPreview(); return {}; }
juce::var previewLoop (DawEngine& e, const Args& a) { return e.startPreview (argStr (a, 0), true, argDouble (a, 1, 0.0)); }
juce::var seekPreview (DawEngine& e, const Args& a) { e.seekPreview (argDouble (a, 0, 0.0)); return {}; }
} // namespace qorbridge::dawrows
