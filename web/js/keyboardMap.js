// The computer keyboard as a piano: which physical key plays which note, and which notes are held.
// Physical key codes (KeyboardEvent.code) keep the layout the same on QWERTY, AZERTY and others.

/** Semitone above the base C of each playing key: a white-key row with black keys above it. */
export const NOTE_KEYS = Object.freeze({
  KeyA: 0, KeyW: 1, KeyS: 2, KeyE: 3, KeyD: 4, KeyF: 5, KeyT: 6, KeyG: 7, KeyY: 8, KeyH: 9,
  KeyU: 10, KeyJ: 11, KeyK: 12, KeyO: 13, KeyL: 14, KeyP: 15, Semicolon: 16, Quote: 17,
});

/** Keys that change the keyboard's settings instead of playing. */
export const CONTROL_KEYS = Object.freeze({
  KeyZ: 'octaveDown', KeyX: 'octaveUp', KeyC: 'velocityDown', KeyV: 'velocityUp',
});

export const MIN_OCTAVE = 0;
export const MAX_OCTAVE = 8;
export const VELOCITY_STEP = 16;

/** MIDI note of C in an octave: octave 4 starts at middle C (60). */
export function baseNote(octave) {
  return (octave + 1) * 12;
}

/** The note a key plays in an octave, or null for a key that plays nothing or a note beyond 0..127. */
export function noteForCode(code, octave) {
  if (!Object.prototype.hasOwnProperty.call(NOTE_KEYS, code)) return null;
  const note = baseNote(octave) + NOTE_KEYS[code];
  return note >= 0 && note <= 127 ? note : null;
}

export function clampOctave(octave) {
  return Math.min(MAX_OCTAVE, Math.max(MIN_OCTAVE, Math.round(octave)));
}

export function clampVelocity(velocity) {
  return Math.min(127, Math.max(1, Math.round(velocity)));
}

/** Settings after a control key: the octave and velocity it changes, clamped to their ranges. */
export function applyControl(action, settings) {
  const { octave, velocity } = settings;
  switch (action) {
    case 'octaveDown': return { octave: clampOctave(octave - 1), velocity };
    case 'octaveUp': return { octave: clampOctave(octave + 1), velocity };
    case 'velocityDown': return { octave, velocity: clampVelocity(velocity - VELOCITY_STEP) };
    case 'velocityUp': return { octave, velocity: clampVelocity(velocity + VELOCITY_STEP) };
    default: return settings;
  }
}

/** Inputs that take no typed letters: the piano keeps playing while one has the focus. */
const LETTERLESS_INPUTS = new Set(['range', 'checkbox', 'radio', 'button']);

/** Whether a key event should reach the piano: not while the user types into a form field or
 *  picks from a menu, and not with a modifier, so that the browser's and the page's shortcuts
 *  keep working. */
export function isPlayableTarget(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return false;
  const target = event.target;
  const tag = target && target.tagName ? String(target.tagName).toUpperCase() : '';
  if (tag === 'INPUT') return LETTERLESS_INPUTS.has(String(target.type || 'text').toLowerCase());
  if (tag === 'SELECT' || tag === 'TEXTAREA') return false;
  return !(target && target.isContentEditable);
}

/** Whether a key is one the piano takes (a note or a setting), pressed without a modifier. */
export function isPianoKey(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return false;
  return Object.prototype.hasOwnProperty.call(NOTE_KEYS, event.code)
    || Object.prototype.hasOwnProperty.call(CONTROL_KEYS, event.code);
}

/**
 * Notes held by physical keys. A key releases the note it started even when the octave changed
 * while it was down, and auto-repeat presses start nothing new.
 */
export class HeldKeys {
  constructor() {
    this.notesByCode = new Map();
  }

  /** Records a press; returns the note to start, or null when the key already holds one. */
  press(code, note) {
    if (note === null || this.notesByCode.has(code)) return null;
    this.notesByCode.set(code, note);
    return note;
  }

  /** Records a release; returns the note to stop, or null when the key held none. */
  release(code) {
    if (!this.notesByCode.has(code)) return null;
    const note = this.notesByCode.get(code);
    this.notesByCode.delete(code);
    return note;
  }

  /** Releases everything (the page lost focus): the notes to stop. */
  releaseAll() {
    const notes = [...this.notesByCode.values()];
    this.notesByCode.clear();
    return notes;
  }
}
