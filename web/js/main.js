// Start of the studio page: finds the bridge module, builds the bar and the views, and exposes
// the page's own operations for automation.

import { createEngineLog } from './engineLog.js';
import { liveView } from './liveView.js';
import { findQorModule, inertModule } from './qor.js';
import { createStudioActions } from './studioActions.js';
import { createStudioState } from './studioState.js';
import { timelineView } from './timelineView.js';
import { createTransportBar } from './transportBar.js';
import { createViewHost } from './views.js';

const bridged = findQorModule();
const qor = bridged || inertModule();
const state = createStudioState();
const log = createEngineLog(qor);
const actions = createStudioActions(qor, state, log);
const transport = createTransportBar(qor, log);

document.getElementById('app').replaceChildren(transport.element, document.createElement('main'));
const views = createViewHost(transport.nav, document.querySelector('#app > main'), { qor, state, actions, log, transport });
views.register(liveView({ qor, state, actions, log, transport }));
const timeline = timelineView({ qor, log });
views.register(timeline);
views.show('live');

if (!bridged) log.page('Not running inside Halvorin: no engine is connected.');
actions.start();
log.refresh();

// The page's operations, the same ones its controls use, for scripted sessions and tests.
globalThis.halvorinStudio = Object.freeze({
  chooseInstrument: actions.chooseInstrument,
  loadPadFiles: actions.loadPadFiles,
  launchPad: actions.launchPad,
  selectChannel: actions.selectChannel,
  logText: () => log.text(),
  showView: views.show,
  exportTimeline: timeline.operations.exportTimeline,
});
