// The computer keyboard as a piano: notes per physical key and octave, control keys, held keys.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  HeldKeys, applyControl, isPlayableTarget, noteForCode,
} from '../../../web/js/keyboardMap.js';

test('physical keys map to notes from the C of the octave', () => {
  const cases = [
    ['KeyA', 4, 60], ['KeyW', 4, 61], ['KeyJ', 4, 71], ['KeyK', 4, 72], ['Quote', 4, 77],
    ['KeyA', 0, 12], ['KeyA', 8, 108], ['Quote', 8, 125],
    ['KeyQ', 4, null], ['KeyZ', 4, null], ['Digit1', 4, null], ['toString', 4, null],
  ];
  for (const [code, octave, note] of cases) assert.equal(noteForCode(code, octave), note, `${code} in octave ${octave}`);
});

test('notes beyond the MIDI range are not played', () => {
  assert.equal(noteForCode('KeyA', 10), null); // 132
  assert.equal(noteForCode('KeyA', -2), null); // -12
});

test('control keys move octave and velocity within their ranges', () => {
  const cases = [
    ['octaveUp', { octave: 4, velocity: 100 }, { octave: 5, velocity: 100 }],
    ['octaveUp', { octave: 8, velocity: 100 }, { octave: 8, velocity: 100 }],
    ['octaveDown', { octave: 0, velocity: 100 }, { octave: 0, velocity: 100 }],
    ['velocityUp', { octave: 4, velocity: 120 }, { octave: 4, velocity: 127 }],
    ['velocityDown', { octave: 4, velocity: 10 }, { octave: 4, velocity: 1 }],
    ['velocityDown', { octave: 4, velocity: 100 }, { octave: 4, velocity: 84 }],
  ];
  for (const [action, before, after] of cases) assert.deepEqual(applyControl(action, before), after, action);
});

test('a held key releases the note it started, even after an octave change', () => {
  const held = new HeldKeys();
  assert.equal(held.press('KeyA', noteForCode('KeyA', 4)), 60);
  assert.equal(held.press('KeyA', noteForCode('KeyA', 4)), null, 'auto-repeat starts nothing');
  assert.equal(held.press('KeyA', noteForCode('KeyA', 5)), null, 'still held after the octave moved');
  assert.equal(held.release('KeyA'), 60);
  assert.equal(held.release('KeyA'), null, 'a second release stops nothing');
  held.press('KeyS', 62);
  held.press('KeyD', 64);
  assert.deepEqual(held.releaseAll().sort(), [62, 64]);
  assert.equal(held.release('KeyS'), null);
});

test('typing into text fields, menus and shortcuts with modifiers do not play; sliders keep the piano', () => {
  const cases = [
    [{ target: { tagName: 'BODY' } }, true],
    [{ target: { tagName: 'button' } }, true],
    [{ target: { tagName: 'INPUT' } }, false],
    [{ target: { tagName: 'INPUT', type: 'number' } }, false],
    [{ target: { tagName: 'INPUT', type: 'range' } }, true],
    [{ target: { tagName: 'SELECT' } }, false],
    [{ target: { tagName: 'DIV', isContentEditable: true } }, false],
    [{ target: { tagName: 'BODY' }, ctrlKey: true }, false],
    [{ target: { tagName: 'BODY' }, altKey: true }, false],
  ];
  for (const [event, playable] of cases) assert.equal(isPlayableTarget(event), playable, JSON.stringify(event));
});
