// The page's answer to the window's close request, for each state and choice of the musician.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createQuitGuard } from '../../../web/js/quitGuard.js';

function run({ dirty, choice, saves = true, failsDiscard = false }) {
  const answers = [];
  const log = [];
  const session = {
    dirty,
    async settle() {
      log.push('asked');
      if (choice === 'Save') return saves;
      return choice === 'Discard';
    },
  };
  const recovery = {
    async discard() {
      if (failsDiscard) throw new Error('disk gone');
      log.push('copy removed');
    },
  };
  return { answers, log, guard: createQuitGuard({ session, recovery, answer: (a) => answers.push(a) }) };
}

const CASES = [
  // name, situation, answers sent, what happened
  ['nothing unsaved quits at once', { dirty: false }, ['quit'], ['copy removed']],
  ['Save that succeeds quits', { dirty: true, choice: 'Save' }, ['asking', 'quit'], ['asked', 'copy removed']],
  ['Save that fails stays with the copy', { dirty: true, choice: 'Save', saves: false }, ['asking', 'stay'], ['asked']],
  ['Discard quits without the copy', { dirty: true, choice: 'Discard' }, ['asking', 'quit'], ['asked', 'copy removed']],
  ['Cancel stays with the copy', { dirty: true, choice: 'Cancel' }, ['asking', 'stay'], ['asked']],
  ['a failure while settling stays', { dirty: false, failsDiscard: true }, ['stay'], []],
];

for (const [name, situation, answers, log] of CASES) {
  test(`close request: ${name}`, async () => {
    const h = run(situation);
    await h.guard();
    assert.deepEqual(h.answers, answers);
    assert.deepEqual(h.log, log);
  });
}

test('a second close request while the question is open asks nothing more', async () => {
  let release;
  const answers = [];
  const session = { dirty: true, settle: () => new Promise((resolve) => { release = resolve; }) };
  const guard = createQuitGuard({ session, recovery: { discard: async () => {} }, answer: (a) => answers.push(a) });
  const first = guard();
  await guard();
  release(false);
  await first;
  assert.deepEqual(answers, ['asking', 'stay']);
});
