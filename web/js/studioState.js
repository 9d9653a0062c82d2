// What the live view knows about the studio engine: per-channel settings it has sent, the pads it
// has loaded, the keyboard's settings, and listeners that redraw when one of them changes.
// The engine keeps the authoritative audio state; the page remembers what it asked for.

import { CHANNELS, MAX_SCENES } from './gridGeometry.js';
import { padKey } from './padStatus.js';

export function createStudioState() {
  const listeners = new Map();
  const state = {
    // The engine starts with channels 1 to 4 muted (they also carry the audio inputs); the page
    // unmutes channel 1 on start so the keyboard is heard at once.
    channels: Array.from({ length: CHANNELS }, (_, i) => ({
      instrument: '', loading: false, volume: 1, muted: i >= 1 && i <= 3, chain: [],
    })),
    activeChannel: 0,
    pads: new Map(), // padKey → { name, kind: 'midi' | 'audio' }
    octave: 4,
    velocity: 100,

    on(topic, fn) {
      if (!listeners.has(topic)) listeners.set(topic, new Set());
      listeners.get(topic).add(fn);
      return () => listeners.get(topic).delete(fn);
    },
    emit(topic, detail) {
      for (const fn of listeners.get(topic) || []) fn(detail);
    },
    padContent(channel, pad) {
      return state.pads.get(padKey(channel, pad)) || null;
    },
    highestLoadedScene() {
      let highest = -1;
      for (const key of state.pads.keys()) highest = Math.max(highest, key % MAX_SCENES);
      return highest;
    },
  };
  return state;
}
