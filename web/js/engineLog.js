// The engine log panel: each new engine message (the engine keeps only its latest one) and the
// page's own notes, newest at the bottom; the engine's live diagnostics are the title's tooltip,
// and the audio device the program reports sits beside the title.

import { h } from './dom.js';
import { splitEngineLog } from './engineLogText.js';
import { onHardware } from './qor.js';

const MAX_LINES = 300;

function clock() {
  return new Date().toLocaleTimeString([], { hour12: false });
}

export function createEngineLog(qor) {
  const list = h('ol', { class: 'log-lines', 'aria-live': 'polite' });
  const title = h('h2', { class: 'panel-title' }, 'Engine log');
  const device = h('span', { class: 'device', title: 'Audio output device' });
  const panel = h('section', { class: 'panel log-panel', 'aria-label': 'Engine log' },
    h('div', { class: 'log-head' }, title, device), list);
  onHardware((io) => {
    if (!io) return;
    device.textContent = io.outputName
      ? `${io.outputName} · ${Math.round(io.sampleRate || 0)} Hz · ${io.bufferSize || 0}`
      : 'No audio device';
  });
  let lastMessage = null;

  function append(text, kind) {
    const atBottom = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
    list.append(h('li', { class: 'log-' + kind }, h('time', {}, clock()), ' ', text));
    while (list.children.length > MAX_LINES) list.firstElementChild.remove();
    if (atBottom) list.scrollTop = list.scrollHeight;
  }

  return {
    element: panel,
    /** Reads the engine's latest message (the answer arrives for the next read). */
    refresh() {
      const { message, diagnostics } = splitEngineLog(qor.getEngineLog());
      title.title = diagnostics;
      if (message !== '' && message !== lastMessage) {
        lastMessage = message;
        append(message, 'engine');
      }
    },
    page(text) { append(text, 'page'); },
    text() { return list.textContent; },
  };
}
