// A question the page asks the musician, in a dialog over the page: the message and one button
// per answer. Escape answers the last choice (the one that changes nothing); Tab stays among the
// answers.

import { h } from './dom.js';

export function ask(message, choices) {
  return new Promise((resolve) => {
    const finish = (choice) => {
      overlay.remove();
      window.removeEventListener('keydown', onKey, true);
      resolve(choice);
    };
    const onKey = (e) => {
      if (e.key === 'Tab') {
        // The question is modal: Tab goes round its answers, and from anywhere else to the first.
        e.preventDefault();
        const at = buttons.indexOf(document.activeElement);
        const step = e.shiftKey ? -1 : 1;
        const next = at < 0 ? (e.shiftKey ? buttons.length - 1 : 0) : (at + step + buttons.length) % buttons.length;
        buttons[next].focus();
        return;
      }
      if (e.key !== 'Escape') return;
      e.preventDefault();
      finish(choices[choices.length - 1]);
    };
    const buttons = choices.map((choice) => h('button', { type: 'button', dataset: { choice }, onclick: () => finish(choice) }, choice));
    const overlay = h('div', { class: 'ask-overlay' },
      h('div', { class: 'ask-dialog panel', role: 'dialog', 'aria-modal': 'true', 'aria-label': message },
        h('p', { class: 'ask-message' }, message), h('div', { class: 'ask-buttons' }, buttons)));
    document.body.append(overlay);
    window.addEventListener('keydown', onKey, true);
    buttons[0].focus();
  });
}
