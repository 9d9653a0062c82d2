// Rebuilding a project in the engines from its document, through the same commands the views
// send. Each engine is first brought back to an empty project, so what it holds afterwards is the
// document and nothing else. Clips get new ids from the engine; effects of a clip are set on the
// id the engine answered.

import {
  audioFilesOf, instrumentPath, missingFilesMessage, pathFromDocument, readDocument,
} from './projectDocument.js';

function effectCommands(effects, add, param, bypass) {
  effects.forEach((effect, index) => {
    add(effect.type);
    for (const [name, value] of Object.entries(effect.params)) param(index, name, value);
    if (effect.bypass) bypass(index, true);
  });
}

function notesForEngine(notes) {
  return notes.map((n) => (n.tune ? { b: n.start, l: n.length, n: n.note, v: n.velocity, t: n.tune }
    : { b: n.start, l: n.length, n: n.note, v: n.velocity }));
}

/** Adds one clip of the document to a track and sets it up; false when the engine refused it. */
export async function replayClip(qor, slot, clip, projectPath) {
  let id;
  if (clip.type === 'midi') {
    id = await qor.dawAddMidiClip(slot, JSON.stringify({ start: clip.start, length: clip.length, notes: notesForEngine(clip.notes) }));
  } else {
    id = await qor.dawAddAudioClip(slot, pathFromDocument(clip.file, projectPath), clip.start);
  }
  if (!Number.isInteger(id) || id < 0) return false;
  if (clip.type === 'audio') {
    if (clip.offset !== 0 || clip.duration > 0) await qor.dawTrimClip(slot, id, clip.start, clip.offset, clip.duration);
    if (clip.stretch !== 1) await qor.dawSetClipStretch(slot, id, clip.stretch);
    if (clip.reverse) await qor.dawSetClipReverse(slot, id, true);
  }
  if (clip.gain !== 1) await qor.dawSetClipGain(slot, id, clip.gain);
  if (clip.fadeIn !== 0 || clip.fadeOut !== 0) await qor.dawSetClipFades(slot, id, clip.fadeIn, clip.fadeOut);
  if (clip.pan !== 0) await qor.dawSetClipPan(slot, id, clip.pan);
  if (clip.mute) await qor.dawSetClipMute(slot, id, true);
  effectCommands(clip.effects,
    (type) => qor.dawAddClipFx(slot, id, type),
    (i, name, value) => qor.dawSetClipFxParam(slot, id, i, name, value),
    (i, on) => qor.dawSetClipFxBypass(slot, id, i, on));
  return true;
}

/**
 * Replays the timeline part. `skip` holds absolute paths of audio files that are missing: their
 * clips are left out. Answers the number of clips that could not be added.
 */
export async function replayTimeline(timeline, qor, { projectPath = '', instrumentsRoot = '', skip = new Set() } = {}) {
  qor.dawStop();
  qor.dawSeekBeats(0);
  qor.dawClearAllTracks();
  qor.dawClearMasterFx();
  qor.dawSetBPM(timeline.tempo);
  qor.dawSetTimeSignature(timeline.timeSignature.numerator, timeline.timeSignature.denominator);
  qor.dawSetLoopRegion(timeline.loop.start, timeline.loop.end);
  qor.dawSetLoopEnabled(timeline.loop.enabled);
  qor.dawSetMetronomeEnabled(timeline.metronome);
  qor.dawSetMasterVolume(timeline.master.volume);
  qor.dawSetMasterFades(timeline.master.fadeIn, timeline.master.fadeOut);
  effectCommands(timeline.master.effects, (type) => qor.dawAddMasterFx(type),
    (i, name, value) => qor.dawSetMasterFxParam(i, name, value), (i, on) => qor.dawSetMasterFxBypass(i, on));

  // The engine gives each new track the slot after the highest one: slots left empty in the
  // document are taken by a stand-in track removed once every track is in place.
  const bySlot = new Map(timeline.tracks.map((t) => [t.slot, t]));
  const highest = timeline.tracks.length ? timeline.tracks[timeline.tracks.length - 1].slot : -1;
  const standIns = [];
  for (let slot = 0; slot <= highest; slot += 1) {
    const track = bySlot.get(slot);
    if (!track) {
      qor.dawAddMidiTrack('');
      standIns.push(slot);
    } else if (track.type === 'audio') {
      qor.dawAddAudioTrack(track.name);
    } else {
      qor.dawAddMidiTrack(track.name);
    }
  }
  for (const slot of standIns) qor.dawRemoveTrack(slot);

  let failed = 0;
  for (const track of timeline.tracks) {
    const slot = track.slot;
    qor.dawSetTrackVolume(slot, track.volume);
    qor.dawSetTrackPan(slot, track.pan);
    qor.dawSetTrackMute(slot, track.mute);
    qor.dawSetTrackSolo(slot, track.solo);
    if (track.octave) qor.dawSetTrackOctave(slot, track.octave);
    if (track.semitone) qor.dawSetTrackSemitone(slot, track.semitone);
    if (track.pitch) qor.dawSetTrackPitch(slot, track.pitch);
    if (track.instrument) await qor.dawLoadTrackInstrument(slot, instrumentPath(track.instrument, instrumentsRoot));
    effectCommands(track.effects, (type) => qor.dawAddTrackFx(slot, type),
      (i, name, value) => qor.dawSetTrackFxParam(slot, i, name, value), (i, on) => qor.dawSetTrackFxBypass(slot, i, on));
    for (const clip of track.clips) {
      if (clip.type === 'audio' && skip.has(pathFromDocument(clip.file, projectPath))) continue;
      if (!(await replayClip(qor, slot, clip, projectPath))) failed += 1;
    }
  }
  return failed;
}

/** The studio's effect chain description, as its chain command takes it. */
export function studioChainJson(effects) {
  return JSON.stringify(effects.map((e) => ({ type: e.type, enabled: !e.bypass, params: e.params })));
}

/**
 * Replays the live studio part: tempo, metronome, master volume, each channel's instrument,
 * volume, mute and chain, then every pad's file. `loadedPads` lists pads the page had loaded
 * before ({channel, pad}), emptied first.
 */
export async function replayStudio(studio, qor, { projectPath = '', skip = new Set(), loadedPads = [] } = {}) {
  qor.stopAllChannels();
  for (const { channel, pad } of loadedPads) qor.clearPadMidi(channel, pad);
  qor.setGlobalBPM(studio.tempo);
  qor.setMetronomeEnabled(studio.metronome.enabled);
  qor.setMetronomeGain(studio.metronome.volume);
  qor.setMetronomeGrid(studio.metronome.beats, 1);
  qor.setMidiVolume(studio.masterVolume);
  for (const channel of studio.channels) {
    const c = channel.channel;
    // The studio names instruments relative to its instruments folder, as the document does.
    if (channel.instrument) await qor.loadSFZSync(c, channel.instrument);
    qor.setChannelVolume(c, channel.volume);
    qor.setChannelMute(c, channel.mute);
    qor.applySynthChain(c, studioChainJson(channel.effects));
  }
  await replayPads(studio.pads, qor, { projectPath, skip });
}

/** Loads the pads' files: MIDI loops and audio files. */
export async function replayPads(pads, qor, { projectPath = '', skip = new Set() } = {}) {
  const loads = [];
  for (const pad of pads) {
    const path = pathFromDocument(pad.file, projectPath);
    if (skip.has(path)) continue;
    if (pad.kind === 'midi') qor.loadPadLoop(pad.channel, pad.pad, path, pad.name);
    else loads.push(Promise.resolve(qor.loadPadAudioFile(pad.channel, pad.pad, path)));
  }
  await Promise.all(loads);
}

/**
 * Opens a project text: reads it, finds the audio files that are missing, then replays the rest.
 * A text that cannot be read sends no command at all. Answers { ok, document, message }: the
 * message names what is wrong, or the missing files, or is empty.
 */
export async function openProjectText(textOfFile, qor, { projectPath = '', instrumentsRoot = '', fileExists, loadedPads = [] } = {}) {
  const read = readDocument(textOfFile);
  if (!read.ok) return { ok: false, message: read.message };
  const missing = [];
  for (const file of audioFilesOf(read.document, projectPath)) {
    if (!(await fileExists(file.path))) missing.push(file);
  }
  const skip = new Set(missing.map((m) => m.path));
  await replayTimeline(read.document.timeline, qor, { projectPath, instrumentsRoot, skip });
  await replayStudio(read.document.studio, qor, { projectPath, skip, loadedPads });
  return { ok: true, document: read.document, message: missingFilesMessage(missing) };
}
