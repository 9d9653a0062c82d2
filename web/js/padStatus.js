// The engine's batch pad status, turned into per-pad states the grid can draw.

export const PAD_IDLE = 'idle';
export const PAD_QUEUED = 'queued';
export const PAD_PLAYING = 'playing';

export function padKey(channel, pad) {
  return channel * 128 + pad;
}

const EMPTY = Object.freeze({ scene: 0, playing: new Map(), queued: new Set(), finished: false });

function validIndex(value, limit) {
  return Number.isInteger(value) && value >= 0 && value < limit;
}

/**
 * Parses the status text (or an already parsed object). Unparsable input, and entries whose
 * channel or pad are out of range, are dropped rather than trusted: the report comes from another
 * process and a bad frame must not break the grid.
 * Returns { scene, playing: Map(padKey → progress 0..1), queued: Set(padKey), finished }.
 */
export function parseBatchPadStatus(text) {
  let status = text;
  if (typeof text === 'string') {
    try { status = JSON.parse(text); } catch { return EMPTY; }
  }
  if (!status || typeof status !== 'object' || Array.isArray(status)) return EMPTY;

  const playing = new Map();
  for (const entry of Array.isArray(status.p) ? status.p : []) {
    if (!Array.isArray(entry) || !validIndex(entry[0], 16) || !validIndex(entry[1], 128)) continue;
    const progress = Number(entry[2]);
    playing.set(padKey(entry[0], entry[1]), Number.isFinite(progress) ? Math.min(1, Math.max(0, progress)) : 0);
  }
  const queued = new Set();
  for (const entry of Array.isArray(status.q) ? status.q : []) {
    if (!Array.isArray(entry) || !validIndex(entry[0], 16) || !validIndex(entry[1], 128)) continue;
    queued.add(padKey(entry[0], entry[1]));
  }
  return {
    scene: validIndex(status.s, 128) ? status.s : 0,
    playing,
    queued,
    finished: status.f === 1,
  };
}

/** The state of one pad in a parsed status: playing wins over queued (a relaunch queues a pad
 *  that still plays). */
export function padState(parsed, channel, pad) {
  const key = padKey(channel, pad);
  if (parsed.playing.has(key)) return PAD_PLAYING;
  if (parsed.queued.has(key)) return PAD_QUEUED;
  return PAD_IDLE;
}

/** Pads whose state or progress differs between two parsed reports, so only they are redrawn. */
export function changedPads(previous, next) {
  const keys = new Set([...previous.playing.keys(), ...previous.queued, ...next.playing.keys(), ...next.queued]);
  const changed = [];
  for (const key of keys) {
    const channel = Math.floor(key / 128);
    const pad = key % 128;
    if (padState(previous, channel, pad) !== padState(next, channel, pad)
        || previous.playing.get(key) !== next.playing.get(key)) {
      changed.push({ channel, pad });
    }
  }
  return changed.sort((a, b) => padKey(a.channel, a.pad) - padKey(b.channel, b.pad));
}
