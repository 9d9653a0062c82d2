// The wheel handler on a small fake DOM: which element scrolls sideways, by how much, and when the
// browser is left to scroll natively.
import test from 'node:test';
import assert from 'node:assert/strict';
import { FakeEvent, loadBridge } from './support/bridgeHarness.mjs';

class El {
  constructor(tag, { id = '', cls = '', parent = null, sw = 100, cw = 100, sh = 100, ch = 100,
    ox = 'visible', oy = 'visible', snap = 'none', attrs = {} } = {}) {
    Object.assign(this, { tagName: tag.toUpperCase(), id, className: cls, parentElement: parent, nodeType: 1 });
    Object.assign(this, { scrollWidth: sw, clientWidth: cw, scrollHeight: sh, clientHeight: ch, attrs });
    this.computed = { overflowX: ox, overflowY: oy, scrollSnapType: snap };
    this.style = {};
    this.left = 0;
  }
  get scrollLeft() {
    return this.left;
  }
  set scrollLeft(v) {
    this.left = Math.max(0, Math.min(this.scrollWidth - this.clientWidth, v));
  }
  closest(selector) {
    const wanted = selector.includes('aria-modal') ? [['aria-modal', 'true'], ['role', 'dialog']] : [];
    for (let el = this; el; el = el.parentElement) {
      if (wanted.some(([k, v]) => el.attrs[k] === v)) return el;
    }
    return null;
  }
}

// html > body > app; a sideways strip and a vertical list inside the app.
function page({ stripOverflow = 'auto', stripSnap = 'none', listInsideStrip = false, under = null } = {}) {
  const html = new El('html');
  const body = new El('body', { parent: html });
  const app = new El('div', { id: 'app', parent: body });
  const strip = new El('div', { id: 'strip', cls: 'lane wide extra', parent: app, sw: 2000, cw: 600, ox: stripOverflow, snap: stripSnap });
  const cell = new El('span', { parent: strip });
  const list = new El('ul', { id: 'list', parent: listInsideStrip ? strip : app, sh: 3000, ch: 200, oy: 'auto' });
  const item = new El('li', { parent: list });
  const overlay = new El('div', { id: 'overlay', parent: body });
  const document = { body, documentElement: html, elementsFromPoint: () => under?.({ strip, cell, overlay, item }) ?? [] };
  const b = loadBridge({ document });
  b.el = { html, body, app, strip, cell, list, item, overlay };
  return b;
}

function wheel(b, target, { dx = 0, dy = 0, mode = 0 } = {}) {
  const ev = new FakeEvent('wheel', { cancelable: true, props: { target, deltaX: dx, deltaY: dy, deltaMode: mode, clientX: 10, clientY: 10 } });
  b.window.dispatchEvent(ev);
  return ev;
}
const wheelLogs = (b) => b.backend.logLines().filter((l) => l.startsWith('WHEEL'));

const STEPS = [
  { what: 'line mode, 3 lines down', delta: { dy: 3, mode: 1 }, left: 120 },
  { what: 'pixel mode', delta: { dy: 53 }, left: 53 },
  { what: 'page mode', delta: { dy: 1, mode: 2 }, left: 400 },
  { what: 'horizontal swipe wins when larger', delta: { dx: 30, dy: 10 }, left: 30 },
];

test('a vertical wheel over a sideways strip scrolls it and keeps the page still', () => {
  for (const { what, delta, left } of STEPS) {
    const b = page();
    const ev = wheel(b, b.el.cell, delta);
    assert.equal(b.el.strip.scrollLeft, left, what);
    assert.equal(ev.defaultPrevented, true, what);
  }
});

test('the first successful scroll is logged once with the strip described', () => {
  const b = page();
  wheel(b, b.el.cell, { dy: 1, mode: 1 });
  wheel(b, b.el.cell, { dy: 1, mode: 1 });
  assert.equal(b.el.strip.scrollLeft, 80);
  assert.deepEqual(wheelLogs(b), ['WHEEL ok | div#strip.lane.wide(ox:auto,sw:2000,cw:600)']);
});

test('a vertically scrollable list keeps its own scrolling', () => {
  const b = page({ listInsideStrip: true });
  const ev = wheel(b, b.el.item, { dy: 3, mode: 1 });
  assert.equal(b.el.strip.scrollLeft, 0);
  assert.equal(ev.defaultPrevented, false);
});

test('a blocking overlay swallows the wheel; a prevented or empty event is left alone', () => {
  const locked = page();
  locked.ctx.__qorUiLock = 1;
  assert.equal(wheel(locked, locked.el.cell, { dy: 100 }).defaultPrevented, true);
  assert.equal(locked.el.strip.scrollLeft, 0);

  const b = page();
  const pre = new FakeEvent('wheel', { cancelable: true, props: { target: b.el.cell, deltaY: 100, deltaX: 0, deltaMode: 0 } });
  pre.preventDefault();
  b.window.dispatchEvent(pre);
  assert.equal(b.el.strip.scrollLeft, 0);
  assert.equal(wheel(b, b.el.cell, { dy: 0 }).defaultPrevented, false);
  assert.deepEqual(wheelLogs(b), []);
});

test('elements under the pointer are searched unless a modal is open', () => {
  const under = ({ overlay, strip }) => [overlay, strip];
  const b = page({ under });
  wheel(b, b.el.overlay, { dy: 50 });
  assert.equal(b.el.strip.scrollLeft, 50);

  const modal = page({ under });
  modal.ctx.__qorWheelBlock = 1;
  wheel(modal, modal.el.overlay, { dy: 50 });
  assert.equal(modal.el.strip.scrollLeft, 0);
});

test('an overflowing strip without scroll style is forced, and a rigid one is reported', () => {
  const b = page({ stripOverflow: 'hidden' });
  wheel(b, b.el.cell, { dy: 10 });
  assert.equal(b.el.strip.scrollLeft, 10);
  assert.deepEqual(wheelLogs(b), ['WHEEL ok (forcado) | div#strip.lane.wide(ox:hidden,sw:2000,cw:600)']);

  const rigid = page({ stripOverflow: 'hidden' });
  Object.defineProperty(rigid.el.strip, 'scrollLeft', { get: () => 0, set: () => {} });
  wheel(rigid, rigid.el.cell, { dy: 10 });
  wheel(rigid, rigid.el.cell, { dy: 10 });
  rigid.clock.advance(2000);
  wheel(rigid, rigid.el.cell, { dy: 10 });
  assert.deepEqual(wheelLogs(rigid), Array(2).fill('WHEEL alvo rigido | div#strip.lane.wide(ox:hidden,sw:2000,cw:600)'));
});

test('no target: the browser scrolls and the chain is logged at most every 2 s', () => {
  const b = page();
  const ev = wheel(b, b.el.overlay, { dy: 10 });
  assert.equal(ev.defaultPrevented, false);
  wheel(b, b.el.overlay, { dy: 10 });
  b.clock.advance(1999);
  wheel(b, b.el.overlay, { dy: 10 });
  b.clock.advance(1);
  wheel(b, b.el.overlay, { dy: 10 });
  const chain = 'div#overlay(ox:visible,sw:100,cw:100) < body(ox:visible,sw:100,cw:100) < html(ox:visible,sw:100,cw:100)';
  assert.deepEqual(wheelLogs(b), [`WHEEL sem alvo | ${chain}`, `WHEEL sem alvo | ${chain}`]);
});

test('scroll snapping is off while the wheel moves and restored 180 ms after the last event', () => {
  const b = page({ stripSnap: 'x mandatory' });
  b.el.strip.style.scrollSnapType = 'x proximity';
  wheel(b, b.el.cell, { dy: 10 });
  assert.equal(b.el.strip.style.scrollSnapType, 'none');
  b.clock.advance(150);
  wheel(b, b.el.cell, { dy: 10 });
  b.clock.advance(150);
  assert.equal(b.el.strip.style.scrollSnapType, 'none', 'timer restarted by the second event');
  b.clock.advance(30);
  assert.equal(b.el.strip.style.scrollSnapType, 'x proximity');
});
