// The timeline's reports as the page reads them: the status text pushed every 33 ms, the clip
// report of every track and a clip's notes. Each parser answers a usable value for any input
// (the cached default, an unhandled answer or a broken text), so the view never has to check.

const STATUS_DEFAULTS = Object.freeze({
  st: 0, beats: 0, bar: 1, beat: 1, tick: 0, sec: 0, mm: 0, ss: 0, ms: 0, cpu: 0, bpm: 120, tsn: 4, tsd: 4,
  sr: 48000, cb: 0, rev: 0, tr: [],
});

function parseJson(text) {
  if (typeof text !== 'string') return text;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** The status object with every key the view reads; tracks keyed by slot in `bySlot`. */
export function parseDawStatus(text) {
  const parsed = parseJson(text);
  const status = { ...STATUS_DEFAULTS, ...(parsed && typeof parsed === 'object' ? parsed : {}) };
  if (!Array.isArray(status.tr)) status.tr = [];
  status.bySlot = new Map(status.tr.filter((t) => t && Number.isInteger(t.i)).map((t) => [t.i, t]));
  return status;
}

/** Clock time of the status as "m:ss.mmm". */
export function formatClock(status) {
  return `${status.mm}:${String(status.ss).padStart(2, '0')}.${String(status.ms).padStart(3, '0')}`;
}

/** Musical position of the status as "bar.beat.tick". */
export function formatBarBeat(status) {
  return `${status.bar}.${status.beat}.${String(status.tick).padStart(3, '0')}`;
}

/** The clip report of every track: slot → clips ({id, ty, start, len, ...}), sorted by start. */
export function parseClipReport(text) {
  const parsed = parseJson(text);
  const result = {};
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return result;
  for (const [slot, clips] of Object.entries(parsed)) {
    if (!/^\d+$/.test(slot) || !Array.isArray(clips)) continue;
    result[slot] = clips
      .filter((c) => c && Number.isFinite(c.start) && Number.isFinite(c.len) && Number.isInteger(c.id))
      .sort((a, b) => a.start - b.start);
  }
  return result;
}

/** A clip's notes ({n, b, l, v}); an empty list for anything else. */
export function parseNotes(text) {
  const parsed = parseJson(text);
  if (!Array.isArray(parsed)) return [];
  return parsed.filter((n) => n && Number.isFinite(n.n) && Number.isFinite(n.b) && Number.isFinite(n.l));
}

/** Peak values of a waveform report (a list of numbers, or {peaks: [...]}) as plain numbers. */
export function parsePeaks(text) {
  const parsed = parseJson(text);
  const list = Array.isArray(parsed) ? parsed : parsed && Array.isArray(parsed.peaks) ? parsed.peaks : [];
  return list.map((v) => (Number.isFinite(v) ? Math.min(1, Math.abs(v)) : 0));
}
