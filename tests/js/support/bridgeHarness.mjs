// Runs the page bridge script inside a node:vm context with a fake window, a fake native backend
// that records every invoke and lets a test answer it, and a deterministic clock for the timers.
import vm from 'node:vm';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const scriptPath = path.resolve(here, '../../../bridge/qor_bridge.js');
const scriptText = fs.readFileSync(scriptPath, 'utf8');

export class FakeEvent {
  constructor(type, init = {}) {
    this.type = type;
    this.cancelable = !!init.cancelable;
    this.defaultPrevented = false;
    Object.assign(this, init.props || {});
  }
  preventDefault() {
    if (this.cancelable) this.defaultPrevented = true;
  }
}

export class FakeCustomEvent extends FakeEvent {
  constructor(type, init = {}) {
    super(type, init);
    this.detail = init.detail;
  }
}

export class FakeEventTarget {
  constructor() {
    this.listeners = [];
  }
  addEventListener(type, fn, options) {
    this.listeners.push({ type, fn, options });
  }
  removeEventListener(type, fn) {
    this.listeners = this.listeners.filter((l) => !(l.type === type && l.fn === fn));
  }
  dispatchEvent(ev) {
    if (ev.target === undefined) ev.target = this;
    for (const l of this.listeners.filter((x) => x.type === ev.type)) l.fn.call(this, ev);
    return !ev.defaultPrevented;
  }
  listenersOf(type) {
    return this.listeners.filter((l) => l.type === type);
  }
}

// Timers fire only when the test moves the clock.
export class FakeClock {
  constructor(start = 1_000_000) {
    this.now = start;
    this.timers = new Map();
    this.nextId = 1;
  }
  setTimeout(fn, ms = 0) {
    const id = this.nextId++;
    this.timers.set(id, { fn, due: this.now + Math.max(0, ms), every: null });
    return id;
  }
  setInterval(fn, ms = 0) {
    const id = this.nextId++;
    this.timers.set(id, { fn, due: this.now + Math.max(1, ms), every: Math.max(1, ms) });
    return id;
  }
  clear(id) {
    this.timers.delete(id);
  }
  pendingCount() {
    return this.timers.size;
  }
  advance(ms) {
    const end = this.now + ms;
    for (;;) {
      let nextId = null;
      let next = null;
      for (const [id, t] of this.timers) {
        if (t.due <= end && (next === null || t.due < next.due)) {
          next = t;
          nextId = id;
        }
      }
      if (next === null) break;
      this.now = next.due;
      if (next.every === null) this.timers.delete(nextId);
      else next.due += next.every;
      next.fn();
    }
    this.now = end;
  }
}

// Same shape as the web view's page-side object: listeners per event id, invokes recorded.
export class FakeBackend {
  constructor() {
    this.listeners = new Map();
    this.emitted = [];
    this.failNextEmit = false;
    this.nextToken = 1;
  }
  addEventListener(eventId, fn) {
    if (!this.listeners.has(eventId)) this.listeners.set(eventId, new Map());
    const token = [eventId, this.nextToken++];
    this.listeners.get(eventId).set(token[1], fn);
    return token;
  }
  removeEventListener(token) {
    this.listeners.get(token[0])?.delete(token[1]);
  }
  emitEvent(eventId, payload) {
    if (this.failNextEmit) {
      this.failNextEmit = false;
      throw new Error('transport closed');
    }
    this.emitted.push({ eventId, payload, answered: false });
  }
  push(eventId, payload) {
    for (const fn of this.listeners.get(eventId)?.values() ?? []) fn(payload);
  }
  invokes() {
    return this.emitted.filter((e) => e.eventId === '__juce__invoke').map((e) => e.payload);
  }
  // qor_call invokes, optionally only those of one command.
  calls(command) {
    return this.invokes().filter((p) => p.name === 'qor_call' && (command === undefined || p.params[0] === command));
  }
  logLines() {
    return this.invokes().filter((p) => p.name === 'qor_log').map((p) => p.params[0]);
  }
  answer(invoke, result, { asText = false } = {}) {
    const msg = { promiseId: invoke.resultId, result };
    this.push('__juce__complete', asText ? JSON.stringify(msg) : msg);
  }
}

export function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

/**
 * Loads the bridge script into a fresh context.
 * options.withBackend (default true), options.globals: page globals set before the script runs,
 * options.document: a fake document for the wheel handler.
 */
export function loadBridge({ withBackend = true, globals = { expo: { modules: {} } }, document } = {}) {
  const clock = new FakeClock();
  const backend = withBackend ? new FakeBackend() : null;
  const window = new FakeEventTarget();
  window.getComputedStyle = (el) => el.computed;
  if (backend) window.__JUCE__ = { backend };
  const consoleCalls = [];
  const fakeConsole = {
    log() {},
    error: (...a) => consoleCalls.push(['error', ...a]),
    warn: (...a) => consoleCalls.push(['warn', ...a]),
  };
  const sandbox = {
    window,
    document: document ?? { body: null, documentElement: null, elementsFromPoint: () => [] },
    console: fakeConsole,
    Event: FakeEvent,
    CustomEvent: FakeCustomEvent,
    Date: { now: () => clock.now },
    setTimeout: (fn, ms) => clock.setTimeout(fn, ms),
    clearTimeout: (id) => clock.clear(id),
    setInterval: (fn, ms) => clock.setInterval(fn, ms),
    clearInterval: (id) => clock.clear(id),
    ...globals,
  };
  const ctx = vm.createContext(sandbox);
  vm.runInContext(scriptText, ctx, { filename: 'qor_bridge.js' });
  const run = (code) => vm.runInContext(code, ctx);
  return {
    ctx,
    run,
    clock,
    backend,
    window,
    consoleCalls,
    get Q() {
      return ctx.expo.modules.QorModule;
    },
    events(type) {
      const seen = [];
      window.addEventListener(type, (e) => seen.push(e));
      return seen;
    },
  };
}

// Values made inside the context have the context's prototypes; compare them as plain data.
export function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}
