// The live view: channel strips with their pads, the active channel's effect chain, the engine
// log and the keyboard, kept current by polling the engine's cached status getters.

import { h } from './dom.js';
import { createFxPanel } from './fxPanel.js';
import { createKeyboard } from './keyboard.js';
import { createPadGrid } from './padGrid.js';
import { changedPads, parseBatchPadStatus } from './padStatus.js';

const STATUS_PERIOD_MS = 100;
const SLOW_EVERY = 3; // the log, beat and tuner every third status poll

export function liveView({ qor, state, actions, log, transport }) {
  return {
    id: 'live',
    title: 'Live',
    mount(container) {
      const grid = createPadGrid(state, actions);
      const fx = createFxPanel(state, actions);
      const keyboard = createKeyboard(state, actions);
      container.append(h('div', { class: 'live' },
        grid.element,
        h('aside', { class: 'side' }, fx.element, log.element),
        keyboard.element));

      let status = parseBatchPadStatus(null);
      let tick = 0;
      const timer = setInterval(() => {
        const next = parseBatchPadStatus(qor.getBatchPadStatus());
        const changed = changedPads(status, next);
        if (changed.length) grid.applyStatus(next, changed);
        status = next;
        tick += 1;
        if (tick % SLOW_EVERY === 0) {
          log.refresh();
          transport.poll();
        }
      }, STATUS_PERIOD_MS);
      return () => {
        clearInterval(timer);
        keyboard.dispose();
        grid.dispose();
        fx.dispose();
      };
    },
  };
}
