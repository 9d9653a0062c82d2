// The recovery copy: while the project has unsaved changes the page keeps a copy of it in the
// program's data folder, at most every 30 seconds and after each edit that changes the song's
// structure. Saving, opening or discarding removes it, so a quit with everything saved leaves
// none; one found at start holds work that was never saved (the program was killed, crashed, or
// quit while changes were unsaved), and the musician is offered to restore it.

import { base64Utf8, dataFile } from './settings.js';

export const RECOVERY_FILE = 'recovery.halvorin';
export const RECOVERY_PERIOD_MS = 30000;

/** Commands after which the copy is written at once: they change what the song is made of. */
const STRUCTURAL = /^(dawAdd|dawRemove|dawClear|dawImport|dawSplit|dawLoadTrackInstrument|loadSFZ|loadPad|clearPad|applySynthChain|dawUpdateClipNotes)/;

export function isStructural(name) {
  return STRUCTURAL.test(name);
}

/**
 * `call` reaches the file commands, `session` gives the project's text and state, `settings`
 * remembers which project the copy belongs to.
 */
export function createRecovery({ call, session, settings, periodMs = RECOVERY_PERIOD_MS }) {
  const file = dataFile(RECOVERY_FILE);
  let lastWrite = 0;
  let timer = null;
  let writing = Promise.resolve();

  async function write() {
    if (!file || !session.dirty) return;
    lastWrite = Date.now();
    const text = await session.documentText();
    await call('qor_fs_write', file, base64Utf8(text), 'base64');
    settings.update({ recoveryOf: session.path });
  }

  function queue() {
    writing = writing.then(write, write);
    return writing;
  }

  return {
    /** After an edit: structural edits are copied as soon as the gesture has settled; others wait
     *  for the period. */
    edited(name) {
      if (isStructural(name)) {
        clearTimeout(timer);
        timer = setTimeout(() => { timer = null; queue(); }, 500);
      } else if (timer === null) {
        const wait = Math.max(0, periodMs - (Date.now() - lastWrite));
        timer = setTimeout(() => { timer = null; queue(); }, wait);
      }
    },
    /** The project was saved or opened: the copy is out of date. */
    async discard() {
      clearTimeout(timer);
      timer = null;
      await writing;
      if (file) await call('qor_fs_delete', file, true);
    },
    /** The copy a crash left, or null. */
    async find() {
      if (!file) return null;
      const text = await call('qor_fs_read', file);
      return typeof text === 'string' && text ? { text, originalPath: settings.get().recoveryOf || '' } : null;
    },
    writeNow: queue,
  };
}
