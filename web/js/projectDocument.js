// The project document: one versioned JSON text holding everything a musician set up in both
// engines. Built from the engines' own reports, read back with every field checked, and written
// in one canonical form so the same project always gives the same text. Pure: no engine, no DOM.

export const PROJECT_FORMAT = 'halvorin-project';
export const PROJECT_VERSION = 1;
export const PROJECT_EXTENSION = '.halvorin';

const TIMELINE_SLOTS = 32;
const STUDIO_CHANNELS = 16;
const PADS_PER_CHANNEL = 128;

/** A reading that failed: `where` names the field, `what` says what is wrong with it. */
class DamagedField extends Error {
  constructor(where, what) {
    super(`${where} ${what}`);
    this.where = where;
  }
}

// --- Paths -------------------------------------------------------------------------------------

function plainPath(path) {
  let text = String(path || '');
  if (/^file:\/\//i.test(text)) {
    text = text.replace(/^file:\/\//i, '');
    try { text = decodeURIComponent(text); } catch { /* keep the text as it came */ }
  }
  return text.replace(/\/{2,}/g, '/');
}

/** A file path as the "file://" address the native file functions decode once, so that "%",
 *  "+" and other characters of a file name arrive as they are. */
export function fileUri(path) {
  return 'file://' + plainPath(path).split('/').map(encodeURIComponent).join('/');
}

/** The folder of a file path, without its trailing slash. */
export function folderOf(path) {
  const text = plainPath(path);
  const cut = text.lastIndexOf('/');
  return cut <= 0 ? (cut === 0 ? '/' : '') : text.slice(0, cut);
}

/** The last part of a path. */
export function fileNameOf(path) {
  return plainPath(path).split('/').pop() || '';
}

function normaliseSegments(path) {
  const out = [];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') out.pop();
    else out.push(part);
  }
  return '/' + out.join('/');
}

/** How the document names a file: relative to the project's folder when it lies in that folder
 *  or below it, otherwise its absolute path. Without a project path every path stays absolute. */
export function pathForDocument(file, projectPath) {
  const absolute = plainPath(file);
  if (!projectPath || !absolute.startsWith('/')) return absolute;
  const folder = folderOf(projectPath);
  const prefix = folder === '/' ? '/' : folder + '/';
  return absolute.startsWith(prefix) ? absolute.slice(prefix.length) : absolute;
}

/** The absolute path a document's file name stands for. */
export function pathFromDocument(name, projectPath) {
  const text = plainPath(name);
  if (text.startsWith('/') || !projectPath) return text.startsWith('/') ? normaliseSegments(text) : text;
  return normaliseSegments(folderOf(projectPath) + '/' + text);
}

/** An instrument as the document names it: its catalog name when it lies under the instruments
 *  folder, else its absolute path. */
export function instrumentForDocument(path, instrumentsRoot) {
  const text = plainPath(path);
  if (!text) return '';
  const root = instrumentsRoot ? plainPath(instrumentsRoot).replace(/\/+$/, '') + '/' : '';
  return root && text.startsWith(root) ? text.slice(root.length) : text;
}

/** The path an engine loads for a document's instrument name. */
export function instrumentPath(name, instrumentsRoot) {
  if (!name || name.startsWith('/') || !instrumentsRoot) return name;
  return plainPath(instrumentsRoot).replace(/\/+$/, '') + '/' + name;
}

// --- Field readers: each either returns a valid value or names what is wrong -------------------

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function number(source, key, where, { min = -Infinity, max = Infinity, fallback, integer = false } = {}) {
  const value = source[key];
  if (value === undefined && fallback !== undefined) return fallback;
  const at = `${where}.${key}`;
  if (typeof value !== 'number' || !Number.isFinite(value)) throw new DamagedField(at, 'is not a number');
  if (integer && !Number.isInteger(value)) throw new DamagedField(at, 'is not a whole number');
  if (value < min || value > max) throw new DamagedField(at, `is ${value}, outside ${min}..${max}`);
  return value;
}

function flag(source, key, where, fallback = false) {
  const value = source[key];
  if (value === undefined) return fallback;
  if (typeof value !== 'boolean') throw new DamagedField(`${where}.${key}`, 'is not true or false');
  return value;
}

function text(source, key, where, fallback = '') {
  const value = source[key];
  if (value === undefined) return fallback;
  if (typeof value !== 'string') throw new DamagedField(`${where}.${key}`, 'is not a text');
  return value;
}

function list(source, key, where) {
  const value = source[key];
  if (value === undefined) return [];
  if (!Array.isArray(value)) throw new DamagedField(`${where}.${key}`, 'is not a list');
  return value;
}

function object(source, key, where) {
  const value = source[key];
  if (value === undefined) return {};
  if (!isObject(value)) throw new DamagedField(`${where}.${key}`, 'is not an object');
  return value;
}

function choice(source, key, where, allowed, fallback) {
  const value = source[key];
  if (value === undefined && fallback !== undefined) return fallback;
  if (!allowed.includes(value)) throw new DamagedField(`${where}.${key}`, `is not one of ${allowed.join(', ')}`);
  return value;
}

function entries(items, where, read) {
  return items.map((item, i) => {
    const at = `${where}[${i}]`;
    if (!isObject(item)) throw new DamagedField(at, 'is not an object');
    return read(item, at);
  });
}

// --- The parts of the document, each read into its canonical form (fixed key order) -----------

function readEffect(e, at) {
  const params = object(e, 'params', at);
  const values = {};
  for (const name of Object.keys(params).sort()) values[name] = number(params, name, `${at}.params`);
  return { type: text(e, 'type', at), bypass: flag(e, 'bypass', at), params: values };
}

function readEffects(source, where) {
  return entries(list(source, 'effects', where), `${where}.effects`, readEffect);
}

function readNote(n, at) {
  return {
    note: number(n, 'note', at, { min: 0, max: 127, integer: true }),
    start: number(n, 'start', at, { min: 0 }),
    length: number(n, 'length', at, { min: 0 }),
    velocity: number(n, 'velocity', at, { min: 1, max: 127, integer: true, fallback: 100 }),
    tune: number(n, 'tune', at, { min: -24, max: 24, fallback: 0 }),
  };
}

function readClip(c, at) {
  const type = choice(c, 'type', at, ['midi', 'audio']);
  const common = {
    type,
    start: number(c, 'start', at, { min: 0 }),
    gain: number(c, 'gain', at, { min: 0, max: 2, fallback: 1 }),
    fadeIn: number(c, 'fadeIn', at, { min: 0, fallback: 0 }),
    fadeOut: number(c, 'fadeOut', at, { min: 0, fallback: 0 }),
    pan: number(c, 'pan', at, { min: -1, max: 1, fallback: 0 }),
    mute: flag(c, 'mute', at),
  };
  if (type === 'midi') {
    return {
      ...common,
      length: number(c, 'length', at, { min: 0 }),
      notes: entries(list(c, 'notes', at), `${at}.notes`, readNote),
      effects: readEffects(c, at),
    };
  }
  const file = text(c, 'file', at);
  if (!file) throw new DamagedField(`${at}.file`, 'is empty');
  return {
    ...common,
    file,
    offset: number(c, 'offset', at, { min: 0, fallback: 0 }),
    duration: number(c, 'duration', at, { fallback: -1 }),
    stretch: number(c, 'stretch', at, { min: 0.25, max: 4, fallback: 1 }),
    reverse: flag(c, 'reverse', at),
    effects: readEffects(c, at),
  };
}

function readTrack(t, at) {
  return {
    slot: number(t, 'slot', at, { min: 0, max: TIMELINE_SLOTS - 1, integer: true }),
    type: choice(t, 'type', at, ['midi', 'audio']),
    name: text(t, 'name', at),
    instrument: text(t, 'instrument', at),
    volume: number(t, 'volume', at, { min: 0, max: 2, fallback: 1 }),
    pan: number(t, 'pan', at, { min: -1, max: 1, fallback: 0 }),
    mute: flag(t, 'mute', at),
    solo: flag(t, 'solo', at),
    octave: number(t, 'octave', at, { integer: true, fallback: 0 }),
    semitone: number(t, 'semitone', at, { integer: true, fallback: 0 }),
    pitch: number(t, 'pitch', at, { min: -48, max: 48, fallback: 0 }),
    effects: readEffects(t, at),
    clips: entries(list(t, 'clips', at), `${at}.clips`, readClip),
  };
}

function readTimeline(source, where) {
  const loop = object(source, 'loop', where);
  const master = object(source, 'master', where);
  const signature = object(source, 'timeSignature', where);
  const tracks = entries(list(source, 'tracks', where), `${where}.tracks`, readTrack);
  const slots = new Set();
  tracks.forEach((track, i) => {
    if (slots.has(track.slot)) throw new DamagedField(`${where}.tracks[${i}].slot`, `${track.slot} is used twice`);
    slots.add(track.slot);
  });
  return {
    tempo: number(source, 'tempo', where, { min: 20, max: 300, fallback: 120 }),
    timeSignature: {
      numerator: number(signature, 'numerator', `${where}.timeSignature`, { min: 1, max: 32, integer: true, fallback: 4 }),
      denominator: number(signature, 'denominator', `${where}.timeSignature`, { min: 1, max: 32, integer: true, fallback: 4 }),
    },
    loop: {
      enabled: flag(loop, 'enabled', `${where}.loop`),
      start: number(loop, 'start', `${where}.loop`, { min: 0, fallback: 0 }),
      end: number(loop, 'end', `${where}.loop`, { min: 0, fallback: 4 }),
    },
    metronome: flag(source, 'metronome', where),
    master: {
      volume: number(master, 'volume', `${where}.master`, { min: 0, max: 2, fallback: 1 }),
      fadeIn: number(master, 'fadeIn', `${where}.master`, { min: 0, max: 30, fallback: 0 }),
      fadeOut: number(master, 'fadeOut', `${where}.master`, { min: 0, max: 30, fallback: 0 }),
      effects: readEffects(master, `${where}.master`),
    },
    tracks: tracks.sort((a, b) => a.slot - b.slot),
  };
}

function readChannel(c, at) {
  return {
    channel: number(c, 'channel', at, { min: 0, max: STUDIO_CHANNELS - 1, integer: true }),
    instrument: text(c, 'instrument', at),
    volume: number(c, 'volume', at, { min: 0, max: 2, fallback: 1 }),
    mute: flag(c, 'mute', at),
    effects: readEffects(c, at),
  };
}

function readPad(p, at) {
  const file = text(p, 'file', at);
  if (!file) throw new DamagedField(`${at}.file`, 'is empty');
  return {
    channel: number(p, 'channel', at, { min: 0, max: STUDIO_CHANNELS - 1, integer: true }),
    pad: number(p, 'pad', at, { min: 0, max: PADS_PER_CHANNEL - 1, integer: true }),
    kind: choice(p, 'kind', at, ['midi', 'audio']),
    file,
    name: text(p, 'name', at),
  };
}

function readStudio(source, where) {
  const metronome = object(source, 'metronome', where);
  const channels = entries(list(source, 'channels', where), `${where}.channels`, readChannel);
  const pads = entries(list(source, 'pads', where), `${where}.pads`, readPad);
  const seen = new Set();
  pads.forEach((p, i) => {
    const key = p.channel * PADS_PER_CHANNEL + p.pad;
    if (seen.has(key)) throw new DamagedField(`${where}.pads[${i}]`, `is a second entry for channel ${p.channel + 1}, pad ${p.pad + 1}`);
    seen.add(key);
  });
  return {
    tempo: number(source, 'tempo', where, { min: 20, max: 300, fallback: 120 }),
    metronome: {
      enabled: flag(metronome, 'enabled', `${where}.metronome`),
      volume: number(metronome, 'volume', `${where}.metronome`, { min: 0, max: 1, fallback: 0.5 }),
      beats: number(metronome, 'beats', `${where}.metronome`, { min: 1, max: 16, integer: true, fallback: 4 }),
    },
    masterVolume: number(source, 'masterVolume', where, { min: 0, max: 2, fallback: 1 }),
    channels: channels.sort((a, b) => a.channel - b.channel),
    pads: pads.sort((a, b) => a.channel - b.channel || a.pad - b.pad),
  };
}

/** The document in its canonical form, every field checked; throws DamagedField. */
function canonical(source) {
  return {
    format: PROJECT_FORMAT,
    version: PROJECT_VERSION,
    timeline: readTimeline(object(source, 'timeline', 'project'), 'timeline'),
    studio: readStudio(object(source, 'studio', 'project'), 'studio'),
  };
}

// --- Writing and reading -------------------------------------------------------------------

/** The document's text: canonical order, two-space indent, one line end at the end. */
export function serializeDocument(document) {
  return JSON.stringify(canonical(document), null, 2) + '\n';
}

/**
 * Reads a project text. Answers { ok: true, document } or { ok: false, message } where the message
 * says what is wrong for the musician (a damaged text, another format, a newer version).
 */
export function readDocument(textOfFile) {
  let parsed;
  try {
    parsed = JSON.parse(textOfFile);
  } catch (error) {
    return { ok: false, message: `The project file is damaged: it is not valid JSON (${error.message}).` };
  }
  if (!isObject(parsed) || parsed.format !== PROJECT_FORMAT) {
    return { ok: false, message: 'This is not a Halvorin project file.' };
  }
  if (!Number.isInteger(parsed.version) || parsed.version < 1) {
    return { ok: false, message: 'The project file is damaged: its version is missing or not a whole number.' };
  }
  if (parsed.version > PROJECT_VERSION) {
    return {
      ok: false,
      message: `This project was saved by a newer Halvorin (project version ${parsed.version}); `
        + `this one reads version ${PROJECT_VERSION}. Update Halvorin to open it.`,
    };
  }
  try {
    return { ok: true, document: canonical(parsed) };
  } catch (error) {
    if (error instanceof DamagedField) return { ok: false, message: `The project file is damaged: ${error.message}.` };
    throw error;
  }
}

/** Every audio file the document names: { path (absolute), where (for messages) }. */
export function audioFilesOf(document, projectPath) {
  const files = [];
  for (const track of document.timeline.tracks) {
    track.clips.forEach((clip, i) => {
      if (clip.type === 'audio') {
        files.push({ path: pathFromDocument(clip.file, projectPath), where: `track ${track.slot + 1} "${track.name}", clip ${i + 1}` });
      }
    });
  }
  for (const pad of document.studio.pads) {
    files.push({ path: pathFromDocument(pad.file, projectPath), where: `channel ${pad.channel + 1}, pad ${pad.pad + 1}` });
  }
  return files;
}

/** The message for files that are not there: each by name and where it was used. */
export function missingFilesMessage(missing) {
  if (!missing.length) return '';
  const names = missing.map((m) => `${fileNameOf(m.path)} (${m.where})`).join(', ');
  return `${missing.length === 1 ? 'A file is' : `${missing.length} files are`} missing and left out: ${names}. The rest of the project is open.`;
}

// --- Building from the engines' reports ------------------------------------------------------

function effectsFromReport(chain) {
  if (!Array.isArray(chain)) return [];
  return chain.filter(isObject).map((e) => ({
    type: String(e.type || ''),
    bypass: e.on === 0 || e.on === false,
    params: isObject(e.params) ? { ...e.params } : {},
  }));
}

function noteFromReport(n) {
  return { note: n.n, start: n.b, length: n.l, velocity: n.v ?? 100, tune: n.t ?? 0 };
}

/**
 * The document of what the engines report.
 * reports.timeline: { status (getDawStatus), clips (dawGetAllTrackClips by slot), notes ("slot:id" →
 *   dawGetClipNotes), state (dawGetProjectState) } — all parsed.
 * reports.studio: the parsed studio report (getStudioProjectState).
 * Paths of audio files become relative to the project's folder when they lie in it.
 */
export function documentFromReports(reports, { projectPath = '', instrumentsRoot = '' } = {}) {
  const { status, clips = {}, notes = {}, state = {} } = reports.timeline || {};
  const extraBySlot = new Map((state.tr || []).map((t) => [t.i, t]));
  const tracks = (status && Array.isArray(status.tr) ? status.tr : []).map((t) => {
    const extra = extraBySlot.get(t.i) || {};
    const clipExtras = new Map((extra.clips || []).map((c) => [c.id, c]));
    return {
      slot: t.i,
      type: t.ty === 1 ? 'audio' : 'midi',
      name: t.nm || '',
      instrument: instrumentForDocument(extra.inst || '', instrumentsRoot),
      volume: t.vol,
      pan: t.pan,
      mute: t.mu === 1,
      solo: t.so === 1,
      octave: extra.oct || 0,
      semitone: extra.semi || 0,
      pitch: extra.pitch || 0,
      effects: effectsFromReport(extra.fx),
      clips: (clips[t.i] || []).map((c) => {
        const more = clipExtras.get(c.id) || {};
        const common = {
          type: c.ty === 1 ? 'audio' : 'midi', start: c.start, gain: c.g ?? 1, fadeIn: c.fi ?? 0, fadeOut: c.fo ?? 0,
          pan: c.pan ?? 0, mute: c.mu === 1,
        };
        if (c.ty !== 1) {
          return { ...common, length: c.len, notes: (notes[`${t.i}:${c.id}`] || []).map(noteFromReport), effects: effectsFromReport(more.fx) };
        }
        return {
          ...common, file: pathForDocument(c.file, projectPath), offset: c.off ?? 0, duration: more.dur ?? -1,
          stretch: c.st ?? 1, reverse: c.rev === 1, effects: effectsFromReport(more.fx),
        };
      }),
    };
  });
  const loop = state.loop || {};
  const master = state.master || {};
  const timeline = {
    tempo: status ? status.bpm : 120,
    timeSignature: { numerator: status ? status.tsn : 4, denominator: status ? status.tsd : 4 },
    loop: { enabled: loop.on === 1, start: loop.start ?? 0, end: loop.end ?? 4 },
    metronome: state.metro === 1,
    master: { volume: master.vol ?? 1, fadeIn: master.fi ?? 0, fadeOut: master.fo ?? 0, effects: effectsFromReport(master.fx) },
    tracks,
  };

  const s = reports.studio || {};
  const studio = {
    tempo: s.bpm ?? 120,
    metronome: { enabled: !!(s.metro && s.metro.on), volume: s.metro?.gain ?? 0.5, beats: s.metro?.beats ?? 4 },
    masterVolume: s.master ?? 1,
    channels: (s.ch || []).map((c) => ({
      channel: c.c, instrument: instrumentForDocument(c.inst || '', instrumentsRoot), volume: c.vol ?? 1,
      mute: c.mu === 1, effects: effectsFromReport(c.fx),
    })),
    pads: (s.pads || []).map((p) => ({
      channel: p.c, pad: p.p, kind: p.kind === 'audio' ? 'audio' : 'midi', file: pathForDocument(p.file, projectPath), name: p.name || '',
    })),
  };
  return canonical({ format: PROJECT_FORMAT, version: PROJECT_VERSION, timeline, studio });
}

/** An empty project: what the engines hold after a fresh start with nothing set up. */
export function emptyDocument() {
  return canonical({ timeline: {}, studio: {} });
}
