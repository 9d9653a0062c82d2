// Geometry of the timeline: beats to pixels and back, the bar and beat lines of the grid, where a
// clip lies, what a drag does to it, and how a clip's notes shrink into its box.

export const SLOTS = 32;
export const DEFAULT_PX_PER_BEAT = 24;
export const MIN_PX_PER_BEAT = 6;
export const MAX_PX_PER_BEAT = 96;
/** The shortest MIDI clip the engine keeps. */
export const MIN_CLIP_BEATS = 0.0625;
/** Narrowest clip box drawn, so a very short clip can still be grabbed. */
const MIN_CLIP_PX = 4;

export function beatToX(beat, pxPerBeat) {
  return beat * pxPerBeat;
}

/** The beat under a horizontal position of the lanes (scroll included), never negative. */
export function xToBeat(x, pxPerBeat) {
  return Math.max(0, x / pxPerBeat);
}

/** A beat rounded to the grid (0 or less: no snapping), never negative. */
export function snapBeat(beat, grid) {
  if (!(grid > 0)) return Math.max(0, beat);
  return Math.max(0, Math.round(beat / grid) * grid);
}

/** Quarter-note beats per bar of a time signature. */
export function beatsPerBar(numerator, denominator) {
  const n = numerator > 0 ? numerator : 4;
  const d = denominator > 0 ? denominator : 4;
  return (n * 4) / d;
}

/** The lines of the grid between two beats: one per signature beat, bars marked. */
export function gridLines(fromBeat, toBeat, numerator, denominator) {
  const bar = beatsPerBar(numerator, denominator);
  const step = 4 / (denominator > 0 ? denominator : 4);
  const lines = [];
  const first = Math.max(0, Math.floor(fromBeat / step));
  for (let i = first; i * step <= toBeat && lines.length < 4096; i += 1) {
    const beat = i * step;
    const barIndex = beat / bar;
    const isBar = Math.abs(barIndex - Math.round(barIndex)) < 1e-9;
    lines.push({ beat, bar: isBar, number: isBar ? Math.round(barIndex) + 1 : 0 });
  }
  return lines;
}

/** Left edge and width of a clip's box. */
export function clipRect(clip, pxPerBeat) {
  return {
    left: beatToX(clip.start, pxPerBeat),
    width: Math.max(MIN_CLIP_PX, beatToX(clip.len, pxPerBeat)),
  };
}

/** Where a drag leaves a clip: "move" gives the new start, "resize" the new length, both on the
 *  grid. A move that ends where it began answers null, so a click sends nothing. */
export function dragResult(mode, clip, dxPixels, pxPerBeat, grid) {
  const delta = dxPixels / pxPerBeat;
  if (mode === 'move') {
    const start = snapBeat(clip.start + delta, grid);
    return Math.abs(start - clip.start) < 1e-9 ? null : { start };
  }
  const end = snapBeat(clip.start + clip.len + delta, grid);
  const len = Math.max(grid > 0 ? grid : MIN_CLIP_BEATS, end - clip.start);
  return Math.abs(len - clip.len) < 1e-9 ? null : { len };
}

/** Beats the lanes must show: the last clip end plus two bars, at least 32 bars. */
export function laneBeats(clipsBySlot, barBeats) {
  let end = 0;
  for (const clips of Object.values(clipsBySlot)) {
    for (const clip of clips) end = Math.max(end, clip.start + clip.len);
  }
  return Math.max(32 * barBeats, Math.ceil(end / barBeats + 2) * barBeats);
}

/** Note boxes inside a clip box of width × height: time across, pitch up, the clip's own pitch
 *  range filling the height. Notes are {n, b, l} in beats from the clip start. */
export function noteMiniature(notes, clipLen, width, height) {
  if (!notes.length || !(clipLen > 0)) return [];
  let low = 127;
  let high = 0;
  for (const note of notes) {
    low = Math.min(low, note.n);
    high = Math.max(high, note.n);
  }
  const rows = high - low + 1;
  const rowHeight = Math.max(1, height / Math.max(rows, 8));
  const scale = width / clipLen;
  const margin = Math.max(0, (height - rows * rowHeight) / 2);
  return notes.filter((note) => note.b < clipLen).map((note) => ({
    x: note.b * scale,
    y: height - margin - (note.n - low + 1) * rowHeight,
    w: Math.max(1, Math.min(note.l, clipLen - note.b) * scale),
    h: rowHeight,
  }));
}
