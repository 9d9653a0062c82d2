// The project the page has open: its file, whether it changed since it was saved, and Save,
// Save As, Open and the recent list through the program's dialogs. The document is built from the
// engines' reports at the moment of saving and opened by replaying it through the engines.

import { parseClipReport, parseDawStatus } from './dawReports.js';
import { PROJECT_EXTENSION, documentFromReports, fileNameOf, fileUri, serializeDocument } from './projectDocument.js';
import { openProjectText } from './projectReplay.js';

export const MAX_RECENT = 8;

function parse(text) {
  if (typeof text !== 'string') return text && typeof text === 'object' ? text : null;
  try { return JSON.parse(text); } catch { return null; }
}

/** The recent list after opening or saving `path`: it comes first, once, and the list is bounded. */
export function withRecent(recent, path) {
  return [path, ...(Array.isArray(recent) ? recent : []).filter((p) => p !== path)].slice(0, MAX_RECENT);
}

/** The name a project shows: its file name without the extension, or "Untitled". */
export function projectName(path) {
  if (!path) return 'Untitled';
  const name = fileNameOf(path);
  return name.endsWith(PROJECT_EXTENSION) ? name.slice(0, -PROJECT_EXTENSION.length) : name;
}

/** The window title: the project's name, marked while it has unsaved changes. */
export function windowTitle(path, dirty) {
  return `${dirty ? '● ' : ''}${projectName(path)} — Halvorin`;
}

/** An engine's single-precision value as the decimal it was set from. */
const decimal = (value, fallback) => (Number.isFinite(value) ? Math.round(value * 1e6) / 1e6 : fallback);

/**
 * The live studio's part with what the studio engine holds (`engine`, its "getStudioState" report)
 * in place of what the page shows: tempo, master volume, metronome, each channel's volume and
 * mute. Instruments, effects and pads stay the page's; a missing report leaves the page's part.
 */
export function withEngineStudio(page, engine) {
  if (!engine || typeof engine !== 'object') return page;
  const byChannel = new Map((Array.isArray(engine.ch) ? engine.ch : []).map((c) => [c.c, c]));
  const metro = engine.metro && typeof engine.metro === 'object' ? engine.metro : null;
  return {
    ...page,
    bpm: decimal(engine.bpm, page.bpm),
    master: decimal(engine.master, page.master),
    metro: metro ? {
      ...page.metro, on: metro.on === true, gain: decimal(metro.gain, page.metro && page.metro.gain),
      beats: Number.isInteger(metro.beats) ? metro.beats : page.metro && page.metro.beats,
    } : page.metro,
    ch: (page.ch || []).map((c) => {
      const held = byChannel.get(c.c);
      return held ? { ...c, vol: decimal(held.vol, c.vol), mu: held.mu === 1 ? 1 : 0 } : c;
    }),
  };
}

/**
 * Reads what both engines report, for the document. `call(name, ...args)` answers a command's
 * reply; `studioReport()` gives the live studio's part.
 */
export async function collectReports(call, studioReport) {
  const status = parseDawStatus(await call('getDawStatus'));
  const clips = parseClipReport(await call('dawGetAllTrackClips'));
  const notes = {};
  for (const [slot, list] of Object.entries(clips)) {
    for (const clip of list) {
      if (clip.ty === 1) continue;
      const read = parse(await call('dawGetClipNotes', Number(slot), clip.id));
      notes[`${slot}:${clip.id}`] = Array.isArray(read) ? read : [];
    }
  }
  const state = parse(await call('dawGetProjectState')) || {};
  const studio = withEngineStudio(studioReport(), parse(await call('getStudioState')));
  return { timeline: { status, clips, notes, state }, studio };
}

/**
 * The session: `qor` is the bridge module the views use (the replay goes through it), `call`
 * answers one command's reply, `ask(message, choices)` asks the musician and answers
 * the choice, `settings` keeps the recent list, `onChange()` hears of every change of name or
 * state, `replay` options reach the replay (instruments folder, pads loaded before).
 */
export function createProjectSession({ qor, call, ask, settings, studioReport, replayOptions, onChange = () => {} }) {
  let path = '';
  let dirty = false;
  let busy = false;

  function changed() {
    onChange({ path, dirty, name: projectName(path), title: windowTitle(path, dirty) });
  }

  async function documentText(forPath) {
    const reports = await collectReports(call, studioReport);
    return serializeDocument(documentFromReports(reports, { projectPath: forPath, ...replayOptions() }));
  }

  async function writeTo(target) {
    const text = await documentText(target);
    const answer = parse(await call('qor_write_project', fileUri(target), text));
    if (!answer || answer.ok !== true) return { ok: false, message: `Not saved: ${(answer && answer.error) || 'the file could not be written'}.` };
    path = answer.path || target;
    dirty = false;
    settings.update({ lastProject: path, recent: withRecent(settings.get().recent, path) });
    changed();
    return { ok: true, message: `Saved ${path}`, text };
  }

  /** With unsaved changes, asks whether to save them first; false when the musician cancelled. */
  async function settleChanges(what) {
    if (!dirty) return true;
    const choice = await ask(`"${projectName(path)}" has unsaved changes. Save them before ${what}?`, ['Save', 'Discard', 'Cancel']);
    if (choice === 'Save') return (await session.save()).ok;
    return choice === 'Discard';
  }

  async function exclusive(work) {
    if (busy) return { ok: false, message: 'Another project operation is still running.' };
    busy = true;
    try { return await work(); } finally { busy = false; }
  }

  const session = {
    get path() { return path; },
    get dirty() { return dirty; },

    /** Something in the engines changed since the last save or open. */
    markDirty() {
      if (dirty) return;
      dirty = true;
      changed();
    },

    async save() {
      if (!path) return session.saveAs();
      return exclusive(() => writeTo(path));
    },

    /** Saves to `chosen`, or to a file the save dialog asks for. */
    async saveAs(chosen) {
      const target = chosen || await call('qor_pick_project', 'save', path || `${projectName(path)}${PROJECT_EXTENSION}`);
      if (typeof target !== 'string' || !target) return { ok: false, cancelled: true, message: '' };
      return exclusive(() => writeTo(target));
    },

    /** Opens `target` (or asks for a file): replays it and makes it the current project. */
    async open(target) {
      if (!(await settleChanges('opening another project'))) return { ok: false, cancelled: true, message: '' };
      const chosen = target || await call('qor_pick_project', 'open', path);
      if (typeof chosen !== 'string' || !chosen) return { ok: false, cancelled: true, message: '' };
      return exclusive(async () => {
        const text = await call('qor_fs_read', fileUri(chosen));
        if (typeof text !== 'string') return { ok: false, message: `Could not read ${chosen}.` };
        const opened = await openProjectText(text, qor, {
          projectPath: chosen, ...replayOptions(), fileExists: async (file) => {
            const info = parse(await call('qor_fs_info', fileUri(file)));
            return Boolean(info && info.exists && !info.isDirectory);
          },
        });
        if (!opened.ok) return opened;
        path = chosen;
        dirty = false;
        settings.update({ lastProject: path, recent: withRecent(settings.get().recent, path) });
        changed();
        return { ok: true, document: opened.document, message: opened.message || `Opened ${path}` };
      });
    },

    /** Puts back a recovery copy: its project is the one it was made from, with unsaved changes. */
    async restore(text, originalPath) {
      return exclusive(async () => {
        const opened = await openProjectText(text, qor, {
          projectPath: originalPath, ...replayOptions(), fileExists: async (file) => {
            const info = parse(await call('qor_fs_info', fileUri(file)));
            return Boolean(info && info.exists && !info.isDirectory);
          },
        });
        if (!opened.ok) return opened;
        path = originalPath;
        dirty = true;
        changed();
        return { ok: true, document: opened.document, message: opened.message || 'The unsaved work was restored.' };
      });
    },

    /** With unsaved changes, asks to save or discard them before `what`; false when the
     *  musician cancelled or the save failed. */
    settle: settleChanges,

    /** The text the current project would be saved as (for the recovery copy). */
    documentText: () => documentText(path),
  };
  changed();
  return session;
}
