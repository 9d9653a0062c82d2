// Undo and redo of the page: steps per gesture, a bounded history, the commands that take the
// engines from one document to another, and a MIDI import's tracks added after a song's own.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { catalogInstrumentForProgram } from '../../../web/js/catalogs.js';
import { appendTracks, importMidiFile } from '../../../web/js/midiImport.js';
import { readDocument, serializeDocument } from '../../../web/js/projectDocument.js';
import { applyTransition } from '../../../web/js/projectTransition.js';
import { UNDO_LIMIT, createUndoController, createUndoHistory } from '../../../web/js/undoHistory.js';

function documentWith(change) {
  const base = {
    format: 'halvorin-project', version: 1,
    timeline: {
      tempo: 120,
      tracks: [
        { slot: 0, type: 'midi', name: 'Keys', instrument: '001_piano.sfz', volume: 1,
          clips: [{ type: 'midi', start: 0, length: 4, notes: [{ note: 60, start: 0, length: 1 }] }] },
        { slot: 1, type: 'audio', name: 'Voice', clips: [] },
      ],
    },
    studio: { channels: [{ channel: 0, instrument: '001_piano.sfz' }], pads: [] },
  };
  change(base);
  return readDocument(JSON.stringify(base)).document;
}

function recorder() {
  const calls = [];
  const qor = new Proxy({}, {
    get: (_, name) => (...args) => {
      calls.push([name, ...args]);
      return name.startsWith('dawAdd') && name.endsWith('Clip') ? Promise.resolve(50 + calls.length) : undefined;
    },
  });
  return { qor, calls, names: () => calls.map((c) => c[0]) };
}

test('the history keeps the last 200 steps and a new step drops what could be redone', () => {
  const history = createUndoHistory();
  for (let i = 0; i < UNDO_LIMIT + 5; i += 1) history.record({ v: i }, { v: i + 1 });
  assert.equal(history.size, UNDO_LIMIT);
  let undone = 0;
  while (history.undo()) undone += 1;
  assert.equal(undone, UNDO_LIMIT);
  assert.deepEqual(history.redo(), { from: { v: 5 }, to: { v: 6 } });
  history.record({ v: 6 }, { v: 100 });
  assert.equal(history.canRedo(), false);
  assert.equal(history.record({ v: 1 }, { v: 1 }), false, 'a gesture that changed nothing is no step');
});

test('edits in a burst become one step, taken when their replies have arrived', async () => {
  let engine = 0;
  const applied = [];
  const undo = createUndoController({
    capture: async () => ({ v: engine }),
    apply: async (from, to) => { applied.push([from.v, to.v]); engine = to.v; },
    restMs: 30,
  });
  await undo.reset();
  // A slider drag: many ticks, one gesture.
  for (let i = 1; i <= 10; i += 1) { engine = i; undo.edited(undefined); }
  await new Promise((r) => setTimeout(r, 80));
  assert.equal(undo.steps, 1);
  // An edit whose reply comes late (an instrument load): the step waits for it.
  let finish;
  const reply = new Promise((r) => { finish = r; });
  undo.edited(reply);
  await new Promise((r) => setTimeout(r, 80));
  assert.equal(undo.steps, 1, 'no step while the reply is outstanding');
  engine = 20;
  finish(true);
  await new Promise((r) => setTimeout(r, 80));
  assert.equal(undo.steps, 2);
  assert.equal(await undo.undo(), true);
  assert.equal(await undo.undo(), true);
  assert.equal(await undo.undo(), false);
  assert.deepEqual(applied, [[20, 10], [10, 0]]);
  assert.equal(engine, 0);
  await undo.redo();
  await undo.redo();
  assert.equal(engine, 20);
  undo.edited(undefined); // an edit sent by nobody's gesture after the redo...
  assert.equal(await undo.undo(), true, '...is flushed before the undo takes its step');
});

test('a transition sends only what changed, through the edit commands', async () => {
  const from = documentWith(() => {});
  const cases = [
    ['volume', (d) => { d.timeline.tracks[0].volume = 0.5; }, ['dawSetTrackVolume']],
    ['tempo', (d) => { d.timeline.tempo = 90; }, ['dawSetBPM']],
    ['clip moved', (d) => { d.timeline.tracks[0].clips[0].start = 4; }, ['dawClearTrackClips', 'dawAddMidiClip']],
    ['track effect', (d) => { d.timeline.tracks[1].effects = [{ type: 'Delay', params: { time: 0.3 } }]; },
      ['dawClearTrackFx', 'dawAddTrackFx', 'dawSetTrackFxParam']],
    ['channel mute', (d) => { d.studio.channels[0].mute = true; }, ['setChannelMute']],
    ['pad loaded', (d) => { d.studio.pads = [{ channel: 0, pad: 2, kind: 'midi', file: '/l.mid', name: 'l' }]; }, ['loadPadLoop']],
  ];
  for (const [what, change, expected] of cases) {
    const engine = recorder();
    await applyTransition(from, documentWith(change), engine.qor, {});
    assert.deepEqual(engine.names(), expected, what);
  }
  const engine = recorder();
  await applyTransition(documentWith(() => {}), documentWith((d) => { d.timeline.tracks.pop(); }), engine.qor, {});
  assert.ok(engine.names().includes('dawClearAllTracks'), 'a track set that differs is rebuilt whole');
  assert.equal(engine.names().filter((n) => n === 'dawAddMidiTrack').length, 1);
});

test('imported tracks go after the song\'s own and keep the song\'s tempo; each gets its program\'s instrument', async () => {
  const song = documentWith(() => {}).timeline;
  const imported = documentWith((d) => { d.timeline.tempo = 75; d.timeline.tracks = [{ slot: 0, type: 'midi', name: 'Bass', clips: [] }, { slot: 1, type: 'midi', name: 'Drums', clips: [] }]; }).timeline;
  const both = appendTracks(song, imported);
  assert.deepEqual(both.tracks.map((t) => [t.slot, t.name]), [[0, 'Keys'], [1, 'Voice'], [2, 'Bass'], [3, 'Drums']]);
  assert.equal(both.tempo, 120);

  const engine = recorder();
  const answers = {
    dawImportMidiProject: '{"tracks":[{"slot":0,"program":33},{"slot":1,"program":128}],"bpm":75,"tsn":4,"tsd":4}',
  };
  const qor = new Proxy({}, { get: (_, name) => (...args) => { engine.calls.push([name, ...args]); return answers[name] ?? Promise.resolve(true); } });
  const asked = [];
  const empty = documentWith((d) => { d.timeline.tracks = []; });
  const outcome = await importMidiFile('/m/song.mid', { qor, ask: async (m, c) => { asked.push(c); return 'Replace'; }, capture: async () => empty, instrumentsRoot: '/lib' });
  assert.equal(outcome.ok, true);
  assert.deepEqual(asked, [], 'an empty song is not asked about');
  assert.deepEqual(engine.calls.filter((c) => c[0] === 'dawLoadTrackInstrument').map((c) => c.slice(1)),
    [[0, `/lib/${catalogInstrumentForProgram(33)}`], [1, '/lib/129_percussion.sfz']]);
  assert.equal(catalogInstrumentForProgram(33), '034_electricbassfinger.sfz');

  const cancelled = recorder();
  const none = await importMidiFile('/m/song.mid', { qor: cancelled.qor, ask: async () => 'Cancel', capture: async () => documentWith(() => {}) });
  assert.equal(none.ok, false);
  assert.deepEqual(cancelled.calls, [], 'Cancel imports nothing');
  assert.equal(serializeDocument(documentWith(() => {})).length > 0, true);
});
