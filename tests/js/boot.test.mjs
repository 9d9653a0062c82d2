// Start-up of the bridge: module installation on `expo`, globals, and the log lines it writes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { FakeEvent, loadBridge } from './support/bridgeHarness.mjs';

test('start-up writes the SCROLL line, then BOOT, and nothing else', () => {
  const b = loadBridge();
  assert.deepEqual(b.backend.logLines(), [
    'SCROLL | v3 instalado',
    'BOOT | ponte QorModule v3 registrada; iniciando bundle',
  ]);
  assert.equal(b.ctx.__qorIsDesktop, true);
  assert.equal(typeof b.ctx.__qorCallNative, 'function');
  assert.equal(b.window.listenersOf('wheel')[0].options.capture, true);
  assert.equal(b.window.listenersOf('wheel')[0].options.passive, false);
});

test('expo present at start: installed at once, engine globals set only when unset', () => {
  const pageEngine = { mine: true };
  const b = loadBridge({ globals: { expo: {}, StudioEngine: pageEngine, ExpoDomWebView: { keep: 1 } } });
  const Q = b.ctx.expo.modules.QorModule;
  assert.equal(typeof Q.getDawStatus, 'function');
  assert.equal(b.ctx.DawEngine, Q);
  assert.equal(b.ctx.StudioEngine, pageEngine);
  assert.equal(b.ctx.ExpoDomWebView.keep, 1);
});

test('expo set later by the page is picked up by the property setter', () => {
  const b = loadBridge({ globals: {} });
  assert.equal(b.ctx.expo, undefined);
  assert.equal(typeof b.ctx.ExpoDomWebView, 'object');
  b.run('globalThis.expo = { modules: {} }');
  assert.equal(b.run('typeof globalThis.expo.modules.QorModule.getEngineLog'), 'function');
  assert.equal(b.run('Object.keys(globalThis).includes("expo")'), true, 'enumerable');
  assert.equal(b.ctx.StudioEngine, b.ctx.DawEngine);
});

test('the retries reinstall a replaced modules object, then stop after 101 attempts', () => {
  const b = loadBridge();
  const Q = b.Q;
  b.run('globalThis.expo.modules = {}');
  b.clock.advance(50);
  assert.equal(b.Q, Q, 'same module object back within 50 ms');

  b.clock.advance(50 * 99);
  b.run('globalThis.expo.modules = {}');
  b.clock.advance(50);
  assert.equal(b.Q, Q, '101st attempt still installs');
  b.run('globalThis.expo.modules = {}');
  b.clock.advance(50 * 10);
  assert.equal(b.ctx.expo.modules.QorModule, undefined, 'no attempts after the 101st');
  assert.equal(b.clock.pendingCount(), 0, 'nothing left scheduled');
});

test('page errors are logged by both listener pairs with their exact texts', () => {
  const b = loadBridge();
  const before = b.backend.logLines().length;
  const fire = (type, props) => b.window.dispatchEvent(new FakeEvent(type, { props }));
  fire('error', { message: 'boom', filename: 'app.js', lineno: 12 });
  fire('error', { message: '', error: 'raw', filename: '', lineno: 0 });
  fire('unhandledrejection', { reason: { stack: 'Error: nope\n at x' } });
  fire('unhandledrejection', { reason: { message: 'only message' } });
  fire('unhandledrejection', { reason: 'plain' });
  assert.deepEqual(b.backend.logLines().slice(before), [
    'JS-ERROR | boom @ app.js:12',
    'JS ERROR | boom  @ app.js:12',
    'JS-ERROR | erro desconhecido',
    'JS ERROR | raw  @ ?:0',
    'JS-PROMISE | Error: nope\n at x',
    'PROMISE | Error: nope\n at x',
    'JS-PROMISE | [object Object]',
    'PROMISE | only message',
    'JS-PROMISE | plain',
    'PROMISE | plain',
  ]);
});

test('console errors and warnings are logged and still reach the console', () => {
  const b = loadBridge();
  b.run('console.error("falhou", 3); console.warn("cuidado")');
  const lines = b.backend.logLines();
  assert.ok(lines.includes('console.error | falhou 3'));
  assert.ok(lines.includes('console.warn | cuidado'));
  assert.deepEqual(b.consoleCalls, [['error', 'falhou', 3], ['warn', 'cuidado']]);
});

test('the browser context menu is always suppressed', () => {
  const b = loadBridge();
  const ev = new FakeEvent('contextmenu', { cancelable: true });
  b.window.dispatchEvent(ev);
  assert.equal(ev.defaultPrevented, true);
});
