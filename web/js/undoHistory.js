// Undo and redo: each step is a gesture's project document before and after it. Edits that come
// in a burst (a slider's drag, a drag of a clip, an import with its instruments) are one gesture:
// the step is taken once the edits have rested and the engines' replies have arrived. Undoing
// takes the engines back with the same commands the edits use.

export const UNDO_LIMIT = 200;
const GESTURE_REST_MS = 400;

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

/** The steps: `record` after a gesture, `undo`/`redo` answer the move to make, or null. */
export function createUndoHistory(limit = UNDO_LIMIT) {
  let steps = [];
  let position = 0; // steps before it can be undone, from it on redone
  return {
    record(before, after) {
      if (same(before, after)) return false;
      steps = steps.slice(0, position);
      steps.push({ before, after });
      if (steps.length > limit) steps.shift();
      position = steps.length;
      return true;
    },
    canUndo: () => position > 0,
    canRedo: () => position < steps.length,
    undo() {
      if (position === 0) return null;
      position -= 1;
      return { from: steps[position].after, to: steps[position].before };
    },
    redo() {
      if (position >= steps.length) return null;
      position += 1;
      return { from: steps[position - 1].before, to: steps[position - 1].after };
    },
    clear() {
      steps = [];
      position = 0;
    },
    get size() { return steps.length; },
  };
}

/**
 * The page's undo: `capture()` answers the project document as the engines hold it now,
 * `apply(from, to)` takes the engines from one to the other, `onChange()` hears of every change
 * of what can be undone or redone.
 */
export function createUndoController({ capture, apply, onChange = () => {}, limit = UNDO_LIMIT, restMs = GESTURE_REST_MS }) {
  const history = createUndoHistory(limit);
  let baseline = null;
  let timer = null;
  let pending = 0;
  let applying = false;
  let settling = Promise.resolve();

  async function settle() {
    timer = null;
    const after = await capture();
    if (baseline) history.record(baseline, after);
    baseline = after;
    onChange();
  }

  function schedule() {
    clearTimeout(timer);
    timer = setTimeout(() => {
      if (pending > 0) return;
      settling = settling.then(settle);
    }, restMs);
  }

  /** Waits for a gesture in progress to become a step. */
  async function flush() {
    if (timer !== null) {
      clearTimeout(timer);
      timer = null;
      while (pending > 0) await new Promise((resolve) => setTimeout(resolve, 20));
      settling = settling.then(settle);
    }
    await settling;
  }

  async function move(step) {
    if (!step) return false;
    applying = true;
    try {
      await apply(step.from, step.to);
    } finally {
      applying = false;
    }
    baseline = await capture();
    onChange();
    return true;
  }

  return {
    /** The engines hold a project that starts a new history (start-up, a project opened). */
    async reset() {
      clearTimeout(timer);
      timer = null;
      history.clear();
      baseline = await capture();
      onChange();
    },
    /** An edit was sent; `reply` is its answer when it has one that arrives later. */
    edited(reply) {
      if (applying) return;
      if (reply && typeof reply.then === 'function') {
        pending += 1;
        Promise.resolve(reply).finally(() => {
          pending -= 1;
          schedule();
        });
      }
      schedule();
    },
    async undo() {
      await flush();
      return move(history.undo());
    },
    async redo() {
      await flush();
      return move(history.redo());
    },
    flush,
    canUndo: () => history.canUndo(),
    canRedo: () => history.canRedo(),
    get steps() { return history.size; },
    get applying() { return applying; },
  };
}
