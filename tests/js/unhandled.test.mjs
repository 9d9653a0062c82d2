// Commands the native side does not know: reported once per name, -1 for asynchronous methods.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadBridge, settle } from './support/bridgeHarness.mjs';

const UNHANDLED = { __unhandled: true };
const missingLines = (b) => b.backend.logLines().filter((l) => l.startsWith('NAO IMPLEMENTADO'));

test('asynchronous methods resolve their result, or -1 when unhandled', async () => {
  const b = loadBridge();
  const ok = b.Q.dawExportWav('/tmp/a.wav');
  b.backend.answer(b.backend.calls('dawExportWav')[0], '/tmp/a.wav');
  assert.equal(await ok, '/tmp/a.wav');

  const first = b.Q.dawPreloadInstruments(['piano']);
  const second = b.Q.dawPreloadInstruments([]);
  for (const inv of b.backend.calls('dawPreloadInstruments')) b.backend.answer(inv, UNHANDLED, { asText: true });
  assert.equal(await first, -1);
  assert.equal(await second, -1);
  assert.deepEqual(missingLines(b), ['NAO IMPLEMENTADO | dawPreloadInstruments']);
});

test('every kind of method reports an unhandled name once', async () => {
  const CASES = [
    ['getLastReceivedCC', (Q) => Q.getLastReceivedCC()],
    ['qorWhatever', (Q) => Q.qorWhatever(1)],
    ['dawAddMidiTrack', (Q) => Q.dawAddMidiTrack('x')],
    ['dawRemoveTrack', (Q) => Q.dawRemoveTrack(0)],
  ];
  for (const [name, call] of CASES) {
    const b = loadBridge();
    call(b.Q);
    call(b.Q);
    for (const inv of b.backend.calls(name)) b.backend.answer(inv, UNHANDLED);
    await settle();
    assert.deepEqual(missingLines(b), [`NAO IMPLEMENTADO | ${name}`], name);
  }
});

test('an unhandled getter keeps its default', async () => {
  const b = loadBridge();
  b.Q.getMidiLog();
  b.backend.answer(b.backend.calls('getMidiLog')[0], UNHANDLED);
  await settle();
  assert.equal(b.Q.getMidiLog(), '');
});

test('a mutator finishing notifies clip listeners', async () => {
  const b = loadBridge();
  const clips = b.events('qor-daw-clips');
  const moved = b.Q.dawMoveClip(0, 1, 8);
  b.backend.answer(b.backend.calls('dawMoveClip')[0], true);
  assert.equal(await moved, true);
  b.clock.advance(16);
  assert.equal(clips.length, 1);
});
