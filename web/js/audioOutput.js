// The audio output the musician chose, kept between runs: a list beside the engine log's title
// offers the outputs the program reports; a choice reopens the device and is remembered, and the
// next start reopens the remembered output when it is there again (a device that is gone leaves
// the program on the one it opened).

import { h } from './dom.js';
import { onHardware } from './qor.js';

/** The output to reopen at start: the kept one when it differs from the open one and is offered. */
export function outputToReopen(kept, io) {
  if (!kept || !io) return '';
  const offered = Array.isArray(io.outputs) ? io.outputs : [];
  return kept !== io.outputName && offered.includes(kept) ? kept : '';
}

/** The input a change of output keeps: the open one, or none when nothing records. */
export function inputToKeep(io) {
  return io && io.numInputs > 0 && io.inputName ? io.inputName : '';
}

/** `call(name, ...args)` sends a command; `settings` keeps the choice. */
export function createAudioOutputChoice({ call, settings, log, snapshotWaitMs = 10000 }) {
  let io = null;
  let heard;
  const firstSnapshot = new Promise((resolve) => { heard = resolve; });
  const select = h('select', { class: 'audio-output', 'aria-label': 'Audio output device', title: 'Audio output device' });

  function draw() {
    const offered = io && Array.isArray(io.outputs) ? io.outputs : [];
    const names = io && io.outputName && !offered.includes(io.outputName) ? [io.outputName, ...offered] : offered;
    select.replaceChildren(...names.map((name) => h('option', { value: name }, name)));
    select.value = (io && io.outputName) || '';
    select.hidden = names.length === 0;
  }

  async function open(name) {
    log.page(`Opening the audio output ${name}…`);
    await call('setAudioRouting', inputToKeep(io), name);
  }

  select.addEventListener('change', () => {
    const name = select.value;
    settings.update({ audioOutput: name });
    open(name);
  });
  onHardware((snapshot) => {
    io = snapshot;
    draw();
    if (io) heard();
  });

  return {
    element: select,
    /** After the settings are read: the kept output is reopened when the program opened another. */
    async restore() {
      if (!settings.get().audioOutput) return;
      // The program reports its device a moment after the page starts.
      await Promise.race([firstSnapshot, new Promise((resolve) => { setTimeout(resolve, snapshotWaitMs); })]);
      const name = outputToReopen(settings.get().audioOutput, io || globalThis.__qorIO);
      if (name) await open(name);
    },
  };
}
