// The page's views. Each view is { id, title, mount(container, context) → unmount }; the host
// shows one at a time and offers a switch once more than one is registered.

import { h } from './dom.js';

export function createViewHost(nav, container, context, onShow = () => {}) {
  const views = [];
  let current = null;

  function show(id) {
    const view = views.find((v) => v.id === id);
    if (!view || (current && current.view === view)) return;
    if (current && current.unmount) current.unmount();
    container.replaceChildren();
    current = { view, unmount: view.mount(container, context) };
    for (const button of nav.querySelectorAll('button')) {
      button.setAttribute('aria-selected', String(button.dataset.view === id));
    }
    onShow(id);
  }

  function register(view) {
    views.push(view);
    nav.replaceChildren(...views.map((v) => h('button', {
      type: 'button', role: 'tab', dataset: { view: v.id }, onclick: () => show(v.id),
    }, v.title)));
    nav.hidden = views.length < 2;
  }

  return { register, show };
}
