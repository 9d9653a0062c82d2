// The bar across the top: tempo, metronome, tuner, master volume, master recording and live-pads
// exports. Commands this build does not handle leave their control disabled with the reason as
// its tooltip.

import { h, slider, toggle } from './dom.js';
import { noteName, pitchOf } from './pianoLayout.js';
import { isUnhandled } from './qor.js';

const NOT_IN_BUILD = 'Not available: this build of the engine does not handle this command yet.';

function disableUnavailable(button, what) {
  button.disabled = true;
  button.title = `${what} — ${NOT_IN_BUILD}`;
  button.classList.add('unavailable');
}

function documentsFile(name) {
  const dirs = globalThis.__qorPaths || {};
  return (dirs.documentDirectory || '') + name;
}

/** A tempo typed by the user, within the engines' range. */
export function clampTempo(value) {
  return Math.min(300, Math.max(20, Number(value) || 120));
}

export function createTransportBar(qor, log) {
  // Tempo: one song tempo for both engines, so the live scenes and the timeline never disagree.
  const tempoListeners = new Set();
  const tempo = h('input', {
    type: 'number', min: 20, max: 300, step: 1, value: 120, class: 'tempo', 'aria-label': 'Tempo in BPM',
    onchange: (e) => setTempo(e.target.value),
  });
  function showTempo(bpm) {
    if (document.activeElement !== tempo) tempo.value = String(Math.round(bpm * 100) / 100);
  }
  function setTempo(value) {
    const bpm = clampTempo(value);
    tempo.value = String(bpm);
    qor.setGlobalBPM(bpm);
    qor.dawSetBPM(bpm);
    for (const fn of tempoListeners) fn(bpm);
    log.refresh();
  }

  // Metronome
  const beatDots = h('span', { class: 'beat-dots', 'aria-hidden': 'true' });
  const beatsSelect = h('select', {
    class: 'beats', 'aria-label': 'Beats per bar',
    onchange: () => { qor.setMetronomeGrid(Number(beatsSelect.value), 1); drawDots(); },
  }, [2, 3, 4, 5, 6, 7].map((n) => h('option', { value: n }, `${n}/4`)));
  beatsSelect.value = '4';
  function drawDots() {
    beatDots.replaceChildren(...Array.from({ length: Number(beatsSelect.value) }, () => h('i')));
  }
  drawDots();

  const metronomeToggle = toggle({ label: 'Metronome', title: 'Click while the scenes run', onToggle: (on) => qor.setMetronomeEnabled(on) });
  const metronomeVolume = slider({ label: 'Metronome volume', value: 0.5, className: 'short', onInput: (v) => qor.setMetronomeGain(v) });
  const masterVolume = slider({ label: 'Master volume (all instruments)', max: 1.5, value: 1, className: 'short', onInput: (v) => qor.setMidiVolume(v) });

  // Tuner
  const tunerReadout = h('output', { class: 'tuner-readout', title: 'Pitch heard on audio input 1' }, '—');
  let tunerOn = false;

  // Master recording and exports
  const recordButton = h('button', { type: 'button', class: 'record', title: 'Record the master output' }, '● Rec');
  let recording = false;
  const exportWav = h('button', { type: 'button', class: 'export' });
  const exportMp3 = h('button', { type: 'button', class: 'export' });
  const progress = h('div', { class: 'progress', role: 'progressbar', 'aria-label': 'Export progress', hidden: false },
    h('div', { class: 'progress-fill' }));

  async function offerSave(result, name) {
    const path = String(result).replace(/^file:\/\//i, '');
    log.page(`Written: ${path}`);
    const saved = await qor.qor_save_file(path, name);
    if (typeof saved === 'string' && saved) log.page(`Saved as ${saved}`);
  }

  recordButton.addEventListener('click', async () => {
    if (!recording) {
      qor.startRecording();
      recording = true;
      recordButton.setAttribute('aria-pressed', 'true');
      recordButton.textContent = '■ Stop rec';
      return;
    }
    recording = false;
    recordButton.setAttribute('aria-pressed', 'false');
    recordButton.textContent = '● Rec';
    const result = await qor.stopRecording();
    if (isUnhandled(result)) disableUnavailable(recordButton, 'Master recording');
    else if (result) await offerSave(result, 'Halvorin-master.wav');
    log.refresh();
  });

  async function runExport(button, command, fileName, what) {
    exportWav.disabled = exportMp3.disabled = true;
    progress.classList.add('running');
    const result = await command(documentsFile(fileName));
    progress.classList.remove('running');
    exportWav.disabled = exportWav.classList.contains('unavailable');
    exportMp3.disabled = exportMp3.classList.contains('unavailable');
    // An export runs on a worker that answers void when the engine has no such command (an
    // export that exists always answers a text), so void means unavailable too.
    if (isUnhandled(result) || result === undefined || result === null) disableUnavailable(button, what);
    else if (typeof result === 'string' && result) await offerSave(result, fileName);
    else log.page(`${what} wrote nothing (see the engine's message).`);
    log.refresh();
  }
  const padsExport = {
    name: 'Pads',
    what: 'the pad scenes',
    wav: () => runExport(exportWav, (p) => qor.exportLivePadsWav(p), 'Halvorin-live-pads.wav', 'WAV export'),
    mp3: () => runExport(exportMp3, (p) => qor.exportLivePadsMp3(p, 192), 'Halvorin-live-pads.mp3', 'MP3 export'),
  };
  let exportTarget = padsExport;
  function labelExports() {
    for (const [button, kind, article] of [[exportWav, 'WAV', 'a'], [exportMp3, 'MP3', 'an']]) {
      button.textContent = `⤓ ${exportTarget.name} ${kind}`;
      if (!button.classList.contains('unavailable')) button.title = `Export ${exportTarget.what} to ${article} ${kind} file`;
    }
  }
  exportWav.addEventListener('click', () => exportTarget.wav());
  exportMp3.addEventListener('click', () => exportTarget.mp3());
  labelExports();

  const element = h('header', { class: 'topbar' },
    h('div', { class: 'brand' }, 'Halvorin'),
    h('nav', { class: 'view-tabs', role: 'tablist', 'aria-label': 'Views', hidden: true }),
    h('div', { class: 'group' }, h('label', { class: 'control-label' }, 'Tempo', tempo), h('span', { class: 'unit' }, 'BPM')),
    h('div', { class: 'group' }, metronomeToggle, beatsSelect, metronomeVolume, beatDots),
    h('div', { class: 'group' },
      toggle({ label: 'Tuner', title: 'Show the pitch heard on audio input 1',
        onToggle: (on) => { tunerOn = on; qor.setTunerActive(on, 0); if (!on) tunerReadout.textContent = '—'; } }),
      tunerReadout),
    h('div', { class: 'group' },
      h('label', { class: 'control-label' }, 'Master', masterVolume)),
    h('div', { class: 'group' }, recordButton, exportWav, exportMp3, progress));

  return {
    element,
    nav: element.querySelector('.view-tabs'),
    /** The song tempo: shown here, sent to both engines when changed on either view. */
    showTempo,
    setTempo,
    onTempo(fn) { tempoListeners.add(fn); return () => tempoListeners.delete(fn); },
    /** The live studio's settings this bar sent last: tempo, metronome and master volume. */
    studioValues() {
      return {
        bpm: clampTempo(tempo.value),
        metro: { on: metronomeToggle.getAttribute('aria-pressed') === 'true', gain: Number(metronomeVolume.value), beats: Number(beatsSelect.value) },
        master: Number(masterVolume.value),
      };
    },
    /** Shows the settings a project brought (the engines already have them). */
    showStudioValues({ tempo: bpm, metronome, masterVolume: volume }) {
      tempo.value = String(bpm);
      metronomeToggle.setAttribute('aria-pressed', String(metronome.enabled));
      metronomeVolume.value = String(metronome.volume);
      beatsSelect.value = String(metronome.beats);
      drawDots();
      masterVolume.value = String(volume);
    },
    /** What the export buttons write: the view on show names its own ({name, what, wav, mp3}),
     *  or null for the live pads. */
    setExportTarget(target) {
      exportTarget = target || padsExport;
      labelExports();
    },
    /** Updates the beat light and the tuner from the engine's latest values. */
    poll() {
      const beat = qor.getMetroBeat();
      [...beatDots.children].forEach((dot, i) => dot.classList.toggle('on', i === beat));
      if (tunerOn) {
        const pitch = pitchOf(Number(qor.getTunerFrequency()));
        tunerReadout.textContent = pitch ? `${noteName(pitch.note)} ${pitch.cents >= 0 ? '+' : ''}${pitch.cents}¢` : '—';
      }
    },
  };
}
