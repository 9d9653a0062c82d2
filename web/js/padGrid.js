// The live grid: one row per channel with its strip (instrument, volume, mute, effects) followed
// by its pads, one column per scene, with scene launch buttons on top. The pad area scrolls
// sideways while the strips stay in place.

import { INSTRUMENTS } from './catalogs.js';
import { h, slider, toggle } from './dom.js';
import { CHANNELS, moveCell, visibleSceneCount } from './gridGeometry.js';
import { guardInstrumentList } from './keyboard.js';
import { PAD_IDLE, PAD_PLAYING, padKey, padState } from './padStatus.js';

export function createPadGrid(state, actions) {
  const grid = h('div', { class: 'grid', role: 'grid', 'aria-label': 'Channels and pads' });
  const scroller = h('div', { class: 'grid-scroller' }, grid);
  const element = h('section', { class: 'panel grid-panel', 'aria-label': 'Live pads' },
    h('div', { class: 'grid-toolbar' },
      h('h2', { class: 'panel-title' }, 'Channels & pads'),
      h('span', { class: 'grid-hint' }, 'Click an empty pad to load a MIDI loop or audio file · click a loaded pad to launch or stop it'),
      h('button', { type: 'button', class: 'play-all', title: 'Run the scenes from the first one', onclick: () => actions.playAll() }, '▶ Play all'),
      h('button', { type: 'button', class: 'stop-all', title: 'Stop every pad', onclick: () => actions.stopAll() }, '■ Stop all')),
    scroller);

  let sceneCount = 0;
  let status = { scene: 0, playing: new Map(), queued: new Set(), finished: false };
  const padCells = new Map(); // padKey → button
  const rows = [];

  function stripFor(channel) {
    const strip = state.channels[channel];
    const select = guardInstrumentList(h('select', {
      class: 'instrument', 'aria-label': `Channel ${channel + 1} instrument`,
      onchange: (e) => actions.chooseInstrument(channel, e.target.value),
    }, h('option', { value: '' }, '— none —'),
    INSTRUMENTS.map((i) => h('option', { value: i.file }, i.name))));
    select.value = strip.instrument;
    const mute = toggle({
      label: 'M', pressed: strip.muted, className: 'mute', title: `Mute channel ${channel + 1}`,
      onToggle: (muted) => actions.setMute(channel, muted),
    });
    const fx = h('button', {
      type: 'button', class: 'fx-count', title: `Edit channel ${channel + 1} effects`,
      onclick: () => actions.selectChannel(channel),
    });
    const number = h('button', {
      type: 'button', class: 'channel-number', title: `Play channel ${channel + 1} from the keyboard`,
      onclick: () => actions.selectChannel(channel),
    }, String(channel + 1));
    const cell = h('div', { class: 'strip', role: 'rowheader' }, number, select,
      slider({ label: `Channel ${channel + 1} volume`, max: 1.5, value: strip.volume, className: 'volume',
        onInput: (v) => actions.setVolume(channel, v) }),
      mute, fx);
    return { cell, select, mute, fx, number };
  }

  function updateStrip(channel) {
    const row = rows[channel];
    const strip = state.channels[channel];
    row.select.value = strip.instrument;
    row.select.classList.toggle('loading', strip.loading);
    row.mute.setAttribute('aria-pressed', String(strip.muted));
    row.fx.textContent = `FX ${strip.chain.length}`;
    row.fx.classList.toggle('has-fx', strip.chain.length > 0);
    row.element.classList.toggle('muted', strip.muted);
  }

  function updateActive() {
    rows.forEach((row, channel) => {
      const active = channel === state.activeChannel;
      row.element.classList.toggle('active', active);
      row.number.setAttribute('aria-current', active ? 'true' : 'false');
    });
  }

  function drawPad(channel, pad) {
    const cell = padCells.get(padKey(channel, pad));
    if (!cell) return;
    const content = state.padContent(channel, pad);
    const playState = padState(status, channel, pad);
    cell.dataset.state = content ? playState : 'empty';
    cell.dataset.kind = content ? content.kind : '';
    cell.querySelector('.pad-name').textContent = content ? content.name : '';
    const progress = playState === PAD_PLAYING ? status.playing.get(padKey(channel, pad)) : 0;
    cell.style.setProperty('--progress', String(progress));
    const what = content ? `${content.name}, ${playState === PAD_IDLE ? 'stopped' : playState}` : 'empty';
    cell.setAttribute('aria-label', `Channel ${channel + 1}, scene ${pad + 1}: ${what}`);
    cell.title = content ? `${content.name} (${content.kind === 'midi' ? 'MIDI loop' : 'audio file'})` : 'Load a MIDI loop or audio file';
  }

  function padButton(channel, pad) {
    const load = h('span', {
      class: 'pad-load', role: 'button', title: 'Load another file into this pad',
      onclick: (e) => { e.stopPropagation(); actions.pickPadFiles(channel, pad); },
    }, '⤓');
    const cell = h('button', {
      type: 'button', class: 'pad', role: 'gridcell', tabIndex: -1,
      dataset: { channel: String(channel), pad: String(pad), state: 'empty' },
      onclick: () => {
        if (!state.padContent(channel, pad)) {
          actions.pickPadFiles(channel, pad);
          return;
        }
        if (padState(status, channel, pad) === PAD_IDLE) actions.launchPad(channel, pad);
        else actions.stopChannel(channel);
      },
      onkeydown: (e) => {
        const next = moveCell(channel, pad, e.key, sceneCount);
        if (!next) return;
        e.preventDefault();
        focusPad(next.channel, next.scene);
      },
    }, h('span', { class: 'pad-name' }), load, h('span', { class: 'pad-progress' }));
    return cell;
  }

  function focusPad(channel, pad) {
    const cell = padCells.get(padKey(channel, pad));
    if (!cell) return;
    for (const other of padCells.values()) other.tabIndex = -1;
    cell.tabIndex = 0;
    cell.focus();
  }

  function build() {
    sceneCount = visibleSceneCount(state.highestLoadedScene());
    grid.style.setProperty('--scenes', String(sceneCount));
    padCells.clear();
    rows.length = 0;
    const header = h('div', { class: 'grid-row grid-header', role: 'row' },
      h('div', { class: 'strip strip-header', role: 'columnheader' },
        h('span', {}, 'Ch'), h('span', {}, 'Instrument'), h('span', {}, 'Volume'), h('span', {}, '')),
      Array.from({ length: sceneCount }, (_, scene) => h('button', {
        type: 'button', class: 'scene-launch', role: 'columnheader',
        title: `Launch scene ${scene + 1} on every channel that has a pad there`,
        onclick: () => actions.launchScene(scene),
      }, `▶ ${scene + 1}`)));
    const body = [];
    for (let channel = 0; channel < CHANNELS; channel += 1) {
      const strip = stripFor(channel);
      const pads = [];
      for (let pad = 0; pad < sceneCount; pad += 1) {
        const cell = padButton(channel, pad);
        padCells.set(padKey(channel, pad), cell);
        pads.push(cell);
      }
      const element = h('div', { class: 'grid-row', role: 'row' }, strip.cell, pads);
      rows.push({ ...strip, element });
      body.push(element);
    }
    grid.replaceChildren(header, ...body);
    const first = padCells.get(padKey(state.activeChannel, 0));
    if (first) first.tabIndex = 0;
    for (let channel = 0; channel < CHANNELS; channel += 1) {
      updateStrip(channel);
      for (let pad = 0; pad < sceneCount; pad += 1) drawPad(channel, pad);
    }
    updateActive();
  }

  const unsubscribe = [
    state.on('channel', updateStrip),
    state.on('active', updateActive),
    state.on('pad', ({ channel, pad }) => {
      if (visibleSceneCount(state.highestLoadedScene()) !== sceneCount) {
        const scrollLeft = scroller.scrollLeft;
        build();
        scroller.scrollLeft = scrollLeft;
      } else {
        drawPad(channel, pad);
      }
    }),
  ];
  build();

  return {
    element,
    /** Applies a parsed batch status, redrawing only the pads it changes. */
    applyStatus(next, changed) {
      status = next;
      for (const { channel, pad } of changed) drawPad(channel, pad);
    },
    cell: (channel, pad) => padCells.get(padKey(channel, pad)),
    dispose: () => unsubscribe.forEach((off) => off()),
  };
}
