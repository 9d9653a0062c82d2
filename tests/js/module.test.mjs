// The module object and synchronous getters: defaults before any answer, answers refreshing the
// cache, sequence numbers, and the behaviour without a native backend.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadBridge, plain, settle } from './support/bridgeHarness.mjs';

const DEFAULTS = [
  ['dawIsInstalled', true],
  ['getBatchPadStatus', '{"p":[],"q":[]}'],
  ['dawGetAllTrackClips', '{}'],
  ['dawGetTrackClips', '[]'],
  ['dawGetClipNotes', '[]'],
  ['getPadGridJson', '[]'],
  ['getClipWaveformJson', '[]'],
  ['getDawStatus', '{"tr":[]}'],
  ['getAvailableDevices', []],
  ['getAvailableInputDevices', []],
  ['getLoadedMidiInstruments', []],
  ['getHardwareInfo', {}],
  ['getEngineLog', ''],
  ['getMidiLog', ''],
  ['dawGetLastLoadLog', ''],
  ['getPadIsPlaying', false],
  ['getPadIsQueued', false],
  ['getChannelLevel', 0],
  ['getTunerFrequency', 0],
  ['getNumInputChannels', 0],
  ['dawGetTunerFrequency', 0],
  ['getCCValue', 0],
];

test('synchronous getters answer their defaults before anything is cached', () => {
  const b = loadBridge();
  for (const [name, expected] of DEFAULTS) {
    assert.deepEqual(plain(b.Q[name](1, 'x')), expected, name);
  }
  // every read also asks the native side, with the arguments as given
  const sent = plain(b.backend.calls().map((p) => p.params));
  assert.deepEqual(sent[0], ['dawIsInstalled', [1, 'x']]);
  assert.equal(sent.length, DEFAULTS.length);
});

test('a getter reads what its previous call brought back; arguments make separate entries', async () => {
  const b = loadBridge();
  assert.equal(b.Q.getChannelLevel(3), 0);
  assert.equal(b.Q.getChannelLevel(4), 0);
  const [c3, c4] = b.backend.calls('getChannelLevel');
  b.backend.answer(c3, 0.5);
  b.backend.answer(c4, 0.25, { asText: true });
  await settle();
  assert.equal(b.Q.getChannelLevel(3), 0.5);
  assert.equal(b.Q.getChannelLevel(4), 0.25);
});

test('an older answer arriving after a newer request is dropped; null is never stored', async () => {
  const b = loadBridge();
  b.Q.getEngineLog();
  b.Q.getEngineLog();
  const [older, newer] = b.backend.calls('getEngineLog');
  b.backend.answer(newer, 'new line');
  b.backend.answer(older, 'old line');
  await settle();
  assert.equal(b.Q.getEngineLog(), 'new line');

  const latest = b.backend.calls('getEngineLog').at(-1);
  b.backend.answer(latest, null);
  await settle();
  assert.equal(b.Q.getEngineLog(), 'new line');
});

test('the module is never taken for a promise and claims every name', () => {
  const b = loadBridge();
  const Q = b.Q;
  assert.equal(Q.then, undefined);
  assert.equal(Q.toJSON, undefined);
  assert.equal(Q[Symbol.iterator], undefined);
  assert.equal(b.run('"anything" in expo.modules.QorModule'), true);
  assert.equal(Q.addListener('x', () => {}), undefined);
  assert.equal(Q.removeListeners(1), undefined);
  assert.equal(b.backend.calls().length, 0, 'listener stubs send nothing');
  assert.equal(Q.getMetroBeat, Q.getMetroBeat, 'one function per name');
});

test('a plain command is sent in order and returns nothing', () => {
  const b = loadBridge();
  assert.equal(b.Q.setBpm(128), undefined);
  assert.equal(b.Q.dawPlay(), undefined);
  assert.deepEqual(plain(b.backend.calls().map((p) => p.params)), [['setBpm', [128]], ['dawPlay', []]]);
  const ids = b.backend.calls().map((p) => p.resultId);
  assert.ok(ids[1] > ids[0]);
});

test('without a backend calls resolve to null and getters keep their defaults', async () => {
  const b = loadBridge({ withBackend: false });
  assert.equal(b.ctx.__qorIsDesktop, true);
  assert.equal(await b.ctx.__qorCallNative('qor_ping', ['x']), null);
  assert.equal(await b.Q.dawExportWav('/tmp/a.wav'), null);
  assert.equal(b.Q.getDawStatus(), '{"tr":[]}');
  await settle();
  assert.equal(b.Q.getDawStatus(), '{"tr":[]}');
  assert.equal(b.Q.dawAddMidiTrack('t'), 0);
});

test('callNative speaks the invoke/complete protocol; unknown or garbled completions are ignored', async () => {
  const b = loadBridge();
  const p = b.ctx.__qorCallNative('qor_ping', ['hi']);
  const inv = b.backend.invokes().at(-1);
  assert.deepEqual(plain(inv), { name: 'qor_ping', params: ['hi'], resultId: inv.resultId });
  b.backend.push('__juce__complete', '{not json');
  b.backend.push('__juce__complete', { promiseId: 9999, result: 'stray' });
  b.backend.answer(inv, 'pong: hi', { asText: true });
  assert.equal(await p, 'pong: hi');
});
