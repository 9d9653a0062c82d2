// The timeline command table: every command name the page sends to the timeline engine, in the
// one order they are compared, with the thread it runs on and the function that does its work.
// Exports, the MIDI import and the heavy reports run on a worker thread that holds a share of
// the engine; everything else is quick and runs on the message thread.
#include "bridge/DawCommands.h"

#include "bridge/DawCommandRows.h"

namespace qorbridge
{
namespace
{
using enum CallThread;
namespace r = dawrows;

constexpr DawCommandRow rows[] = {
    // Status and transport.
    { "dawIsInstalled", message, r::isInstalled },
    { "getDawStatus", message, r::status },
    { "dawGetLastLoadLog", message, r::lastLoadLog },
    { "dawGetProjectState", message, r::projectState },
    { "dawPlay", message, r::play },
    { "dawPause", message, r::pause },
    { "dawResume", message, r::resume },
    { "dawStop", message, r::stop },
    { "dawSeekBeats", message, r::seekBeats },
    { "dawSeekSeconds", message, r::seekSeconds },
    { "dawSetBPM", message, r::setBpm },
    { "dawSetTimeSignature", message, r::setTimeSignature },
    { "dawSetMetronomeEnabled", message, r::setMetronomeEnabled },
    { "dawSetLoopEnabled", message, r::setLoopEnabled },
    { "dawSetLoopRegion", message, r::setLoopRegion },
    { "dawSetRootPath", message, r::setRootPath },

    // Tracks.
    { "dawAddMidiTrack", message, r::addMidiTrack },
    { "dawAddAudioTrack", message, r::addAudioTrack },
    { "dawRemoveTrack", message, r::removeTrack },
    { "dawSetTrackVolume", message, r::setTrackVolume },
    { "dawSetTrackPan", message, r::setTrackPan },
    { "dawSetTrackMute", message, r::setTrackMute },
    { "dawSetTrackSolo", message, r::setTrackSolo },
    { "dawSetTrackOctave", message, r::setTrackOctave },
    { "dawSetTrackSemitone", message, r::setTrackSemitone },
    { "dawSetTrackPitch", message, r::setTrackPitch },
    { "dawSetTrackInput", message, r::setTrackInput },
    { "dawSetTrackMonitoring", message, r::setTrackMonitoring },
    { "dawSetTrackName", message, r::setTrackName },
    { "dawLoadTrackInstrument", worker, r::loadTrackInstrument },
    { "dawLoadTrackInstrumentAsync", message, r::loadTrackInstrumentAsync },

    // Clips, their reports and the MIDI import.
    { "dawAddMidiClip", message, r::addMidiClip },
    { "dawAddAudioClip", message, r::addAudioClip },
    { "dawGetTrackClips", worker, r::trackClips },
    { "dawGetAllTrackClips", worker, r::allTrackClips },
    { "dawGetClipNotes", worker, r::clipNotes },
    { "getClipWaveformJson", worker, r::clipWaveform },
    { "dawImportMidiProject", worker, r::importMidiProject },

    // Clip edits.
    { "dawUpdateClipNotes", message, r::updateClipNotes },
    { "dawRemoveClip", message, r::removeClip },
    { "dawMoveClip", message, r::moveClip },
    { "dawClearTrackClips", message, r::clearTrackClips },
    { "dawClearAllTracks", message, r::clearAllTracks },
    { "dawResizeMidiClip", message, r::resizeMidiClip },
    { "dawStretchMidiClip", message, r::stretchMidiClip },
    { "dawStretchAudioClip", message, r::stretchAudioClip },
    { "dawTrimClip", message, r::trimClip },
    { "dawSplitClip", message, r::splitClip },
    { "dawSetClipGain", message, r::setClipGain },
    { "dawSetClipFades", message, r::setClipFades },
    { "dawSetClipStretch", message, r::setClipStretch },
    { "dawSetClipReverse", message, r::setClipReverse },

    // Track effects, the master bus and its effects, clip effects.
    { "dawAddTrackFx", message, r::addTrackFx },
    { "dawRemoveTrackFx", message, r::removeTrackFx },
    { "dawClearTrackFx", message, r::clearTrackFx },
    { "dawSetTrackFxParam", message, r::setTrackFxParam },
    { "dawSetTrackFxBypass", message, r::setTrackFxBypass },
    { "dawSetMasterVolume", message, r::setMasterVolume },
    { "dawSetMasterFades", message, r::setMasterFades },
    { "dawAddMasterFx", message, r::addMasterFx },
    { "dawRemoveMasterFx", message, r::removeMasterFx },
    { "dawClearMasterFx", message, r::clearMasterFx },
    { "dawSetMasterFxParam", message, r::setMasterFxParam },
    { "dawSetMasterFxBypass", message, r::setMasterFxBypass },
    { "dawAddClipFx", message, r::addClipFx },
    { "dawRemoveClipFx", message, r::removeClipFx },
    { "dawClearClipFx", message, r::clearClipFx },
    { "dawSetClipFxParam", message, r::setClipFxParam },
    { "dawSetClipFxBypass", message, r::setClipFxBypass },

    // Clip pan and mute, the whole waveform of a clip.
    { "dawSetClipPan", message, r::setClipPan },
    { "dawSetClipMute", message, r::setClipMute },
    { "dawGetClipWaveformFull", message, r::clipWaveformFull },

    // Master recording.
    { "dawStartMasterRec", message, r::startMasterRec },
    { "dawStopMasterRec", message, r::stopMasterRec },
    { "dawIsMasterRecording", message, r::isMasterRecording },

    // Live notes, controller MIDI, the file preview and the MIDI preview.
    { "dawNoteOn", message, r::noteOn },
    { "dawNoteOff", message, r::noteOff },
    { "dawSendCC", message, r::sendCC },
    { "dawSetMidiInputTarget", message, r::setMidiInputTarget },
    { "dawGetMidiInputTarget", message, r::midiInputTarget },
    { "dawIsMidiInputAttached", message, r::isMidiInputAttached },
    { "dawStartPreview", message, r::startPreview },
    { "dawStopPreview", message, r::stopPreview },
    { "dawPreviewLoop", message, r::previewLoop },
    { "dawSeekPreview", message, r::seekPreview },
    { "dawStartMidiPreview", message, r::startMidiPreview },
    { "dawStopMidiPreview", message, r::stopMidiPreview },

    // MIDI capture and track takes.
    { "dawStartMidiCapture", message, r::startMidiCapture },
    { "dawStopMidiCapture", message, r::stopMidiCapture },
    { "dawCancelMidiCapture", message, r::cancelMidiCapture },
    { "dawStartAudioRecording", message, r::startAudioRecording },
    { "dawStopAudioRecording", message, r::stopAudioRecording },

    // Exports and the waveform of a file.
    { "dawExportWav", worker, r::exportWav },
    { "dawExportMp3", worker, r::exportMp3 },
    { "dawGetFileWaveform", worker, r::fileWaveform },

    // Tuner.
    { "dawSetTunerActive", message, r::setTunerActive },
    { "dawGetTunerFrequency", message, r::tunerFrequency },
};
} // namespace

juce::StringArray dawCommandNames()
{
    juce::StringArray names;
    for (const auto& row : rows)
        names.add (row.name);
    return names;
}

const DawCommandRow* findDawCommand (const juce::String& name)
{
    for (const auto& row : rows)
        if (name == row.name)
            return &row;
    return nullptr;
}

juce::var dispatchQorDaw (DawEngine& daw, const juce::String& name, const CommandArgs& args, bool& handled)
{
    const auto* row = findDawCommand (name);
    handled = row != nullptr;
    return handled ? row->run (daw, args) : juce::var();
}
} // namespace qorbridge
