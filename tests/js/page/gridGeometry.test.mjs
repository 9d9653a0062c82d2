// Geometry of the pad grid and the on-screen piano.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  moveCell, sceneAt, sceneSpan, scrollToShow, visibleSceneCount,
} from '../../../web/js/gridGeometry.js';
import { isBlackKey, noteName, pianoKeys, pitchOf } from '../../../web/js/pianoLayout.js';

test('scene columns: at least 16, room after the last loaded scene, never beyond 128', () => {
  const cases = [[-1, 16], [0, 16], [11, 16], [12, 20], [13, 20], [30, 36], [123, 128], [127, 128]];
  for (const [highest, count] of cases) assert.equal(visibleSceneCount(highest), count, `highest ${highest}`);
});

test('positions map to scene columns and back; gaps and the far side map to none', () => {
  const cell = 72;
  const gap = 3;
  assert.deepEqual(sceneSpan(2, cell, gap), { left: 150, width: 72 });
  const cases = [[0, 0], [71, 0], [72, -1], [74, -1], [75, 1], [150, 2], [-1, -1], [16 * 75, -1]];
  for (const [x, scene] of cases) assert.equal(sceneAt(x, cell, gap, 16), scene, `x ${x}`);
  for (let scene = 0; scene < 16; scene += 1) {
    const { left, width } = sceneSpan(scene, cell, gap);
    assert.equal(sceneAt(left, cell, gap, 16), scene);
    assert.equal(sceneAt(left + width - 1, cell, gap, 16), scene);
  }
});

test('scrolling shows a scene whole and moves as little as possible', () => {
  const cases = [
    // scene, scrollLeft, viewWidth → new scrollLeft
    [0, 0, 300, 0],       // already visible
    [3, 0, 300, 0],       // 225..297 fits
    [4, 0, 300, 72],      // 300..372: right edge aligned
    [1, 200, 300, 75],    // left of the view: left edge aligned
    [10, 750, 300, 750],  // exactly at the left edge
  ];
  for (const [scene, scrollLeft, viewWidth, expected] of cases) {
    assert.equal(scrollToShow(scene, scrollLeft, viewWidth, 72, 3), expected, `scene ${scene} from ${scrollLeft}`);
  }
});

test('arrow keys move between cells and stop at the edges', () => {
  const cases = [
    [0, 0, 'ArrowRight', { channel: 0, scene: 1 }],
    [0, 0, 'ArrowLeft', { channel: 0, scene: 0 }],
    [0, 0, 'ArrowUp', { channel: 0, scene: 0 }],
    [15, 19, 'ArrowDown', { channel: 15, scene: 19 }],
    [15, 19, 'ArrowRight', { channel: 15, scene: 19 }],
    [7, 3, 'ArrowDown', { channel: 8, scene: 3 }],
    [7, 3, 'Enter', null],
  ];
  for (const [channel, scene, key, expected] of cases) assert.deepEqual(moveCell(channel, scene, key, 20), expected, key);
});

test('piano keys: black keys sit between white keys; the range ends on a white key', () => {
  const keys = pianoKeys(48, 22);
  const whites = keys.filter((k) => !k.black);
  const blacks = keys.filter((k) => k.black);
  assert.equal(whites.length, 22);
  assert.equal(blacks.length, 15, 'five black keys in each of three octaves');
  assert.equal(keys[keys.length - 1].note, 84, 'C6 closes three octaves from C3');
  assert.deepEqual(keys.find((k) => k.note === 49), { note: 49, black: true, left: 0.7, width: 0.6 });
  assert.ok(blacks.every((k) => isBlackKey(k.note)) && whites.every((k) => !isBlackKey(k.note)));
  assert.ok(pianoKeys(120, 22).every((k) => k.note <= 127), 'never beyond MIDI note 127');
  const fromBlack = pianoKeys(49, 2);
  assert.equal(fromBlack[0].note, 50, 'a leading black key without a white key on its left is left out');
});

test('note names and tuner pitch', () => {
  assert.equal(noteName(60), 'C4');
  assert.equal(noteName(69), 'A4');
  assert.equal(noteName(61), 'C♯4');
  assert.equal(noteName(0), 'C-1');
  assert.deepEqual(pitchOf(440), { note: 69, cents: 0 });
  assert.deepEqual(pitchOf(446), { note: 69, cents: 23 });
  assert.deepEqual(pitchOf(261.63), { note: 60, cents: 0 });
  assert.equal(pitchOf(0), null);
  assert.equal(pitchOf(NaN), null);
});
