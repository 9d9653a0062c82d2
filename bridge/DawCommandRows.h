// The work of each row of the timeline command table: one free function per command, grouped by
// topic in the DawCommand*.cpp files. Each decodes its arguments with the coercion helpers
// (missing ones take the command's defaults) and answers what the page reads back (void unless
// the command answers something).
#pragma once
#include "bridge/CommandTables.h"

namespace qorbridge::dawrows
{
using Args = CommandArgs;

// Status, transport and tuner (DawCommandTransport.cpp).
juce::var isInstalled (DawEngine&, const Args&);
juce::var lastLoadLog (DawEngine&, const Args&);
juce::var play (DawEngine&, const Args&);
juce::var pause (DawEngine&, const Args&);
juce::var resume (DawEngine&, const Args&);
juce::var stop (DawEngine&, const Args&);
juce::var seekBeats (DawEngine&, const Args&);
juce::var seekSeconds (DawEngine&, const Args&);
juce::var setBpm (DawEngine&, const Args&);
juce::var setTimeSignature (DawEngine&, const Args&);
juce::var setMetronomeEnabled (DawEngine&, const Args&);
juce::var setLoopEnabled (DawEngine&, const Args&);
juce::var setLoopRegion (DawEngine&, const Args&);
juce::var setRootPath (DawEngine&, const Args&);
juce::var setTunerActive (DawEngine&, const Args&);
juce::var tunerFrequency (DawEngine&, const Args&);

// Tracks (DawCommandTracks.cpp).
juce::var addMidiTrack (DawEngine&, const Args&);
juce::var addAudioTrack (DawEngine&, const Args&);
juce::var removeTrack (DawEngine&, const Args&);
juce::var setTrackVolume (DawEngine&, const Args&);
juce::var setTrackPan (DawEngine&, const Args&);
juce::var setTrackMute (DawEngine&, const Args&);
juce::var setTrackSolo (DawEngine&, const Args&);
juce::var setTrackOctave (DawEngine&, const Args&);
juce::var setTrackSemitone (DawEngine&, const Args&);
juce::var setTrackPitch (DawEngine&, const Args&);
juce::var setTrackInput (DawEngine&, const Args&);
juce::var setTrackMonitoring (DawEngine&, const Args&);
juce::var setTrackName (DawEngine&, const Args&);

// Status, track instruments, live notes, controller MIDI and the MIDI preview (DawCommandLive.cpp).
juce::var status (DawEngine&, const Args&);
juce::var loadTrackInstrument (DawEngine&, const Args&);
juce::var loadTrackInstrumentAsync (DawEngine&, const Args&);
juce::var noteOn (DawEngine&, const Args&);
juce::var noteOff (DawEngine&, const Args&);
juce::var sendCC (DawEngine&, const Args&);
juce::var setMidiInputTarget (DawEngine&, const Args&);
juce::var midiInputTarget (DawEngine&, const Args&);
juce::var isMidiInputAttached (DawEngine&, const Args&);
juce::var startMidiPreview (DawEngine&, const Args&);
juce::var stopMidiPreview (DawEngine&, const Args&);

// The read-back of a project's settings (DawCommandProject.cpp).
juce::var projectState (DawEngine&, const Args&);

// Clips and their edits (DawCommandClips.cpp).
juce::var addMidiClip (DawEngine&, const Args&);
juce::var addAudioClip (DawEngine&, const Args&);
juce::var trackClips (DawEngine&, const Args&);
juce::var allTrackClips (DawEngine&, const Args&);
juce::var clipNotes (DawEngine&, const Args&);
juce::var updateClipNotes (DawEngine&, const Args&);
juce::var removeClip (DawEngine&, const Args&);
juce::var moveClip (DawEngine&, const Args&);
juce::var clearTrackClips (DawEngine&, const Args&);
juce::var clearAllTracks (DawEngine&, const Args&);
juce::var resizeMidiClip (DawEngine&, const Args&);
juce::var stretchMidiClip (DawEngine&, const Args&);
juce::var stretchAudioClip (DawEngine&, const Args&);
juce::var trimClip (DawEngine&, const Args&);
juce::var splitClip (DawEngine&, const Args&);
juce::var setClipGain (DawEngine&, const Args&);
juce::var setClipFades (DawEngine&, const Args&);
juce::var setClipStretch (DawEngine&, const Args&);
juce::var setClipReverse (DawEngine&, const Args&);
juce::var setClipPan (DawEngine&, const Args&);
juce::var setClipMute (DawEngine&, const Args&);

// Effect chains of the tracks, the master and the clips (DawCommandEffects.cpp).
juce::var addTrackFx (DawEngine&, const Args&);
juce::var removeTrackFx (DawEngine&, const Args&);
juce::var clearTrackFx (DawEngine&, const Args&);
juce::var setTrackFxParam (DawEngine&, const Args&);
juce::var setTrackFxBypass (DawEngine&, const Args&);
juce::var addMasterFx (DawEngine&, const Args&);
juce::var removeMasterFx (DawEngine&, const Args&);
juce::var clearMasterFx (DawEngine&, const Args&);
juce::var setMasterFxParam (DawEngine&, const Args&);
juce::var setMasterFxBypass (DawEngine&, const Args&);
juce::var addClipFx (DawEngine&, const Args&);
juce::var removeClipFx (DawEngine&, const Args&);
juce::var clearClipFx (DawEngine&, const Args&);
juce::var setClipFxParam (DawEngine&, const Args&);
juce::var setClipFxBypass (DawEngine&, const Args&);

// Master bus and recordings (DawCommandRecording.cpp).
juce::var setMasterVolume (DawEngine&, const Args&);
juce::var setMasterFades (DawEngine&, const Args&);
juce::var startMasterRec (DawEngine&, const Args&);
juce::var stopMasterRec (DawEngine&, const Args&);
juce::var isMasterRecording (DawEngine&, const Args&);
juce::var startMidiCapture (DawEngine&, const Args&);
juce::var stopMidiCapture (DawEngine&, const Args&);
juce::var cancelMidiCapture (DawEngine&, const Args&);
juce::var startAudioRecording (DawEngine&, const Args&);
juce::var stopAudioRecording (DawEngine&, const Args&);

// Files in and out: MIDI import, exports, file preview and waveforms (DawCommandFiles.cpp).
juce::var importMidiProject (DawEngine&, const Args&);
juce::var exportWav (DawEngine&, const Args&);
juce::var exportMp3 (DawEngine&, const Args&);
juce::var clipWaveform (DawEngine&, const Args&);
juce::var clipWaveformFull (DawEngine&, const Args&);
juce::var fileWaveform (DawEngine&, const Args&);
juce::var startPreview (DawEngine&, const Args&);
juce::var stopPreview (DawEngine&, const Args&);
juce::var previewLoop (DawEngine&, const Args&);
juce::var seekPreview (DawEngine&, const Args&);
} // namespace qorbridge::dawrows
