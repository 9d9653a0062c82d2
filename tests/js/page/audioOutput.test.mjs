// Which audio output a start reopens, and which input a change of output keeps.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { inputToKeep, outputToReopen } from '../../../web/js/audioOutput.js';

const io = { outputName: 'system', outputs: ['system', 'USB Interface'], inputName: 'system', numInputs: 2 };

test('the kept output is reopened only when it is offered and not already open', () => {
  const cases = [
    ['USB Interface', io, 'USB Interface'],
    ['system', io, ''],
    ['Gone Device', io, ''],
    ['', io, ''],
    ['USB Interface', null, ''],
    ['USB Interface', { outputName: 'system' }, ''],
  ];
  for (const [kept, snapshot, expected] of cases) assert.equal(outputToReopen(kept, snapshot), expected, `${kept} with ${JSON.stringify(snapshot)}`);
});

test('a change of output keeps the open input, and none when nothing records', () => {
  assert.equal(inputToKeep(io), 'system');
  assert.equal(inputToKeep({ ...io, numInputs: 0 }), '');
  assert.equal(inputToKeep(null), '');
});
