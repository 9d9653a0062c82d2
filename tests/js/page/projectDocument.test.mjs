// The project document: built from the engines' reports, written, read back and replayed.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  PROJECT_FORMAT, documentFromReports, emptyDocument, fileUri, pathForDocument, pathFromDocument, readDocument,
  serializeDocument,
} from '../../../web/js/projectDocument.js';
import { openProjectText, replayTimeline } from '../../../web/js/projectReplay.js';

const PROJECT = '/home/ana/Songs/first.halvorin';
const INSTRUMENTS = '/opt/halvorin/assets/QOR_Instruments_M4A';

/** Reports as the engines give them, with every field away from its default. */
function engineReports() {
  return {
    timeline: {
      status: {
        bpm: 97.5, tsn: 6, tsd: 8,
        tr: [
          { i: 0, ty: 0, nm: 'Keys', vol: 0.8, pan: -0.25, mu: 1, so: 0 },
          { i: 2, ty: 1, nm: 'Voice "lead"', vol: 1.2, pan: 0.5, mu: 0, so: 1 },
        ],
      },
      clips: {
        0: [{ id: 4, ty: 0, start: 2, len: 6, notes: 2, g: 0.7, fi: 0.5, fo: 0.25, pan: 0.3, mu: 1 }],
        2: [
          { id: 9, ty: 1, start: 1.5, len: 3, dur: 4, off: 0.25, g: 1.5, st: 1.25, fi: 0.1, fo: 0.2, rev: 1, pan: -0.4, file: '/home/ana/Songs/audio/take 1.wav' },
          { id: 10, ty: 1, start: 8, len: 2, dur: 2, off: 0, g: 1, st: 1, fi: 0, fo: 0, file: '/samples/kick.wav', mu: 1 },
        ],
      },
      notes: { '0:4': [{ b: 0, l: 1, n: 60, v: 90 }, { b: 1.5, l: 0.5, n: 64, v: 127, t: -0.5 }] },
      state: {
        metro: 1,
        loop: { on: 1, start: 4, end: 12 },
        master: { vol: 0.9, fi: 1.5, fo: 3, fx: [{ type: 'Reverb', on: 0, params: { time: 0.7, level: 0.3 } }] },
        tr: [
          { i: 0, inst: `${INSTRUMENTS}/001_piano.sfz`, oct: -1, semi: 2, pitch: 0.5,
            fx: [{ type: 'Delay', on: 1, params: { time: 0.25 } }], clips: [{ id: 4, fx: [{ type: 'Chorus', on: 1, params: {} }] }] },
          { i: 2, inst: '', oct: 0, semi: 0, pitch: 0, fx: [], clips: [{ id: 9, dur: 2.5, fx: [] }, { id: 10, dur: -1, fx: [] }] },
        ],
      },
    },
    studio: {
      bpm: 132, metro: { on: 1, gain: 0.3, beats: 3 }, master: 1.25,
      ch: [
        { c: 0, inst: '001_piano.sfz', vol: 0.6, mu: 0, fx: [{ type: 'Booster', on: 1, params: { level: 0.4 } }] },
        { c: 1, inst: `${INSTRUMENTS}/041_violin.sfz`, vol: 1, mu: 1, fx: [] },
      ],
      pads: [
        { c: 0, p: 3, kind: 'midi', file: '/home/ana/Songs/loops/groove.mid', name: 'groove' },
        { c: 1, p: 0, kind: 'audio', file: '/tmp/elsewhere/pad.wav', name: 'pad' },
      ],
    },
  };
}

test('writing, reading and writing again gives the same text', () => {
  const document = documentFromReports(engineReports(), { projectPath: PROJECT, instrumentsRoot: INSTRUMENTS });
  const first = serializeDocument(document);
  const read = readDocument(first);
  assert.equal(read.ok, true, read.message);
  assert.equal(serializeDocument(read.document), first);
  assert.equal(serializeDocument(readDocument(serializeDocument(emptyDocument())).document), serializeDocument(emptyDocument()));
  assert.match(first, /^\{\n {2}"format": "halvorin-project",\n {2}"version": 1,/);
});

/** Every leaf of a value as [path, value]. */
function leaves(value, path = '') {
  if (value !== null && typeof value === 'object') {
    const keys = Object.keys(value);
    if (!keys.length) return [[path, Array.isArray(value) ? '[]' : '{}']];
    return keys.flatMap((k) => leaves(value[k], `${path}/${k}`));
  }
  return [[path, value]];
}

test('every field of the reports reaches the document and comes back unchanged', () => {
  const document = documentFromReports(engineReports(), { projectPath: PROJECT, instrumentsRoot: INSTRUMENTS });
  const back = readDocument(serializeDocument(document)).document;
  assert.deepEqual(back, document);
  // No field is left at its empty-project value by the fixture, so a field dropped anywhere on
  // the way shows up as a difference from the fixture's value.
  const empty = new Map(leaves(emptyDocument()));
  const expected = [
    ['/timeline/tempo', 97.5], ['/timeline/timeSignature/numerator', 6], ['/timeline/timeSignature/denominator', 8],
    ['/timeline/loop/enabled', true], ['/timeline/loop/start', 4], ['/timeline/loop/end', 12], ['/timeline/metronome', true],
    ['/timeline/master/volume', 0.9], ['/timeline/master/fadeIn', 1.5], ['/timeline/master/fadeOut', 3],
    ['/timeline/master/effects/0/type', 'Reverb'], ['/timeline/master/effects/0/bypass', true],
    ['/timeline/master/effects/0/params/level', 0.3], ['/timeline/master/effects/0/params/time', 0.7],
    ['/timeline/tracks/0/slot', 0], ['/timeline/tracks/0/type', 'midi'], ['/timeline/tracks/0/name', 'Keys'],
    ['/timeline/tracks/0/instrument', '001_piano.sfz'], ['/timeline/tracks/0/volume', 0.8], ['/timeline/tracks/0/pan', -0.25],
    ['/timeline/tracks/0/mute', true], ['/timeline/tracks/0/octave', -1], ['/timeline/tracks/0/semitone', 2],
    ['/timeline/tracks/0/pitch', 0.5], ['/timeline/tracks/0/effects/0/type', 'Delay'],
    ['/timeline/tracks/0/clips/0/start', 2], ['/timeline/tracks/0/clips/0/length', 6], ['/timeline/tracks/0/clips/0/gain', 0.7],
    ['/timeline/tracks/0/clips/0/fadeIn', 0.5], ['/timeline/tracks/0/clips/0/fadeOut', 0.25], ['/timeline/tracks/0/clips/0/pan', 0.3],
    ['/timeline/tracks/0/clips/0/mute', true], ['/timeline/tracks/0/clips/0/notes/1/note', 64],
    ['/timeline/tracks/0/clips/0/notes/1/start', 1.5], ['/timeline/tracks/0/clips/0/notes/1/length', 0.5],
    ['/timeline/tracks/0/clips/0/notes/1/velocity', 127], ['/timeline/tracks/0/clips/0/notes/1/tune', -0.5],
    ['/timeline/tracks/0/clips/0/effects/0/type', 'Chorus'],
    ['/timeline/tracks/1/slot', 2], ['/timeline/tracks/1/type', 'audio'], ['/timeline/tracks/1/name', "Voice \"lead\""],
    ['/timeline/tracks/1/solo', true], ['/timeline/tracks/1/volume', 1.2],
    ['/timeline/tracks/1/clips/0/file', 'audio/take 1.wav'], ['/timeline/tracks/1/clips/0/offset', 0.25],
    ['/timeline/tracks/1/clips/0/duration', 2.5], ['/timeline/tracks/1/clips/0/stretch', 1.25],
    ['/timeline/tracks/1/clips/0/reverse', true], ['/timeline/tracks/1/clips/0/gain', 1.5], ['/timeline/tracks/1/clips/0/pan', -0.4],
    ['/timeline/tracks/1/clips/1/file', '/samples/kick.wav'], ['/timeline/tracks/1/clips/1/mute', true],
    ['/studio/tempo', 132], ['/studio/metronome/enabled', true], ['/studio/metronome/volume', 0.3], ['/studio/metronome/beats', 3],
    ['/studio/masterVolume', 1.25], ['/studio/channels/0/instrument', '001_piano.sfz'], ['/studio/channels/0/volume', 0.6],
    ['/studio/channels/0/effects/0/params/level', 0.4], ['/studio/channels/1/instrument', '041_violin.sfz'],
    ['/studio/channels/1/mute', true], ['/studio/pads/0/pad', 3], ['/studio/pads/0/kind', 'midi'],
    ['/studio/pads/0/file', 'loops/groove.mid'], ['/studio/pads/0/name', 'groove'], ['/studio/pads/1/channel', 1],
    ['/studio/pads/1/kind', 'audio'], ['/studio/pads/1/file', '/tmp/elsewhere/pad.wav'],
  ];
  const got = new Map(leaves(back));
  for (const [path, value] of expected) {
    assert.deepEqual(got.get(path), value, path);
    if (empty.has(path)) assert.notDeepEqual(empty.get(path), value, `${path} differs from an empty project`);
  }
});

test('audio paths are relative beside the project and absolute elsewhere', () => {
  const cases = [
    ['/home/ana/Songs/take.wav', 'take.wav'],
    ['/home/ana/Songs/audio/take.wav', 'audio/take.wav'],
    ['file:///home/ana/Songs/my%20take.wav', 'my take.wav'],
    ['/home/ana/Songsbook/take.wav', '/home/ana/Songsbook/take.wav'],
    ['/home/ana/take.wav', '/home/ana/take.wav'],
  ];
  for (const [file, named] of cases) {
    assert.equal(pathForDocument(file, PROJECT), named, file);
    assert.equal(pathFromDocument(named, PROJECT), file.startsWith('file:') ? '/home/ana/Songs/my take.wav' : file, named);
  }
  assert.equal(pathForDocument('/a/b.wav', ''), '/a/b.wav', 'without a project file every path stays absolute');
  assert.equal(pathFromDocument('../shared/b.wav', PROJECT), '/home/ana/shared/b.wav');
  assert.equal(fileUri('/a b/50%+1.halvorin'), 'file:///a%20b/50%25%2B1.halvorin', 'decoded once, every character is itself again');
});

function withChange(change) {
  const document = JSON.parse(serializeDocument(documentFromReports(engineReports(), { projectPath: PROJECT, instrumentsRoot: INSTRUMENTS })));
  change(document);
  return JSON.stringify(document);
}

test('a file that cannot be opened says why', () => {
  const cases = [
    ['{"format": "halvorin-project", "version": 1, "timeline": {', /damaged: it is not valid JSON/],
    ['', /damaged: it is not valid JSON/],
    ['[1, 2]', /not a Halvorin project file/],
    ['{"format": "other", "version": 1}', /not a Halvorin project file/],
    [withChange((d) => { d.version = 2; }), /newer Halvorin \(project version 2\); this one reads version 1/],
    [withChange((d) => { delete d.version; }), /damaged: its version is missing/],
    [withChange((d) => { d.timeline.tempo = 'fast'; }), /damaged: timeline\.tempo is not a number/],
    [withChange((d) => { d.timeline.tracks[1].clips[0].start = -3; }), /damaged: timeline\.tracks\[1\]\.clips\[0\]\.start is -3, outside 0\.\.Infinity/],
    [withChange((d) => { d.timeline.tracks[0].clips[0].notes[0].note = 200; }), /timeline\.tracks\[0\]\.clips\[0\]\.notes\[0\]\.note is 200/],
    [withChange((d) => { d.timeline.tracks[1].slot = 0; }), /timeline\.tracks\[1\]\.slot 0 is used twice/],
    [withChange((d) => { d.timeline.tracks[0].type = 'video'; }), /timeline\.tracks\[0\]\.type is not one of midi, audio/],
    [withChange((d) => { d.studio.pads[0].file = ''; }), /studio\.pads\[0\]\.file is empty/],
    [withChange((d) => { d.studio.channels = {}; }), /studio\.channels is not a list/],
    [withChange((d) => { d.timeline.tracks[0].mute = 'yes'; }), /timeline\.tracks\[0\]\.mute is not true or false/],
  ];
  for (const [text, message] of cases) {
    const read = readDocument(text);
    assert.equal(read.ok, false, text.slice(0, 80));
    assert.match(read.message, message);
  }
});

test('a reader ignores fields it does not know', () => {
  const text = withChange((d) => { d.comment = 'from a later minor version'; d.timeline.tracks[0].colour = '#ff0000'; });
  const read = readDocument(text);
  assert.equal(read.ok, true, read.message);
  assert.equal(read.document.comment, undefined);
  assert.equal(read.document.timeline.tracks[0].colour, undefined);
});

/** An engine stand-in that records every command and hands out slots and clip ids as the
 *  timeline engine does (a new track goes after the highest slot). */
function recordingEngine() {
  const calls = [];
  const slots = new Set();
  let nextClip = 100;
  const answers = {
    dawAddMidiTrack() { const s = slots.size ? Math.max(...slots) + 1 : 0; slots.add(s); return s; },
    dawAddAudioTrack() { return answers.dawAddMidiTrack(); },
    dawRemoveTrack(slot) { slots.delete(slot); },
    dawClearAllTracks() { slots.clear(); },
    dawAddMidiClip() { return Promise.resolve(nextClip++); },
    dawAddAudioClip() { return Promise.resolve(nextClip++); },
    dawLoadTrackInstrument() { return Promise.resolve(true); },
    loadSFZSync() { return Promise.resolve(true); },
  };
  const qor = new Proxy({}, {
    get: (_, name) => (...args) => {
      calls.push([name, ...args]);
      return answers[name] ? answers[name](...args) : undefined;
    },
  });
  return { qor, calls, slots };
}

test('a damaged or newer file changes nothing in the engines; a missing audio file is named and the rest loads', async () => {
  for (const text of ['{"format": "halvorin-project"', withChange((d) => { d.version = 7; }), withChange((d) => { d.timeline.bpm = 1; d.timeline.tempo = 1; })]) {
    const engine = recordingEngine();
    const opened = await openProjectText(text, engine.qor, { projectPath: PROJECT, fileExists: async () => true });
    assert.equal(opened.ok, false);
    assert.deepEqual(engine.calls, [], 'no command was sent');
  }
  const engine = recordingEngine();
  const text = serializeDocument(documentFromReports(engineReports(), { projectPath: PROJECT, instrumentsRoot: INSTRUMENTS }));
  const opened = await openProjectText(text, engine.qor, {
    projectPath: PROJECT, instrumentsRoot: INSTRUMENTS, fileExists: async (path) => path !== '/home/ana/Songs/audio/take 1.wav',
  });
  assert.equal(opened.ok, true);
  assert.match(opened.message, /take 1\.wav \(track 3 "Voice "lead"", clip 1\)/);
  const audioAdds = engine.calls.filter((c) => c[0] === 'dawAddAudioClip').map((c) => c[2]);
  assert.deepEqual(audioAdds, ['/samples/kick.wav'], 'the other audio clip is added');
  assert.deepEqual(engine.calls.filter((c) => c[0] === 'loadPadLoop').map((c) => c[3]), ['/home/ana/Songs/loops/groove.mid']);
});

test('replay puts tracks back in their slots and sets each clip through the id the engine gave it', async () => {
  const engine = recordingEngine();
  const document = documentFromReports(engineReports(), { projectPath: PROJECT, instrumentsRoot: INSTRUMENTS });
  await replayTimeline(document.timeline, engine.qor, { projectPath: PROJECT, instrumentsRoot: INSTRUMENTS });
  assert.deepEqual([...engine.slots].sort(), [0, 2], 'the stand-in for slot 1 is gone');
  const byName = (name) => engine.calls.filter((c) => c[0] === name).map((c) => c.slice(1));
  assert.deepEqual(byName('dawLoadTrackInstrument'), [[0, `${INSTRUMENTS}/001_piano.sfz`]]);
  assert.deepEqual(byName('dawAddClipFx'), [[0, 100, 'Chorus']]);
  assert.deepEqual(byName('dawTrimClip'), [[2, 101, 1.5, 0.25, 2.5]]);
  assert.deepEqual(byName('dawSetClipReverse'), [[2, 101, true]]);
  assert.deepEqual(byName('dawSetClipMute'), [[0, 100, true], [2, 102, true]]);
  assert.deepEqual(byName('dawSetMasterFxBypass'), [[0, true]]);
  assert.deepEqual(JSON.parse(byName('dawAddMidiClip')[0][1]), {
    start: 2, length: 6, notes: [{ b: 0, l: 1, n: 60, v: 90 }, { b: 1.5, l: 0.5, n: 64, v: 127, t: -0.5 }],
  });
  assert.equal(PROJECT_FORMAT, 'halvorin-project');
});
