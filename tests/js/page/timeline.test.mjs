// The timeline view's logic that does not draw: the beat grid, drags, note miniatures and the
// reports it reads from the engine.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  formatBarBeat, formatClock, parseClipReport, parseDawStatus, parseNotes, parsePeaks,
} from '../../../web/js/dawReports.js';
import {
  beatsPerBar, clipRect, dragResult, gridLines, laneBeats, noteMiniature, snapBeat, xToBeat,
} from '../../../web/js/timelineGeometry.js';

test('grid lines follow the signature: bars numbered, 6/8 lines every eighth', () => {
  const fourFour = gridLines(0, 8, 4, 4);
  assert.deepEqual(fourFour.filter((l) => l.bar).map((l) => [l.beat, l.number]), [[0, 1], [4, 2], [8, 3]]);
  assert.equal(fourFour.length, 9);
  const sixEight = gridLines(0, 6, 6, 8);
  assert.equal(beatsPerBar(6, 8), 3);
  assert.deepEqual(sixEight.filter((l) => l.bar).map((l) => l.beat), [0, 3, 6]);
  assert.equal(sixEight.length, 13, 'one line per eighth note');
  assert.equal(gridLines(0, 4, 0, 0).length, 5, 'a missing signature reads as 4/4');
});

test('drags snap to the grid, never go before 0 and a click sends nothing', () => {
  const clip = { start: 4, len: 4 };
  const px = 20;
  const cases = [
    ['move', 41, 1, { start: 6 }],     // 2.05 beats right, snapped to whole beats
    ['move', -200, 1, { start: 0 }],   // dragged past the start of the song
    ['move', 3, 1, null],              // a click, or a twitch smaller than half a grid step
    ['resize', 30, 0.5, { len: 5.5 }], // end at 9.5
    ['resize', -500, 0.25, { len: 0.25 }], // never shorter than one grid step
    ['resize', -500, 0, { len: 0.0625 }],  // without a grid, the engine's shortest clip
  ];
  for (const [mode, dx, grid, expected] of cases) {
    assert.deepEqual(dragResult(mode, clip, dx, px, grid), expected, `${mode} ${dx}px grid ${grid}`);
  }
  assert.equal(snapBeat(-3, 1), 0);
  assert.equal(xToBeat(-10, 20), 0);
  assert.deepEqual(clipRect({ start: 2, len: 0.01 }, 10), { left: 20, width: 4 }, 'tiny clips stay grabbable');
});

test('lanes show every clip plus two bars, and at least 32 bars', () => {
  assert.equal(laneBeats({}, 4), 128);
  assert.equal(laneBeats({ 0: [{ start: 200, len: 5 }] }, 4), 216);
});

test('note miniatures fill the clip box: time across, pitch upward', () => {
  const notes = [{ n: 60, b: 0, l: 1 }, { n: 72, b: 2, l: 2 }, { n: 64, b: 5, l: 1 }];
  const rects = noteMiniature(notes, 4, 400, 130);
  assert.equal(rects.length, 2, 'a note starting after the clip end is not drawn');
  assert.deepEqual([rects[0].x, rects[0].w, rects[1].x, rects[1].w], [0, 100, 200, 200]);
  assert.ok(rects[1].y < rects[0].y, 'the higher note is drawn higher');
  assert.ok(rects.every((r) => r.y >= 0 && r.y + r.h <= 130), 'inside the box');
  assert.deepEqual(noteMiniature([], 4, 100, 40), []);
});

test('the status text reads into positions and tracks; broken texts give the defaults', () => {
  const text = '{"st":1,"beats":5.5000,"bar":2,"beat":2,"tick":480,"sec":75.250,"mm":1,"ss":15,"ms":250,'
    + '"cpu":0.052,"bpm":120.00,"tsn":4,"tsd":4,"sr":48000,"cb":1234,"rev":7,'
    + '"tr":[{"i":3,"ty":0,"nm":"Bass \\\\ 2","vol":0.90,"lvl":0.318}]}';
  const status = parseDawStatus(text);
  assert.equal(formatClock(status), '1:15.250');
  assert.equal(formatBarBeat(status), '2.2.480');
  assert.equal(status.bySlot.get(3).nm, 'Bass \\ 2');
  for (const broken of [null, '', '{"st":', -1, '{"tr":7}']) {
    const fallback = parseDawStatus(broken);
    assert.equal(fallback.bpm, 120);
    assert.deepEqual(fallback.tr, []);
  }
});

test('clip, note and waveform reports keep only well-formed entries', () => {
  const clips = parseClipReport('{"0":[{"id":2,"ty":1,"start":8,"len":4},{"id":1,"ty":0,"start":0,"len":4}],'
    + '"x":[],"5":"no","7":[{"id":"3","start":0,"len":1}]}');
  assert.deepEqual(Object.keys(clips), ['0', '7']);
  assert.deepEqual(clips[0].map((c) => c.id), [1, 2], 'sorted by start');
  assert.deepEqual(clips[7], []);
  assert.deepEqual(parseClipReport('[1,2]'), {});
  assert.equal(parseNotes('[{"b":0,"l":0.25,"n":60,"v":100},{"b":"x"}]').length, 1);
  assert.deepEqual(parsePeaks('[0.5,-0.25,2,null]'), [0.5, 0.25, 1, 0]);
  assert.deepEqual(parsePeaks('oops'), []);
});
