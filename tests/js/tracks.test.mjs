// Optimistic tracks: slot choice, the cached status shown before the engine answers, merging with
// later engine statuses, and track removal.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadBridge, settle } from './support/bridgeHarness.mjs';

function engineStatus(slots, rev = 1, ty = 0) {
  return JSON.stringify({ st: 0, rev, tr: slots.map((i) => ({ i, ty, nm: `Track ${i + 1}`, cl: 0 })) });
}
const range = (a, b) => Array.from({ length: b - a + 1 }, (_, k) => a + k);
const status = (b) => JSON.parse(b.Q.getDawStatus());
const slotsOf = (st) => st.tr.map((t) => t.i);

const SLOT_CASES = [
  { what: 'no status yet', slots: null, expected: 0 },
  { what: 'no tracks', slots: [], expected: 0 },
  { what: 'tracks 0, 1 and 5', slots: [0, 1, 5], expected: 6 },
  { what: 'slot 31 taken, 3 free', slots: [...range(0, 2), ...range(4, 31)], expected: 3 },
  { what: 'only slot 31 taken', slots: [31], expected: 0 },
  { what: 'all 32 taken', slots: range(0, 31), expected: 0 },
];

test('a new track takes the slot the engine will give it', () => {
  for (const { what, slots, expected } of SLOT_CASES) {
    const b = loadBridge();
    if (slots) b.backend.push('qor_daw_status', engineStatus(slots));
    assert.equal(b.Q.dawAddMidiTrack('New'), expected, what);
  }
});

test('an added track shows at once and is not duplicated when every slot is taken', () => {
  for (const [name, ty] of [['dawAddMidiTrack', 0], ['dawAddAudioTrack', 1]]) {
    const b = loadBridge();
    b.backend.push('qor_daw_status', engineStatus([0, 1, 5], 7));
    const slot = b.Q[name]('Voz');
    assert.equal(typeof slot, 'number');
    const st = status(b);
    assert.deepEqual(st.tr.at(-1), { i: 6, ty, __optim: true });
    assert.equal(st.rev, 8);
    assert.deepEqual(b.backend.calls(name).map((p) => p.params[1][0]), ['Voz'], 'engine asked too');
  }
  const full = loadBridge();
  full.backend.push('qor_daw_status', engineStatus(range(0, 31), 3));
  assert.equal(full.Q.dawAddAudioTrack('x'), 0);
  assert.equal(status(full).tr.length, 32, 'no phantom second track in slot 0');
});

test('with no status cached the optimistic track starts a fresh list', () => {
  const b = loadBridge();
  assert.equal(b.Q.dawAddAudioTrack('a'), 0);
  assert.deepEqual(status(b), { tr: [{ i: 0, ty: 1, __optim: true }], rev: 1 });
});

test('the optimistic track stays until the engine reports its slot', () => {
  const b = loadBridge();
  b.backend.push('qor_daw_status', engineStatus([0], 10));
  assert.equal(b.Q.dawAddAudioTrack('Guitar'), 1);

  b.backend.push('qor_daw_status', engineStatus([0], 10));
  let st = status(b);
  assert.deepEqual(slotsOf(st), [0, 1], 'a status without the slot keeps the optimistic track');
  assert.equal(st.tr[1].__optim, true);
  assert.equal(st.rev, 11, 'kept track raises rev above the engine value');

  b.backend.push('qor_daw_status', engineStatus([0], 10));
  assert.deepEqual(slotsOf(status(b)), [0, 1], 'and keeps it on every status until reported');

  b.backend.push('qor_daw_status', engineStatus([0, 1], 11, 1));
  st = status(b);
  assert.deepEqual(slotsOf(st), [0, 1]);
  assert.equal(st.tr[1].__optim, undefined, 'engine entry replaces the optimistic one');
  assert.equal(st.rev, 11);

  b.backend.push('qor_daw_status', engineStatus([0], 12));
  assert.deepEqual(slotsOf(status(b)), [0], 'once reported, a removed slot is not brought back');
});

test('dawRemoveTrack drops the slot from the cached status at once', async () => {
  for (const arg of [5, '5']) {
    const b = loadBridge();
    b.backend.push('qor_daw_status', engineStatus([0, 1, 5], 4));
    assert.equal(b.Q.dawRemoveTrack(arg), undefined);
    const st = status(b);
    assert.deepEqual(slotsOf(st), [0, 1], `argument ${JSON.stringify(arg)}`);
    assert.equal(st.rev, 5);
    assert.equal(b.backend.calls('dawRemoveTrack').length, 1);
  }
});

test('removing an optimistic track before the engine reports it does not bring it back', () => {
  const b = loadBridge();
  b.backend.push('qor_daw_status', engineStatus([0], 2));
  const slot = b.Q.dawAddMidiTrack('t');
  b.Q.dawRemoveTrack(slot);
  b.backend.push('qor_daw_status', engineStatus([0], 4));
  assert.deepEqual(slotsOf(status(b)), [0]);
});

test('dawRemoveTrack marks clip lists stale', async () => {
  const b = loadBridge();
  b.Q.dawGetTrackClips(1);
  b.backend.answer(b.backend.calls('dawGetTrackClips')[0], '[{"id":1}]');
  await settle();
  b.Q.dawRemoveTrack(1);
  assert.equal(b.Q.dawGetTrackClips(1), '[{"id":1}]');
  assert.equal(b.backend.calls('dawGetTrackClips').length, 2);
});

test('an engine rev change on its own re-marks clip lists and notifies', async () => {
  const b = loadBridge();
  const clips = b.events('qor-daw-clips');
  b.backend.push('qor_daw_status', engineStatus([0], 3));
  b.Q.dawGetAllTrackClips();
  b.backend.answer(b.backend.calls('dawGetAllTrackClips')[0], '{"0":[]}');
  await settle();
  b.clock.advance(16);
  const afterFetch = clips.length;

  b.backend.push('qor_daw_status', engineStatus([0], 3));
  b.clock.advance(16);
  b.Q.dawGetAllTrackClips();
  assert.equal(clips.length, afterFetch, 'same rev: nothing');
  assert.equal(b.backend.calls('dawGetAllTrackClips').length, 1);

  b.backend.push('qor_daw_status', engineStatus([0], 4));
  b.clock.advance(16);
  assert.equal(clips.length, afterFetch + 1);
  b.Q.dawGetAllTrackClips();
  assert.equal(b.backend.calls('dawGetAllTrackClips').length, 2);
});

test('a status read older than an optimistic add does not overwrite it', async () => {
  const b = loadBridge();
  b.Q.getDawStatus();
  const early = b.backend.calls('getDawStatus')[0];
  b.Q.dawAddMidiTrack('t');
  b.backend.answer(early, engineStatus([], 1));
  await settle();
  assert.deepEqual(slotsOf(status(b)), [0]);
});

test('garbled status payloads are ignored', () => {
  const b = loadBridge();
  b.backend.push('qor_daw_status', engineStatus([2], 1));
  for (const junk of ['{oops', '', null, 42]) b.backend.push('qor_daw_status', junk);
  assert.deepEqual(slotsOf(status(b)), [2]);
});
