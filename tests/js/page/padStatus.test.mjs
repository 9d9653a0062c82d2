// The engine's batch pad status as the grid reads it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  PAD_IDLE, PAD_PLAYING, PAD_QUEUED, changedPads, padKey, padState, parseBatchPadStatus,
} from '../../../web/js/padStatus.js';

test('playing pads with progress, queued pads, the scene and the finish flag', () => {
  const status = parseBatchPadStatus('{"s":2,"p":[[4,0,0.25],[5,2,1.00]],"q":[[4,1]],"f":1}');
  assert.equal(status.scene, 2);
  assert.equal(status.finished, true);
  assert.equal(status.playing.get(padKey(4, 0)), 0.25);
  assert.equal(status.playing.get(padKey(5, 2)), 1);
  assert.equal(padState(status, 4, 0), PAD_PLAYING);
  assert.equal(padState(status, 4, 1), PAD_QUEUED);
  assert.equal(padState(status, 4, 2), PAD_IDLE);
});

test('a pad both playing and queued shows as playing', () => {
  const status = parseBatchPadStatus({ s: 0, p: [[1, 3, 0.5]], q: [[1, 3]] });
  assert.equal(padState(status, 1, 3), PAD_PLAYING);
});

test('the fresh engine report and the bridge default parse to an idle grid', () => {
  for (const text of ['{"s":0,"p":[],"q":[]}', '{"p":[],"q":[]}']) {
    const status = parseBatchPadStatus(text);
    assert.equal(status.scene, 0);
    assert.equal(status.playing.size, 0);
    assert.equal(status.queued.size, 0);
    assert.equal(status.finished, false);
  }
});

test('malformed reports and out-of-range entries are dropped, not trusted', () => {
  const cases = ['', 'not json', '[]', 'null', '42', undefined, null, 0];
  for (const text of cases) {
    const status = parseBatchPadStatus(text);
    assert.equal(status.playing.size + status.queued.size, 0, String(text));
  }
  const status = parseBatchPadStatus('{"s":300,"p":[[16,0,0.5],[0,128,0.5],[-1,0,0.1],[2,"3",0.1],[3,3,"x"],[3,4,7]],"q":[[0],[1,1]]}');
  assert.equal(status.scene, 0, 'a scene out of range');
  assert.deepEqual([...status.playing.entries()], [[padKey(3, 3), 0], [padKey(3, 4), 1]],
    'bad indices dropped; a non-numeric progress reads 0, an excessive one is clamped');
  assert.deepEqual([...status.queued], [padKey(1, 1)]);
});

test('only pads whose state or progress changed are redrawn', () => {
  const before = parseBatchPadStatus('{"s":0,"p":[[0,0,0.10],[1,0,0.50]],"q":[[2,5]]}');
  const after = parseBatchPadStatus('{"s":0,"p":[[0,0,0.20],[1,0,0.50],[2,5,0.00]],"q":[[3,1]]}');
  assert.deepEqual(changedPads(before, after), [
    { channel: 0, pad: 0 }, // progress moved
    { channel: 2, pad: 5 }, // queued → playing
    { channel: 3, pad: 1 }, // newly queued
  ]);
  assert.deepEqual(changedPads(after, parseBatchPadStatus('{"p":[],"q":[]}')).length, 4, 'everything stops');
  assert.deepEqual(changedPads(after, after), []);
});
