// A MIDI file brought into the timeline as a musician expects: into an empty song it builds the
// tracks; into a song with tracks it asks whether to replace them or to add the file's tracks
// after them. Every imported track gets the catalog instrument of its program (drums on the kit),
// so the song sounds at once.

import { catalogInstrumentForProgram } from './catalogs.js';
import { instrumentPath } from './projectDocument.js';
import { replayTimeline } from './projectReplay.js';

const MAX_SLOTS = 32;

function parse(text) {
  if (text && typeof text === 'object') return text;
  try { return JSON.parse(text); } catch { return null; }
}

/** The song's timeline with the imported tracks placed after its own, in the slots that follow
 *  its last one (as many as fit); the song keeps its tempo and signature. */
export function appendTracks(song, imported) {
  const first = song.tracks.length ? song.tracks[song.tracks.length - 1].slot + 1 : 0;
  const added = imported.tracks.slice(0, Math.max(0, MAX_SLOTS - first)).map((t, i) => ({ ...t, slot: first + i }));
  return { ...song, tracks: [...song.tracks, ...added] };
}

/**
 * Imports `path`. `capture()` answers the project document as the engines hold it; `ask` asks the
 * musician. Answers { ok, message }.
 */
export async function importMidiFile(path, { qor, ask, capture, instrumentsRoot = '' }) {
  const before = await capture();
  let mode = 'replace';
  if (before.timeline.tracks.length) {
    const choice = await ask('The timeline already has tracks. Replace them with the MIDI file\'s tracks, or add the file\'s tracks after them?',
      ['Add after', 'Replace', 'Cancel']);
    if (choice === 'Cancel' || !choice) return { ok: false, message: '' };
    mode = choice === 'Replace' ? 'replace' : 'add';
  }
  const answer = parse(await qor.dawImportMidiProject(path));
  if (answer === -1 || !answer) return { ok: false, message: 'This build cannot import MIDI projects.' };
  if (answer.error) return { ok: false, message: `Not imported: ${answer.error}` };
  const tracks = Array.isArray(answer.tracks) ? answer.tracks : [];
  await Promise.all(tracks.map((t) => qor.dawLoadTrackInstrument(t.slot, instrumentPath(catalogInstrumentForProgram(t.program), instrumentsRoot))));
  if (mode === 'add') {
    const imported = await capture();
    await replayTimeline(appendTracks(before.timeline, imported.timeline), qor, { instrumentsRoot });
  }
  return { ok: true, message: `Imported ${path} (${tracks.length} track${tracks.length === 1 ? '' : 's'}${mode === 'add' ? ', added after the song\'s own' : ''})` };
}
