// Access to the native side: the bridge module the program injects into every page, and the
// hardware snapshots it pushes. Nothing else on the page talks to the native side.

/** The bridge module, or null when the page is opened outside the program. The bridge installs
 *  the module into the global `expo` object as soon as one exists, so the page creates it. */
export function findQorModule() {
  if (!globalThis.expo) globalThis.expo = { modules: {} };
  const modules = globalThis.expo.modules;
  return (modules && modules.QorModule) || null;
}

/** A stand-in with the module's shape that does nothing, so the page still draws in a plain
 *  browser (for layout work) without any native side. */
export function inertModule() {
  return new Proxy({}, {
    get: (_, name) => (typeof name === 'string' && name !== 'then' ? () => undefined : undefined),
  });
}

/** Calls fn with every hardware snapshot the program pushes (device names, rate, block size). */
export function onHardware(fn) {
  if (typeof globalThis.__qorOnIO === 'function') return globalThis.__qorOnIO(fn);
  return () => {};
}

/** The unhandled answer of an asynchronous command: the bridge resolves it to -1. */
export function isUnhandled(result) {
  return result === -1;
}

/**
 * A function that sends one command through the program's "qor_call" and answers its reply,
 * whatever kind of command it is (the module answers some commands from its caches, and some not
 * at all). Unhandled commands answer -1; outside the program every command answers undefined.
 */
export function commandCaller(module) {
  return (name, ...args) => {
    const native = globalThis.__qorCallNative;
    if (!module || typeof native !== 'function') return Promise.resolve(undefined);
    return native('qor_call', [name, args]).then((result) => (
      result && typeof result === 'object' && result.__unhandled === true ? -1 : result));
  };
}

function callWindow(name, args) {
  const native = globalThis.__qorCallNative;
  return typeof native === 'function' ? native(name, args).catch(() => undefined) : Promise.resolve(undefined);
}

/** Calls fn when the program's window is asked to close; fn answers through answerQuit. */
export function onQuitRequest(fn) {
  const backend = globalThis.window && window.__JUCE__ && window.__JUCE__.backend;
  if (backend) backend.addEventListener('qor_quit_request', () => fn());
}

/** The page's answer to a close request: "asking" (the musician decides), "quit" or "stay". */
export function answerQuit(answer) {
  return callWindow('qor_quit_answer', [answer]);
}

/** The program window's title. */
export function showWindowTitle(text) {
  return callWindow('qor_window_title', [text]);
}
