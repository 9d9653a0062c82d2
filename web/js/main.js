// Start of the studio page: finds the bridge module, builds the bar and the views, opens the
// project the musician had last, and exposes the page's own operations for automation.

import { ask } from './askDialog.js';
import { createAudioOutputChoice } from './audioOutput.js';
import { trackEdits } from './changeTracking.js';
import { createEngineLog } from './engineLog.js';
import { liveView } from './liveView.js';
import { createProjectBar } from './projectBar.js';
import { documentFromReports, pathFromDocument } from './projectDocument.js';
import { collectReports, createProjectSession } from './projectSession.js';
import { applyTransition } from './projectTransition.js';
import { answerQuit, commandCaller, findQorModule, inertModule, onQuitRequest, showWindowTitle } from './qor.js';
import { createQuitGuard } from './quitGuard.js';
import { createRecovery } from './recovery.js';
import { createSettings } from './settings.js';
import { createStudioActions } from './studioActions.js';
import { createStudioState } from './studioState.js';
import { timelineView } from './timelineView.js';
import { createTransportBar } from './transportBar.js';
import { createUndoController } from './undoHistory.js';
import { createViewHost } from './views.js';

const bridged = findQorModule();
const call = commandCaller(bridged);
const settings = createSettings(call);
// Edits made before the page has finished starting are the program's own set-up, not the song's.
let started = false;
let session = null;
let undo = null;
let projectBar = null;
let recovery = null;
let startingUp = true;
const qor = trackEdits(bridged || inertModule(), (name, args, reply) => {
  if (session) session.markDirty();
  if (undo) undo.edited(reply);
  if (recovery) recovery.edited(name);
}, () => started);
const state = createStudioState();
const log = createEngineLog(qor);
const audioOutput = createAudioOutputChoice({ call, settings, log });
log.element.querySelector('.log-head').append(audioOutput.element);
const actions = createStudioActions(qor, state, log);
const transport = createTransportBar(qor, log);

session = createProjectSession({
  qor,
  call,
  ask,
  settings,
  studioReport: () => actions.studioReport(transport.studioValues()),
  replayOptions: () => ({ instrumentsRoot: globalThis.__qorInstrumentsRoot || '', loadedPads: actions.loadedPads() }),
  onChange: (shown) => {
    document.title = shown.title;
    showWindowTitle(shown.title);
    if (projectBar) projectBar.show(shown);
    // Saved or opened: the recovery copy is out of date (once start-up has looked for one).
    if (!shown.dirty && started && recovery) recovery.discard();
  },
});
recovery = createRecovery({ call, session, settings });
onQuitRequest(createQuitGuard({ session, recovery, answer: answerQuit }));

function showStudio(document) {
  transport.showStudioValues(document.studio);
  actions.showStudio(document.studio, (name) => pathFromDocument(name, session.path));
}

async function captureDocument() {
  const reports = await collectReports(call, () => actions.studioReport(transport.studioValues()));
  return documentFromReports(reports, { projectPath: session.path, instrumentsRoot: globalThis.__qorInstrumentsRoot || '' });
}

undo = createUndoController({
  capture: captureDocument,
  apply: async (from, to) => {
    await applyTransition(from, to, qor, { projectPath: session.path, instrumentsRoot: globalThis.__qorInstrumentsRoot || '' });
    showStudio(to);
  },
  onChange: () => projectBar && projectBar.showUndo(undo),
});

function afterOpen(document) {
  showStudio(document);
  undo.reset();
}

projectBar = createProjectBar({ session, settings, log, afterOpen, undo });
projectBar.show({ name: 'Untitled', dirty: false, path: '' });
// A bar of its own under the top bar, so neither moves the other whatever the window's width.
document.getElementById('app').replaceChildren(transport.element, projectBar.element, document.createElement('main'));
let viewsShown = 0;
const views = createViewHost(transport.nav, document.querySelector('#app > main'), { qor, state, actions, log, transport },
  (id) => {
    viewsShown += 1;
    if (started) settings.update({ view: id });
  });
views.register(liveView({ qor, state, actions, log, transport }));
// The live tempo follows a tempo the timeline took on its own; that is part of the edit that
// changed it, not an edit of its own.
const syncLiveTempo = (bpm) => (bridged || inertModule()).setGlobalBPM(bpm);
const timeline = timelineView({ qor, log, transport, ask, capture: captureDocument, syncLiveTempo });
views.register(timeline);
views.show('live');

if (!bridged) log.page('Not running inside Halvorin: no engine is connected.');

async function start() {
  await actions.start();
  log.refresh();
  const kept = await settings.load();
  await audioOutput.restore();
  projectBar.drawRecent();
  // The view of the last session, unless another one was chosen while the page was starting.
  if (kept.view && viewsShown === 1) views.show(kept.view);
  const left = await recovery.find();
  started = true;
  if (left && await ask('Work from the last session was never saved (Halvorin did not close properly, or quit with unsaved changes). Restore it?', ['Restore', 'Discard']) === 'Restore') {
    await projectBar.run(() => session.restore(left.text, left.originalPath));
    await recovery.writeNow();
  } else {
    if (left) await recovery.discard();
    if (kept.lastProject) await projectBar.run(() => session.open(kept.lastProject));
  }
  if (!session.path) await undo.reset();
  startingUp = false;
}
start();

// The page's operations, the same ones its controls use, for scripted sessions and tests.
globalThis.halvorinStudio = Object.freeze({
  chooseInstrument: actions.chooseInstrument,
  loadPadFiles: actions.loadPadFiles,
  launchPad: actions.launchPad,
  selectChannel: actions.selectChannel,
  logText: () => log.text(),
  showView: views.show,
  exportTimeline: timeline.operations.exportTimeline,
  importMidi: timeline.operations.importMidi,
  project: session,
  /** The engines' commands as the views send them (edits counted for undo and unsaved changes). */
  engine: qor,
  undo: () => undo.undo(),
  redo: () => undo.redo(),
  undoSteps: () => undo.steps,
  settleEdits: () => undo.flush(),
  writeRecovery: () => recovery.writeNow(),
  /** True once start-up is over (settings read, a project or recovery copy opened). */
  started: () => started && !startingUp,
});
