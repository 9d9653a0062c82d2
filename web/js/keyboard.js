// The on-screen piano of the active channel, played with the mouse and the computer keyboard,
// with its octave and velocity.

import { h } from './dom.js';
import {
  CONTROL_KEYS, HeldKeys, NOTE_KEYS, applyControl, baseNote, clampOctave,
  clampVelocity, isPianoKey, isPlayableTarget, noteForCode,
} from './keyboardMap.js';
import { noteName, pianoKeys } from './pianoLayout.js';

const WHITE_KEYS = 22; // three octaves and the next C
const KEY_LABELS = Object.fromEntries(Object.entries(NOTE_KEYS).map(([code, offset]) => [offset,
  code === 'Semicolon' ? ';' : code === 'Quote' ? "'" : code.slice(3)]));

export function createKeyboard(state, actions) {
  const held = new HeldKeys();
  // note → { count of sources holding it, channel it was started on }
  const sounding = new Map();
  let mouseNote = null;

  const piano = h('div', { class: 'piano', role: 'group', 'aria-label': 'Piano keys' });
  const octaveOut = h('output', { class: 'octave-value' });
  const velocityInput = h('input', {
    type: 'range', min: 1, max: 127, step: 1, value: state.velocity, class: 'slider',
    'aria-label': 'Velocity', title: 'Velocity (C / V)',
    oninput: (e) => setSettings({ octave: state.octave, velocity: Number(e.target.value) }),
  });
  const velocityOut = h('output', { class: 'velocity-value' });
  const channelOut = h('span', { class: 'keyboard-channel' });

  const element = h('section', { class: 'panel keyboard-panel', 'aria-label': 'Keyboard' },
    h('div', { class: 'keyboard-controls' },
      channelOut,
      h('div', { class: 'control-row' },
        h('span', { class: 'control-label' }, 'Octave'),
        h('button', { type: 'button', class: 'small', title: 'Octave down (Z)',
          onclick: () => setSettings(applyControl('octaveDown', state)) }, '−'),
        octaveOut,
        h('button', { type: 'button', class: 'small', title: 'Octave up (X)',
          onclick: () => setSettings(applyControl('octaveUp', state)) }, '+')),
      h('div', { class: 'control-row' }, h('span', { class: 'control-label' }, 'Velocity'), velocityInput, velocityOut),
      h('p', { class: 'keyboard-hint' }, 'Keys A–\' play, W E T Y U O P the black keys')),
    piano);

  function keyElement(note) {
    return piano.querySelector(`[data-note="${note}"]`);
  }

  function start(note) {
    const entry = sounding.get(note);
    if (entry) {
      entry.count += 1;
      return;
    }
    sounding.set(note, { count: 1, channel: state.activeChannel });
    actions.noteOn(note);
    const key = keyElement(note);
    if (key) key.classList.add('down');
  }

  function stop(note) {
    const entry = sounding.get(note);
    if (!entry) return;
    entry.count -= 1;
    if (entry.count > 0) return;
    sounding.delete(note);
    actions.noteOff(note, entry.channel);
    const key = keyElement(note);
    if (key) key.classList.remove('down');
  }

  function releaseMouse() {
    if (mouseNote !== null) stop(mouseNote);
    mouseNote = null;
  }

  function drawPiano() {
    const first = baseNote(state.octave - 1);
    const base = baseNote(state.octave);
    piano.replaceChildren(...pianoKeys(first, WHITE_KEYS).map((key) => h('div', {
      class: 'key ' + (key.black ? 'black' : 'white') + (sounding.has(key.note) ? ' down' : ''),
      dataset: { note: String(key.note) },
      style: `--left:${key.left};--width:${key.width}`,
      title: noteName(key.note),
      onpointerdown: (e) => {
        e.preventDefault();
        releaseMouse();
        mouseNote = key.note;
        start(key.note);
      },
      onpointerenter: (e) => {
        if (!(e.buttons & 1) || mouseNote === null || mouseNote === key.note) return;
        releaseMouse();
        mouseNote = key.note;
        start(key.note);
      },
    }, h('span', { class: 'key-label' }, key.note - base in KEY_LABELS ? KEY_LABELS[key.note - base] : (key.note % 12 === 0 ? noteName(key.note) : '')))));
    piano.style.setProperty('--white-keys', String(WHITE_KEYS));
  }

  function setSettings({ octave, velocity }) {
    const octaveChanged = clampOctave(octave) !== state.octave;
    state.octave = clampOctave(octave);
    state.velocity = clampVelocity(velocity);
    octaveOut.textContent = String(state.octave);
    velocityOut.textContent = String(state.velocity);
    velocityInput.value = String(state.velocity);
    if (octaveChanged) drawPiano();
  }

  function showChannel() {
    channelOut.textContent = `Playing channel ${state.activeChannel + 1}`;
  }

  function onKeyDown(e) {
    // While the page asks a question, the keys answer it.
    if (!isPlayableTarget(e) || document.querySelector('[aria-modal="true"]')) return;
    if (e.code in CONTROL_KEYS) {
      e.preventDefault();
      if (!e.repeat) setSettings(applyControl(CONTROL_KEYS[e.code], state));
      return;
    }
    const note = noteForCode(e.code, state.octave);
    if (note === null) return;
    e.preventDefault();
    const started = held.press(e.code, note);
    if (started !== null) start(started);
  }

  function onKeyUp(e) {
    const note = held.release(e.code);
    if (note !== null) stop(note);
  }

  function releaseEverything() {
    for (const note of held.releaseAll()) stop(note);
    releaseMouse();
  }

  const windowListeners = [
    ['keydown', onKeyDown], ['keyup', onKeyUp], ['pointerup', releaseMouse],
    ['pointercancel', releaseMouse], ['blur', releaseEverything],
  ];
  for (const [type, fn] of windowListeners) window.addEventListener(type, fn);
  // Notes of the old channel are stopped there before the keyboard moves to the new one.
  const stopFollowingChannel = state.on('active', () => {
    releaseEverything();
    showChannel();
  });

  setSettings(state);
  drawPiano();
  showChannel();
  return {
    element,
    keyFor: keyElement,
    /** Takes the keyboard off the page: held notes stop and the keys play nothing any more, so a
     *  hidden keyboard is silent and a keyboard made again is the only one that plays. */
    dispose() {
      releaseEverything();
      for (const [type, fn] of windowListeners) window.removeEventListener(type, fn);
      stopFollowingChannel();
    },
  };
}

/**
 * Keeps the piano keys out of an instrument list: a letter would otherwise pick the instrument
 * whose name starts with it. Once a choice is made the list gives the focus back, so the next key
 * plays the instrument just chosen.
 */
export function guardInstrumentList(select) {
  select.addEventListener('keydown', (e) => {
    if (isPianoKey(e)) e.preventDefault();
  });
  select.addEventListener('change', () => select.blur());
  return select;
}
