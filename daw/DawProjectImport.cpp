// MIDI project import: the file is read whole first, so a missing or corrupt file leaves the
// project as it was; then the project is replaced in one hold of the structure lock, so the audio
// thread sees either the old project or the complete new one.
#include "daw/DawEngine.h"

#include "daw/DawJsonText.h"
#include "daw/DawMidiImport.h"
#include "daw/DawPaths.h"
#include "sampler/WholeFileReads.h"

namespace
{
juce::String errorAnswer (const char* message)
{
    return "{\"error\":" + dawjson::quoted (juce::String::fromUTF8 (message)) + "}";
}
} // namespace

juce::String DawEngine::importMidiProject (const juce::String& path)
{
    const auto cleaned = dawpaths::cleanPagePath (path);
    // Only a regular file of sensible size is read whole: a device would never end.
    if (! juce::File::isAbsolutePath (cleaned) || ! wholefile::isRegularFile (juce::File (cleaned)))
        return errorAnswer ("Arquivo MIDI não encontrado.");
    if (! wholefile::isReadableWhole (juce::File (cleaned)))
        return errorAnswer ("Arquivo MIDI corrompido ou formato inválido.");

    juce::MidiFile midi;
    juce::FileInputStream stream { juce::File (cleaned) };
    // JUCE's pairing ends a note that sounds again on its channel before its note-off, as a
    // player hears it.
    if (! stream.openedOk() || ! midi.readFrom (stream))
        return errorAnswer ("Arquivo MIDI corrompido ou formato inválido.");

    const auto project = dawimport::readProject (midi);

    juce::String entries;
    {
        const std::lock_guard<std::mutex> lock (model.structureLock);
        for (int slot = 0; slot < numSlots; ++slot)
            model.emptySlotLocked (slot);

        const double deviceRate = transport.deviceSampleRate.load();
        for (const auto& imported : project.tracks)
        {
            // A file track without notes gives no timeline track.
            if (imported.notes.empty())
                continue;
            const int slot = model.createTrackLocked (imported.name, DawTrack::midiTrack, deviceRate);
            if (slot < 0)
                continue;

            DawClipMidi clip;
            clip.start = 0.0;
            clip.length = imported.clipLengthBeats();
            clip.notes = imported.notes;
            model.tracks[(size_t) slot].addClip (std::move (clip));

            if (entries.isNotEmpty())
                entries << ',';
            entries << "{\"slot\":" << slot << ",\"program\":" << imported.reportedProgram() << '}';
        }
    }
    transport.stop();
    transport.seekBeats (0.0);
    transport.setBpm (project.bpm);
    transport.setTimeSignature (project.numerator, project.denominator);
    model.bumpRevision();

    return "{\"tracks\":[" + entries + "], \"bpm\":" + dawjson::general (project.bpm) + ", \"tsn\":"
           + juce::String (project.numerator) + ", \"tsd\":" + juce::String (project.denominator) + "}";
}
