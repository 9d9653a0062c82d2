// Heavy getters (stale-while-revalidate), mutation invalidation and the coalesced clip events.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadBridge, settle } from './support/bridgeHarness.mjs';

// Reads a heavy getter once and answers its fetch, leaving a fresh cached value.
async function primed(b, name, args, value) {
  b.Q[name](...args);
  b.backend.answer(b.backend.calls(name).at(-1), value);
  await settle();
}

const HEAVY = [
  ['dawGetTrackClips', [0], '[{"id":1}]'],
  ['dawGetClipNotes', [0, 1], '[{"p":60}]'],
  ['getClipWaveformJson', [0, 1, 200], '[0.1,0.5]'],
  ['dawGetAllTrackClips', [], '{"0":[]}'],
];

test('one fetch per key in flight; a fresh value is served without asking', async () => {
  for (const [name, args, value] of HEAVY) {
    const b = loadBridge();
    const first = b.Q[name](...args);
    const again = b.Q[name](...args);
    assert.equal(again, first, `${name}: default while the first fetch runs`);
    assert.equal(b.backend.calls(name).length, 1, `${name}: second read sent nothing`);
    b.backend.answer(b.backend.calls(name)[0], value);
    await settle();
    assert.equal(b.Q[name](...args), value, name);
    assert.equal(b.backend.calls(name).length, 1, `${name}: fresh value needs no fetch`);
  }
});

test('after a mutation the old value is served while exactly one refresh runs', async () => {
  const b = loadBridge();
  await primed(b, 'dawGetTrackClips', [0], 'old');
  b.Q.dawSetClipMute(0, 1, true); // a mutator: marks heavy keys stale before it is sent
  assert.equal(b.Q.dawGetTrackClips(0), 'old');
  assert.equal(b.Q.dawGetTrackClips(0), 'old');
  const fetches = b.backend.calls('dawGetTrackClips');
  assert.equal(fetches.length, 2, 'one refresh for two stale reads');
  b.backend.answer(fetches[1], 'new');
  await settle();
  assert.equal(b.Q.dawGetTrackClips(0), 'new');
  assert.equal(b.backend.calls('dawGetTrackClips').length, 2);
});

test('a key marked stale while its fetch runs stays stale after the answer', async () => {
  const b = loadBridge();
  await primed(b, 'dawGetClipNotes', [0, 1], 'v1');
  b.Q.dawUpdateClipNotes(0, 1, '[]');
  b.Q.dawGetClipNotes(0, 1); // refresh #1 in flight
  b.Q.dawMoveClip(0, 1, 4); // stale again, after refresh #1 was asked
  b.backend.answer(b.backend.calls('dawGetClipNotes').at(-1), 'v2');
  await settle();
  assert.equal(b.Q.dawGetClipNotes(0, 1), 'v2', 'newer value is served');
  assert.equal(b.backend.calls('dawGetClipNotes').length, 3, 'but asked again');
});

test('an unfinished waveform answer is not cached; the next read asks again', async () => {
  for (const unfinished of ['[]', '', null, false]) {
    const b = loadBridge();
    b.Q.getClipWaveformJson(2, 7, 100);
    b.backend.answer(b.backend.calls('getClipWaveformJson')[0], unfinished);
    await settle();
    assert.equal(b.Q.getClipWaveformJson(2, 7, 100), '[]', `answer ${JSON.stringify(unfinished)}`);
    assert.equal(b.backend.calls('getClipWaveformJson').length, 2, `answer ${JSON.stringify(unfinished)}`);
  }
});

test('a failed heavy fetch frees the key for the next read', async () => {
  const b = loadBridge();
  b.backend.failNextEmit = true;
  assert.equal(b.Q.dawGetTrackClips(5), '[]');
  await settle();
  b.Q.dawGetTrackClips(5);
  // the refused call never reached the backend; a key left in flight would block this one too
  assert.equal(b.backend.calls('dawGetTrackClips').length, 1);
});

test('clip events: one per 16 ms burst, only for changed clip lists', async () => {
  const b = loadBridge();
  const clips = b.events('qor-daw-clips');
  await primed(b, 'dawGetTrackClips', [0], 'a');
  await primed(b, 'dawGetTrackClips', [1], 'b');
  assert.equal(clips.length, 0, 'not before the 16 ms');
  b.clock.advance(15);
  assert.equal(clips.length, 0);
  b.clock.advance(1);
  assert.equal(clips.length, 1, 'two changes in one burst, one event');

  // a refresh bringing the same text is no change
  b.Q.dawClearTrackClips(7);
  b.backend.answer(b.backend.calls('dawClearTrackClips')[0], true);
  await settle();
  b.clock.advance(16);
  assert.equal(clips.length, 2, 'a finished mutation notifies');
  b.Q.dawGetTrackClips(0);
  b.backend.answer(b.backend.calls('dawGetTrackClips').at(-1), 'a');
  await settle();
  b.clock.advance(100);
  assert.equal(clips.length, 2, 'unchanged refresh is silent');
});

test('notes event carries the key, only when a previous value changed', async () => {
  const b = loadBridge();
  const notes = b.events('qor-daw-notes');
  await primed(b, 'dawGetClipNotes', [3, 9], 'n1');
  assert.equal(notes.length, 0, 'first value is no change');
  b.Q.dawUpdateClipNotes(3, 9, 'x');
  b.Q.dawGetClipNotes(3, 9);
  b.backend.answer(b.backend.calls('dawGetClipNotes').at(-1), 'n2');
  await settle();
  assert.deepEqual(notes.map((e) => e.detail), ['dawGetClipNotes:[3,9]']);
});

test('added clips re-mark the clip caches at 250, 600 and 1200 ms', async () => {
  const b = loadBridge();
  await primed(b, 'dawGetTrackClips', [2], 'c0');
  const added = b.Q.dawAddAudioClip(2, '/a.wav', 0);
  b.backend.answer(b.backend.calls('dawAddAudioClip')[0], 4);
  assert.equal(await added, 4);
  const t0 = b.clock.now;
  const fetches = () => b.backend.calls('dawGetTrackClips').length;
  await primed(b, 'dawGetTrackClips', [2], 'c1'); // refresh what the mutation made stale
  let served = 'c1';
  for (const at of [250, 600, 1200]) {
    b.clock.advance(t0 + at - 1 - b.clock.now);
    const before = fetches();
    b.Q.dawGetTrackClips(2);
    assert.equal(fetches(), before, `still fresh just before ${at} ms`);
    b.clock.advance(1);
    assert.equal(b.Q.dawGetTrackClips(2), served, 'old value served while stale');
    assert.equal(fetches(), before + 1, `stale again at ${at} ms`);
    served = `c${at}`;
    b.backend.answer(b.backend.calls('dawGetTrackClips').at(-1), served);
    await settle();
  }
});
