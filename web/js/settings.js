// Settings kept between runs in the program's data folder (settings.json): the last project and
// the recent list, the active view, the audio output, and which project a recovery copy belongs to. Written whole after
// each change; a file that cannot be read gives the defaults.

const DEFAULTS = Object.freeze({ lastProject: '', recent: [], view: 'live', recoveryOf: '', audioOutput: '' });

/** UTF-8 text as base64, so the file module writes the bytes exactly as they are. */
export function base64Utf8(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** The settings a text holds: known fields of the right kind, defaults for the rest. */
export function parseSettings(text) {
  let parsed = null;
  try { parsed = JSON.parse(text); } catch { /* defaults */ }
  const values = { ...DEFAULTS };
  if (!parsed || typeof parsed !== 'object') return values;
  for (const key of ['lastProject', 'view', 'recoveryOf', 'audioOutput']) if (typeof parsed[key] === 'string') values[key] = parsed[key];
  if (Array.isArray(parsed.recent)) values.recent = parsed.recent.filter((p) => typeof p === 'string' && p);
  return values;
}

/** The data folder's address with a file name (the page's paths end in "/"). */
export function dataFile(name) {
  const dirs = globalThis.__qorPaths || {};
  return dirs.documentDirectory ? dirs.documentDirectory + name : '';
}

export function createSettings(call) {
  let values = { ...DEFAULTS };
  const file = dataFile('settings.json');
  return {
    async load() {
      if (!file) return values;
      const text = await call('qor_fs_read', file);
      values = parseSettings(typeof text === 'string' ? text : '');
      return values;
    },
    get: () => values,
    update(change) {
      values = { ...values, ...change };
      if (file) call('qor_fs_write', file, base64Utf8(JSON.stringify(values, null, 2) + '\n'), 'base64');
    },
  };
}
