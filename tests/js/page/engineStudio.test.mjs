// The studio part of a saved project comes from the studio engine where the engine can say it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { withEngineStudio } from '../../../web/js/projectSession.js';

const PAGE = {
  bpm: 120, master: 1, metro: { on: false, gain: 0.5, beats: 4 },
  ch: [
    { c: 0, inst: '001_piano.sfz', vol: 1, mu: 0, fx: [{ type: 'delay' }] },
    { c: 1, inst: '', vol: 1, mu: 1, fx: [] },
  ],
  pads: [{ c: 0, p: 3, kind: 'midi', file: 'loop.mid', name: 'loop' }],
};
// Single-precision values as the engine reports them.
const ENGINE = {
  bpm: 97, master: 0.4000000059604645, metro: { on: true, gain: 0.30000001192092896, beats: 3, subdivision: 2 },
  ch: [{ c: 0, vol: 0.6000000238418579, mu: 1 }, { c: 1, vol: 1, mu: 0 }, { c: 2, vol: 0.5, mu: 0 }],
};

test("the engine's tempo, master volume, metronome and channel levels replace the page's", () => {
  const merged = withEngineStudio(PAGE, ENGINE);
  assert.deepEqual(merged, {
    bpm: 97, master: 0.4, metro: { on: true, gain: 0.3, beats: 3 },
    ch: [
      { c: 0, inst: '001_piano.sfz', vol: 0.6, mu: 1, fx: [{ type: 'delay' }] },
      { c: 1, inst: '', vol: 1, mu: 0, fx: [] },
    ],
    pads: PAGE.pads,
  });
});

test("a missing or malformed engine report leaves the page's values", () => {
  const cases = [undefined, null, -1, 'x', {}, { bpm: 'fast', metro: 3, ch: 'none' }];
  for (const engine of cases) {
    const merged = withEngineStudio(PAGE, engine);
    assert.deepEqual({ ...merged }, { ...PAGE }, JSON.stringify(engine));
  }
});
