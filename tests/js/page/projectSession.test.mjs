// Save, Save As, Open and the recent list of the page's project session, against stand-ins for
// the engines and the dialogs; which commands change the song; the settings file.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { isEdit, trackEdits } from '../../../web/js/changeTracking.js';
import { readDocument } from '../../../web/js/projectDocument.js';
import { MAX_RECENT, createProjectSession, projectName, windowTitle, withRecent } from '../../../web/js/projectSession.js';
import { base64Utf8, parseSettings } from '../../../web/js/settings.js';

const STATUS = JSON.stringify({ bpm: 100, tsn: 3, tsd: 4, tr: [{ i: 0, ty: 0, nm: 'Keys', vol: 1, pan: 0, mu: 0, so: 0 }] });
const CLIPS = JSON.stringify({ 0: [{ id: 7, ty: 0, start: 0, len: 3, notes: 1, g: 1, fi: 0, fo: 0 }] });

function harness({ dialogs = [], answers = [], files = {} } = {}) {
  const sent = [];
  const written = {};
  const commands = [];
  const call = async (name, ...args) => {
    sent.push([name, ...args]);
    if (typeof args[0] === 'string' && args[0].startsWith('file://')) args[0] = decodeURIComponent(args[0].slice(7));
    switch (name) {
      case 'getDawStatus': return STATUS;
      case 'dawGetAllTrackClips': return CLIPS;
      case 'dawGetClipNotes': return '[{"b":0,"l":1,"n":60,"v":100}]';
      case 'dawGetProjectState': return '{"metro":0,"tr":[]}';
      case 'qor_pick_project': return dialogs.shift() ?? '';
      case 'qor_write_project': written[args[0]] = args[1]; return { ok: true, path: args[0] };
      case 'qor_fs_read': return files[args[0]] ?? { ok: false };
      case 'qor_fs_info': return { exists: args[0] in files };
      default: return undefined;
    }
  };
  const qor = new Proxy({}, { get: (_, name) => (...args) => { commands.push([name, ...args]); return name.startsWith('dawAdd') && name.endsWith('Clip') ? Promise.resolve(1) : 0; } });
  let stored = { recent: [] };
  const settings = { get: () => stored, update: (change) => { stored = { ...stored, ...change }; } };
  const asked = [];
  const shown = [];
  const session = createProjectSession({
    qor, call, settings,
    ask: async (message, choices) => { asked.push([message, choices]); return answers.shift(); },
    studioReport: () => ({ bpm: 100, ch: [], pads: [] }),
    replayOptions: () => ({ instrumentsRoot: '/lib', loadedPads: [] }),
    onChange: (s) => shown.push(s.title),
  });
  return { session, sent, written, commands, asked, shown, settings: () => stored };
}

test('Save asks for a file the first time, writes the document there, and clears the unsaved mark', async () => {
  const h = harness({ dialogs: ['', '/songs/tune.halvorin'] });
  h.session.markDirty();
  assert.deepEqual(await h.session.save(), { ok: false, cancelled: true, message: '' });
  assert.deepEqual(h.written, {}, 'a cancelled dialog writes nothing');
  assert.equal(h.session.dirty, true);
  const saved = await h.session.save();
  assert.equal(saved.ok, true);
  const document = readDocument(h.written['/songs/tune.halvorin']);
  assert.equal(document.ok, true);
  assert.equal(document.document.timeline.tempo, 100);
  assert.deepEqual(document.document.timeline.tracks[0].clips[0].notes, [{ note: 60, start: 0, length: 1, velocity: 100, tune: 0 }]);
  assert.equal(h.session.dirty, false);
  assert.deepEqual(h.shown.slice(-2), ['● Untitled — Halvorin', 'tune — Halvorin']);
  assert.deepEqual(h.settings().recent, ['/songs/tune.halvorin']);
  await h.session.save();
  assert.equal(h.sent.filter((c) => c[0] === 'qor_pick_project').length, 2, 'a saved project is saved again without a dialog');
});

test('opening with unsaved changes asks first; Cancel changes nothing, a damaged file changes nothing', async () => {
  const good = harness({ dialogs: ['/songs/a.halvorin'] });
  await good.session.save();
  const text = good.written['/songs/a.halvorin'];

  const h = harness({ answers: ['Cancel', 'Discard'], files: { '/songs/a.halvorin': text, '/songs/bad.halvorin': '{"format":"halvorin-project","version":1,"timeline":{"tempo":"x"}}' } });
  h.session.markDirty();
  assert.equal((await h.session.open('/songs/a.halvorin')).cancelled, true);
  assert.match(h.asked[0][0], /unsaved changes/);
  assert.deepEqual(h.commands, [], 'nothing replayed after Cancel');
  const opened = await h.session.open('/songs/a.halvorin');
  assert.equal(opened.ok, true, opened.message);
  assert.equal(h.session.path, '/songs/a.halvorin');
  assert.equal(h.session.dirty, false);
  assert.ok(h.commands.some((c) => c[0] === 'dawAddMidiClip'), 'the clip is replayed');

  const before = h.commands.length;
  const damaged = await h.session.open('/songs/bad.halvorin');
  assert.equal(damaged.ok, false);
  assert.match(damaged.message, /damaged: timeline\.tempo is not a number/);
  assert.equal(h.commands.length, before, 'no command for a damaged file');
  assert.equal(h.session.path, '/songs/a.halvorin', 'the open project stays the open one');
});

test('the recent list puts the latest first, once, and keeps a bounded number', () => {
  let recent = [];
  for (let i = 0; i < MAX_RECENT + 3; i += 1) recent = withRecent(recent, `/s/${i}.halvorin`);
  recent = withRecent(recent, '/s/5.halvorin');
  assert.equal(recent.length, MAX_RECENT);
  assert.equal(recent[0], '/s/5.halvorin');
  assert.equal(recent.filter((p) => p === '/s/5.halvorin').length, 1);
  assert.equal(projectName('/a/My Song.halvorin'), 'My Song');
  assert.equal(windowTitle('', true), '● Untitled — Halvorin');
});

test('editing commands mark the song changed; playing, reading and exporting do not', () => {
  const cases = [
    ['dawAddMidiClip', true], ['dawSetTrackVolume', true], ['setChannelMute', true], ['loadSFZSync', true],
    ['applySynthChain', true], ['dawImportMidiProject', true], ['setGlobalBPM', true], ['loadPadLoop', true],
    ['noteOn', false], ['dawPlay', false], ['dawSeekBeats', false], ['getDawStatus', false], ['dawGetAllTrackClips', false],
    ['dawExportWav', false], ['qor_pick_audio', false], ['playPad', false], ['setActiveMidiChannel', false],
  ];
  for (const [name, edit] of cases) assert.equal(isEdit(name), edit, name);
  const edits = [];
  let on = false;
  const tracked = trackEdits({ dawSetBPM: (v) => v * 2, noteOn: () => 'n' }, (name) => edits.push(name), () => on);
  assert.equal(tracked.dawSetBPM(60), 120);
  on = true;
  tracked.noteOn();
  tracked.dawSetBPM(90);
  assert.deepEqual(edits, ['dawSetBPM'], 'only edits made once tracking is on');
});

test('settings keep known fields of the right kind and the file is written byte for byte', () => {
  assert.deepEqual(parseSettings('not json'), { lastProject: '', recent: [], view: 'live', recoveryOf: '', audioOutput: '' });
  const parsed = parseSettings(JSON.stringify({ lastProject: '/a.halvorin', recent: ['/a.halvorin', 3, ''], view: 'timeline', recoveryOf: 7, audioOutput: 'USB', other: 1 }));
  assert.deepEqual(parsed, { lastProject: '/a.halvorin', recent: ['/a.halvorin'], view: 'timeline', recoveryOf: '', audioOutput: 'USB' });
  assert.equal(Buffer.from(base64Utf8('Maçã "x"\n'), 'base64').toString('utf8'), 'Maçã "x"\n');
});
