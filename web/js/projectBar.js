// The project bar under the top bar: the project's name with its unsaved mark, Open, Save,
// Save As and the recent projects, with their keyboard shortcuts (Ctrl+O, Ctrl+S, Ctrl+Shift+S).

import { h } from './dom.js';
import { projectName } from './projectSession.js';

export function createProjectBar({ session, settings, log, afterOpen, undo }) {
  const name = h('span', { class: 'project-name', title: 'Project' }, 'Untitled');
  const recent = h('select', {
    class: 'recent', 'aria-label': 'Recent projects',
    onchange: () => {
      const chosen = recent.value;
      recent.value = '';
      recent.blur();
      if (chosen) run(() => session.open(chosen));
    },
  });

  function drawRecent() {
    recent.replaceChildren(h('option', { value: '' }, 'Recent…'),
      ...settings.get().recent.map((path) => h('option', { value: path, title: path }, projectName(path))));
  }

  async function run(operation) {
    const outcome = await operation();
    if (outcome.message) log.page(outcome.message);
    if (outcome.ok && outcome.document) afterOpen(outcome.document);
    drawRecent();
    return outcome;
  }

  const undoButton = h('button', { type: 'button', class: 'undo', title: 'Undo (Ctrl+Z)', disabled: true, onclick: () => undo.undo() }, '↶ Undo');
  const redoButton = h('button', { type: 'button', class: 'redo', title: 'Redo (Ctrl+Shift+Z or Ctrl+Y)', disabled: true, onclick: () => undo.redo() }, '↷ Redo');

  const element = h('div', { class: 'project', role: 'toolbar', 'aria-label': 'Project' },
    name,
    h('button', { type: 'button', class: 'project-open', title: 'Open a project (Ctrl+O)', onclick: () => run(() => session.open()) }, 'Open…'),
    h('button', { type: 'button', class: 'project-save', title: 'Save the project (Ctrl+S)', onclick: () => run(() => session.save()) }, 'Save'),
    h('button', { type: 'button', class: 'project-save-as', title: 'Save the project as a new file (Ctrl+Shift+S)', onclick: () => run(() => session.saveAs()) }, 'Save As…'),
    recent, undoButton, redoButton);

  window.addEventListener('keydown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
    const key = e.key.toLowerCase();
    // Text fields keep their own undo.
    const typing = e.target && (e.target.tagName === 'TEXTAREA' || (e.target.tagName === 'INPUT' && !['range', 'checkbox', 'button'].includes(e.target.type)));
    if ((key === 'z' || key === 'y') && !typing) {
      e.preventDefault();
      if (key === 'y' || e.shiftKey) undo.redo();
      else undo.undo();
    } else if (key === 's') {
      e.preventDefault();
      run(() => (e.shiftKey ? session.saveAs() : session.save()));
    } else if (key === 'o' && !e.shiftKey) {
      e.preventDefault();
      run(() => session.open());
    }
  });

  drawRecent();
  return {
    element,
    run,
    drawRecent,
    /** Enables Undo and Redo while they have a step to take. */
    showUndo(history) {
      undoButton.disabled = !history.canUndo();
      redoButton.disabled = !history.canRedo();
    },
    /** Shows the session's name and unsaved mark. */
    show({ name: shown, dirty, path }) {
      name.textContent = `${dirty ? '● ' : ''}${shown}`;
      name.title = path || 'Not saved yet';
      name.classList.toggle('dirty', dirty);
    },
  };
}
