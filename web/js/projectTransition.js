// Taking the engines from one project document to another with the commands a musician's edits
// send: what changed is set again (a value through its setter, a chain or a track's clips
// rebuilt), what did not change is left alone. When the tracks themselves differ in a way the
// engine's slot order cannot reach, the timeline is rebuilt whole from the target.

import { instrumentPath } from './projectDocument.js';
import { replayClip, replayPads, replayTimeline, studioChainJson } from './projectReplay.js';

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

function setEffects(effects, clear, add, param, bypass) {
  clear();
  effects.forEach((effect, index) => {
    add(effect.type);
    for (const [name, value] of Object.entries(effect.params)) param(index, name, value);
    if (effect.bypass) bypass(index, true);
  });
}

/** Whether the timeline can go from `from` to `to` by editing tracks in place: the same slots
 *  with the same kinds, and no instrument to take away. */
function editableInPlace(from, to) {
  if (from.tracks.length !== to.tracks.length) return false;
  return from.tracks.every((t, i) => t.slot === to.tracks[i].slot && t.type === to.tracks[i].type
    && (t.instrument === to.tracks[i].instrument || to.tracks[i].instrument !== ''));
}

async function timelineTransition(from, to, qor, options) {
  if (same(from, to)) return;
  if (!editableInPlace(from, to)) {
    await replayTimeline(to, qor, options);
    return;
  }
  if (from.tempo !== to.tempo) qor.dawSetBPM(to.tempo);
  if (!same(from.timeSignature, to.timeSignature)) qor.dawSetTimeSignature(to.timeSignature.numerator, to.timeSignature.denominator);
  if (from.loop.start !== to.loop.start || from.loop.end !== to.loop.end) qor.dawSetLoopRegion(to.loop.start, to.loop.end);
  if (from.loop.enabled !== to.loop.enabled) qor.dawSetLoopEnabled(to.loop.enabled);
  if (from.metronome !== to.metronome) qor.dawSetMetronomeEnabled(to.metronome);
  if (from.master.volume !== to.master.volume) qor.dawSetMasterVolume(to.master.volume);
  if (from.master.fadeIn !== to.master.fadeIn || from.master.fadeOut !== to.master.fadeOut) {
    qor.dawSetMasterFades(to.master.fadeIn, to.master.fadeOut);
  }
  if (!same(from.master.effects, to.master.effects)) {
    setEffects(to.master.effects, () => qor.dawClearMasterFx(), (type) => qor.dawAddMasterFx(type),
      (i, name, value) => qor.dawSetMasterFxParam(i, name, value), (i, on) => qor.dawSetMasterFxBypass(i, on));
  }
  for (let i = 0; i < to.tracks.length; i += 1) {
    const a = from.tracks[i];
    const b = to.tracks[i];
    const slot = b.slot;
    if (a.name !== b.name && b.name) qor.dawSetTrackName(slot, b.name);
    if (a.volume !== b.volume) qor.dawSetTrackVolume(slot, b.volume);
    if (a.pan !== b.pan) qor.dawSetTrackPan(slot, b.pan);
    if (a.mute !== b.mute) qor.dawSetTrackMute(slot, b.mute);
    if (a.solo !== b.solo) qor.dawSetTrackSolo(slot, b.solo);
    if (a.octave !== b.octave) qor.dawSetTrackOctave(slot, b.octave);
    if (a.semitone !== b.semitone) qor.dawSetTrackSemitone(slot, b.semitone);
    if (a.pitch !== b.pitch) qor.dawSetTrackPitch(slot, b.pitch);
    if (a.instrument !== b.instrument) await qor.dawLoadTrackInstrument(slot, instrumentPath(b.instrument, options.instrumentsRoot));
    if (!same(a.effects, b.effects)) {
      setEffects(b.effects, () => qor.dawClearTrackFx(slot), (type) => qor.dawAddTrackFx(slot, type),
        (k, name, value) => qor.dawSetTrackFxParam(slot, k, name, value), (k, on) => qor.dawSetTrackFxBypass(slot, k, on));
    }
    if (!same(a.clips, b.clips)) {
      qor.dawClearTrackClips(slot);
      for (const clip of b.clips) await replayClip(qor, slot, clip, options.projectPath || '');
    }
  }
}

async function studioTransition(from, to, qor, options) {
  if (same(from, to)) return;
  if (from.tempo !== to.tempo) qor.setGlobalBPM(to.tempo);
  if (from.metronome.enabled !== to.metronome.enabled) qor.setMetronomeEnabled(to.metronome.enabled);
  if (from.metronome.volume !== to.metronome.volume) qor.setMetronomeGain(to.metronome.volume);
  if (from.metronome.beats !== to.metronome.beats) qor.setMetronomeGrid(to.metronome.beats, 1);
  if (from.masterVolume !== to.masterVolume) qor.setMidiVolume(to.masterVolume);
  const before = new Map(from.channels.map((c) => [c.channel, c]));
  for (const c of to.channels) {
    const was = before.get(c.channel) || { instrument: '', volume: 1, mute: false, effects: [] };
    if (was.instrument !== c.instrument) await qor.loadSFZSync(c.channel, c.instrument);
    if (was.volume !== c.volume) qor.setChannelVolume(c.channel, c.volume);
    if (was.mute !== c.mute) qor.setChannelMute(c.channel, c.mute);
    if (!same(was.effects, c.effects)) qor.applySynthChain(c.channel, studioChainJson(c.effects));
  }
  if (!same(from.pads, to.pads)) {
    const key = (p) => `${p.channel}:${p.pad}:${p.kind}:${p.file}`;
    const kept = new Set(to.pads.map(key));
    const emptied = from.pads.filter((p) => !kept.has(key(p)));
    const had = new Set(from.pads.map(key));
    for (const p of emptied) qor.clearPadMidi(p.channel, p.pad);
    await replayPads(to.pads.filter((p) => !had.has(key(p))), qor, { projectPath: options.projectPath || '' });
  }
}

/** Takes the engines from document `from` to document `to`. */
export async function applyTransition(from, to, qor, options = {}) {
  await timelineTransition(from.timeline, to.timeline, qor, options);
  await studioTransition(from.studio, to.studio, qor, options);
}
