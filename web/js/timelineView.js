// The timeline view: the transport of the 32-track timeline, its tracks with instrument, volume,
// pan, mute and solo, and their clips on a beat grid (MIDI notes in miniature, audio as its
// waveform) that can be moved and resized; MIDI import and export to WAV and MP3. The status the
// program pushes drives the readouts, the meters and the playhead; a change of the structure
// revision or the bridge's clip event re-reads the clip report.

import { INSTRUMENTS } from './catalogs.js';
import { h, slider, toggle } from './dom.js';
import { formatBarBeat, formatClock, parseClipReport, parseDawStatus, parseNotes, parsePeaks } from './dawReports.js';
import { guardInstrumentList } from './keyboard.js';
import { importMidiFile } from './midiImport.js';
import {
  DEFAULT_PX_PER_BEAT, MAX_PX_PER_BEAT, MIN_PX_PER_BEAT, beatToX, beatsPerBar, clipRect, dragResult, gridLines,
  laneBeats, noteMiniature, snapBeat, xToBeat,
} from './timelineGeometry.js';

const STATUS_PERIOD_MS = 50;
const LANE_HEIGHT = 56;
const RULER_HEIGHT = 22;
const EXPORT_FOLDER = '/tmp';
// Notes and waveforms arrive after the first read; the bridge announces changed notes only, so
// a lane with a clip still waiting for its details is drawn again a little later.
const DETAIL_RETRY_MS = 250;
const DETAIL_RETRIES = 20;

function drawNotes(canvas, notes, clipLen) {
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.fillStyle = '#c9d4ff';
  for (const r of noteMiniature(notes, clipLen, canvas.width, canvas.height)) ctx.fillRect(r.x, r.y, r.w, r.h);
}

function drawPeaks(canvas, peaks) {
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  if (!peaks.length) return;
  ctx.fillStyle = '#e0c3ff';
  const mid = canvas.height / 2;
  const step = canvas.width / peaks.length;
  peaks.forEach((peak, i) => {
    const half = Math.max(0.5, peak * mid);
    ctx.fillRect(i * step, mid - half, Math.max(1, step - 0.5), half * 2);
  });
}

export function timelineView({ qor, log, transport, ask, capture, syncLiveTempo }) {
  let status = parseDawStatus(null);
  let clips = {};
  let pxPerBeat = DEFAULT_PX_PER_BEAT;
  let grid = 1;
  let exporting = false;
  let detailsMissing = false;
  let detailRetries = 0;
  let detailTimer = null;
  let songTempo = null; // the tempo both engines were last given
  let stopPressed = false; // Stop was pressed since the last Play: the next press goes to the start
  const instruments = new Map(); // slot → instrument file chosen on this page

  const playhead = h('div', { class: 'tl-playhead', 'aria-hidden': 'true' });
  const ruler = h('div', { class: 'tl-ruler', title: 'Click to move the playhead' });
  const lanes = h('div', { class: 'tl-lanes' });
  const heads = h('div', { class: 'tl-heads' });
  const scroller = h('div', { class: 'tl-scroller' }, ruler, lanes, playhead);
  scroller.addEventListener('scroll', () => { heads.style.transform = `translateY(${-scroller.scrollTop}px)`; });
  const clock = h('output', { class: 'tl-clock' }, '0:00.000');
  const position = h('output', { class: 'tl-position' }, '1.1.000');
  const bpmInput = h('input', {
    type: 'number', min: 20, max: 300, step: 1, value: 120, class: 'tl-bpm', 'aria-label': 'Tempo (BPM)',
    onchange: (e) => transport.setTempo(e.target.value),
  });
  transport.onTempo((bpm) => { songTempo = bpm; });
  const progress = h('div', { class: 'progress', role: 'progressbar', 'aria-label': 'Export' },
    h('div', { class: 'progress-fill' }));

  function refreshClips() {
    clips = parseClipReport(qor.dawGetAllTrackClips());
    drawLanes();
  }

  // --- Tracks ---------------------------------------------------------------------------------
  function trackHead(track) {
    const slot = track.i;
    const name = h('span', { class: 'tl-name', title: track.nm }, track.nm || `Track ${slot + 1}`);
    const controls = [
      toggle({ label: 'M', title: 'Mute', pressed: track.mu === 1, className: 'mute',
        onToggle: (on) => qor.dawSetTrackMute(slot, on) }),
      toggle({ label: 'S', title: 'Solo', pressed: track.so === 1, className: 'solo',
        onToggle: (on) => qor.dawSetTrackSolo(slot, on) }),
      slider({ label: 'Volume', max: 1.5, value: track.vol, className: 'tl-vol',
        onInput: (v) => qor.dawSetTrackVolume(slot, v) }),
      slider({ label: 'Pan', min: -1, max: 1, value: track.pan, className: 'tl-pan',
        onInput: (v) => qor.dawSetTrackPan(slot, v) }),
      h('button', { type: 'button', class: 'tl-remove', title: 'Remove track',
        onclick: () => { qor.dawRemoveTrack(slot); instruments.delete(slot); } }, '×'),
    ];
    let source;
    if (track.ty === 1) {
      source = h('button', { type: 'button', class: 'tl-add-audio', onclick: () => addAudioClip(slot) }, 'Add audio…');
    } else {
      source = guardInstrumentList(h('select', { class: 'instrument', 'aria-label': `Instrument of track ${slot + 1}`,
        onchange: (e) => loadInstrument(slot, e.target.value, e.target) },
      h('option', { value: '' }, track.inst ? 'Instrument loaded' : 'Choose instrument…'),
      INSTRUMENTS.map((i) => h('option', { value: i.file, selected: instruments.get(slot) === i.file }, i.name))));
    }
    const meter = h('div', { class: 'tl-meter' }, h('div', { class: 'tl-meter-fill' }));
    return h('div', { class: 'tl-head', dataset: { slot } },
      h('div', { class: 'tl-head-top' }, name, source), h('div', { class: 'tl-head-bottom' }, controls, meter));
  }

  async function loadInstrument(slot, file, select) {
    if (!file) return;
    instruments.set(slot, file);
    select.classList.add('loading');
    // The timeline resolves a bare name against its own root (the assets folder), not the
    // instruments folder the catalog's names live in, so it gets the full path.
    const root = globalThis.__qorInstrumentsRoot;
    const ok = await qor.dawLoadTrackInstrument(slot, root ? `${root}/${file}` : file);
    select.classList.remove('loading');
    log.page(ok === true ? `Track ${slot + 1}: ${file} loaded` : `Track ${slot + 1}: ${file} did not load`);
  }

  async function addAudioClip(slot) {
    const paths = await qor.qor_pick_audio();
    if (!Array.isArray(paths)) return;
    let beat = snapBeat(status.beats, grid);
    for (const path of paths) {
      const id = await qor.dawAddAudioClip(slot, path, beat);
      if (!(id >= 0)) log.page(`Could not add ${path}`);
      beat += beatsPerBar(status.tsn, status.tsd);
    }
  }

  function drawHeads() {
    heads.replaceChildren(...status.tr.map(trackHead));
    lanes.style.height = `${status.tr.length * LANE_HEIGHT}px`;
    playhead.style.height = `${RULER_HEIGHT + status.tr.length * LANE_HEIGHT}px`;
  }

  // --- Lanes and clips ------------------------------------------------------------------------
  function clipBox(track, clip) {
    const { left, width } = clipRect(clip, pxPerBeat);
    const canvas = h('canvas', { width: Math.max(1, Math.round(width - 2)), height: LANE_HEIGHT - 14 });
    const handle = h('div', { class: 'tl-resize', title: 'Drag to resize' });
    const box = h('div', {
      class: `tl-clip ${clip.ty === 1 ? 'audio' : 'midi'}${clip.mu ? ' muted' : ''}`, tabindex: 0,
      title: clip.ty === 1 ? (clip.file || 'audio') : `${clip.notes} notes`,
      dataset: { slot: track.i, id: clip.id },
      onkeydown: (e) => {
        if (e.key === 'Delete' || e.key === 'Backspace') qor.dawRemoveClip(track.i, clip.id);
      },
    }, canvas, handle);
    box.style.transform = `translateX(${left}px)`;
    box.style.width = `${width}px`;
    startDrags(box, handle, track, clip);
    if (clip.ty === 1) {
      const peaks = parsePeaks(qor.getClipWaveformJson(track.i, clip.id));
      if (!peaks.length && clip.dur > 0) detailsMissing = true;
      drawPeaks(canvas, peaks);
    } else {
      const notes = parseNotes(qor.dawGetClipNotes(track.i, clip.id));
      if (!notes.length && clip.notes > 0) detailsMissing = true;
      drawNotes(canvas, notes, clip.len);
    }
    return box;
  }

  function startDrags(box, handle, track, clip) {
    box.addEventListener('pointerdown', (down) => {
      if (down.button !== 0) return;
      const mode = down.target === handle ? 'resize' : 'move';
      box.setPointerCapture(down.pointerId);
      const onMove = (move) => {
        const change = dragResult(mode, clip, move.clientX - down.clientX, pxPerBeat, grid);
        const moved = { ...clip, ...(change || {}) };
        const { left, width } = clipRect(moved, pxPerBeat);
        box.style.transform = `translateX(${left}px)`;
        box.style.width = `${width}px`;
      };
      const onUp = (up) => {
        box.removeEventListener('pointermove', onMove);
        box.removeEventListener('pointerup', onUp);
        const change = dragResult(mode, clip, up.clientX - down.clientX, pxPerBeat, grid);
        if (change) applyDrag(track.i, clip, change);
      };
      box.addEventListener('pointermove', onMove);
      box.addEventListener('pointerup', onUp);
    });
  }

  function applyDrag(slot, clip, change) {
    if (change.start !== undefined) qor.dawMoveClip(slot, clip.id, change.start);
    else if (clip.ty === 1) qor.dawTrimClip(slot, clip.id, clip.start, clip.off, (change.len * 60) / status.bpm);
    else qor.dawResizeMidiClip(slot, clip.id, clip.start, change.len);
  }

  function drawLanes() {
    detailsMissing = false;
    const bar = beatsPerBar(status.tsn, status.tsd);
    const beats = laneBeats(clips, bar);
    const width = beatToX(beats, pxPerBeat);
    ruler.style.width = lanes.style.width = `${width}px`;
    ruler.replaceChildren(...gridLines(0, beats, status.tsn, status.tsd).filter((l) => l.bar).map((l) => {
      const mark = h('span', { class: 'tl-bar' }, String(l.number));
      mark.style.transform = `translateX(${beatToX(l.beat, pxPerBeat)}px)`;
      return mark;
    }));
    lanes.style.setProperty('--beat-px', `${pxPerBeat}px`);
    lanes.style.setProperty('--bar-px', `${pxPerBeat * bar}px`);
    lanes.replaceChildren(...status.tr.map((track) => h('div', {
      class: `tl-lane ${track.ty === 1 ? 'audio' : 'midi'}`, dataset: { slot: track.i },
      ondblclick: (e) => {
        if (track.ty === 1 || e.target !== e.currentTarget) return;
        const start = snapBeat(xToBeat(e.offsetX, pxPerBeat) - 0.5 * grid, grid);
        qor.dawAddMidiClip(track.i, JSON.stringify({ start, length: bar, notes: [] }));
      },
    }, (clips[track.i] || []).map((clip) => clipBox(track, clip)))));
    scheduleDetailRetry();
  }

  function scheduleDetailRetry() {
    if (!detailsMissing) detailRetries = 0;
    if (!detailsMissing || detailTimer !== null || detailRetries >= DETAIL_RETRIES) return;
    detailRetries += 1;
    detailTimer = setTimeout(() => {
      detailTimer = null;
      drawLanes();
    }, DETAIL_RETRY_MS);
  }

  // --- Status -------------------------------------------------------------------------------
  function trackSetKey(st) {
    return st.tr.map((t) => `${t.i}:${t.ty}:${t.nm}:${t.inst}:${t.mu}:${t.so}`).join('|');
  }

  function applyStatus(next) {
    const structureChanged = next.rev !== status.rev || trackSetKey(next) !== trackSetKey(status);
    const signatureChanged = next.tsn !== status.tsn || next.tsd !== status.tsd;
    status = next;
    if (next.st !== 0) stopPressed = false;
    stopAtSongEnd(next);
    followTempo(next.bpm);
    clock.textContent = formatClock(next);
    position.textContent = formatBarBeat(next);
    if (document.activeElement !== bpmInput) bpmInput.value = next.bpm.toFixed(0);
    playhead.style.transform = `translateX(${beatToX(next.beats, pxPerBeat)}px)`;
    playButton.setAttribute('aria-pressed', String(next.st === 1));
    if (structureChanged) {
      drawHeads();
      refreshClips();
    } else if (signatureChanged) {
      drawLanes();
    }
    for (const head of heads.children) {
      const track = next.bySlot.get(Number(head.dataset.slot));
      const fill = head.querySelector('.tl-meter-fill');
      if (track && fill) fill.style.transform = `scaleX(${Math.min(1, track.lvl || 0)})`;
    }
  }

  // A tempo the timeline took on its own (a MIDI import brings its file's, an undo takes one
  // back) becomes the song tempo for the live scenes too. The first reading is the tempo both
  // engines already share.
  function followTempo(bpm) {
    if (!(bpm > 0)) return;
    transport.showTempo(bpm);
    if (songTempo !== null && Math.abs(bpm - songTempo) < 0.005) return;
    const first = songTempo === null;
    songTempo = bpm;
    if (!first) syncLiveTempo(bpm);
  }

  // --- Transport, import and export -----------------------------------------------------------
  /** Where the song ends: the end of its last clip (0 with no clip). */
  function songEndBeats() {
    let end = 0;
    for (const list of Object.values(clips)) for (const clip of list) end = Math.max(end, clip.start + clip.len);
    return end;
  }

  // Playing past the last clip only plays silence: the transport stops there and goes back to
  // the start, unless the loop runs or something is being recorded.
  function stopAtSongEnd(next) {
    const end = songEndBeats();
    if (next.st !== 1 || end <= 0 || next.beats < end || loopToggle.getAttribute('aria-pressed') === 'true') return;
    if (next.tr.some((t) => t.rec === 1 || t.cap === 1)) return;
    qor.dawStop();
    qor.dawSeekBeats(0);
  }

  // Stop halts where the playhead is; pressed again, or while stopped, it goes back to the start.
  function stop() {
    if (status.st === 0 || stopPressed) {
      qor.dawSeekBeats(0);
    } else {
      stopPressed = true;
      qor.dawStop();
    }
  }

  const playButton = h('button', { type: 'button', class: 'toggle tl-play', onclick: () => { stopPressed = false; qor.dawPlay(); } }, '▶ Play');
  const loopToggle = toggle({ label: 'Loop', onToggle: (on) => qor.dawSetLoopEnabled(on) });
  ruler.addEventListener('click', (e) => {
    const x = e.clientX - ruler.getBoundingClientRect().left;
    qor.dawSeekBeats(snapBeat(xToBeat(x, pxPerBeat), grid));
  });

  async function importMidi(chosen) {
    const paths = chosen ? [chosen] : await qor.qor_pick_audio('pads');
    const path = Array.isArray(paths) && paths.find((p) => /\.midi?$/i.test(p));
    if (!path) return null;
    const outcome = await importMidiFile(path, { qor, ask, capture, instrumentsRoot: globalThis.__qorInstrumentsRoot || '' });
    if (outcome.message) log.page(outcome.message);
    return outcome;
  }

  async function exportTimeline(kind, path = `${EXPORT_FOLDER}/Halvorin_Timeline.${kind}`) {
    if (exporting) return '';
    exporting = true;
    progress.classList.add('running');
    try {
      const answer = kind === 'mp3' ? await qor.dawExportMp3(path) : await qor.dawExportWav(path);
      log.page(`Timeline export (${kind.toUpperCase()}): ${typeof answer === 'string' && answer ? answer : 'failed'}`);
      return answer;
    } finally {
      exporting = false;
      progress.classList.remove('running');
    }
  }

  async function exportAndSave(kind) {
    const answer = await exportTimeline(kind);
    const path = `${EXPORT_FOLDER}/Halvorin_Timeline.${kind}`;
    if (typeof answer === 'string' && answer && !answer.startsWith('{')) qor.qor_save_file(path, `Halvorin_Timeline.${kind}`);
  }

  function zoom(factor) {
    pxPerBeat = Math.min(MAX_PX_PER_BEAT, Math.max(MIN_PX_PER_BEAT, pxPerBeat * factor));
    drawLanes();
  }

  const toolbar = h('div', { class: 'tl-toolbar' },
    h('div', { class: 'group' }, playButton,
      h('button', { type: 'button', onclick: () => qor.dawPause() }, '❚❚'),
      h('button', { type: 'button', class: 'tl-stop', title: 'Stop; again to go back to the start', onclick: stop }, '■ Stop'),
      loopToggle,
      toggle({ label: 'Click', title: 'Metronome', onToggle: (on) => qor.dawSetMetronomeEnabled(on) })),
    h('div', { class: 'group' }, clock, position, h('label', { class: 'control-label' }, bpmInput, h('span', { class: 'unit' }, 'BPM'))),
    h('div', { class: 'group' },
      h('button', { type: 'button', onclick: () => qor.dawAddMidiTrack('MIDI') }, '+ MIDI track'),
      h('button', { type: 'button', onclick: () => qor.dawAddAudioTrack('Audio') }, '+ Audio track'),
      h('select', { 'aria-label': 'Grid', onchange: (e) => { grid = Number(e.target.value); } },
        [[1, '1/4'], [0.5, '1/8'], [0.25, '1/16'], [4, 'Bar'], [0, 'Off']].map(([v, label]) => h('option', { value: v }, label))),
      h('button', { type: 'button', title: 'Zoom out', onclick: () => zoom(1 / 1.5) }, '−'),
      h('button', { type: 'button', title: 'Zoom in', onclick: () => zoom(1.5) }, '+')),
    h('div', { class: 'group' },
      h('button', { type: 'button', onclick: () => importMidi() }, 'Import MIDI…'),
      h('button', { type: 'button', onclick: () => exportAndSave('wav') }, 'Export WAV'),
      h('button', { type: 'button', onclick: () => exportAndSave('mp3') }, 'Export MP3'),
      progress));

  return {
    id: 'timeline',
    title: 'Timeline',
    operations: { exportTimeline, refreshClips, importMidi },
    mount(container) {
      container.append(h('div', { class: 'timeline' }, toolbar,
        h('div', { class: 'tl-body' }, h('div', { class: 'tl-heads-column' }, h('div', { class: 'tl-ruler-spacer' }), heads), scroller)));
      transport.setExportTarget({
        name: 'Song', what: 'the timeline', wav: () => exportAndSave('wav'), mp3: () => exportAndSave('mp3'),
      });
      const onClips = () => refreshClips();
      window.addEventListener('qor-daw-clips', onClips);
      window.addEventListener('qor-daw-notes', onClips);
      status = parseDawStatus(null);
      applyStatus(parseDawStatus(qor.getDawStatus()));
      drawHeads();
      refreshClips();
      const timer = setInterval(() => applyStatus(parseDawStatus(qor.getDawStatus())), STATUS_PERIOD_MS);
      return () => {
        clearInterval(timer);
        clearTimeout(detailTimer);
        detailTimer = null;
        window.removeEventListener('qor-daw-clips', onClips);
        window.removeEventListener('qor-daw-notes', onClips);
        transport.setExportTarget(null);
      };
    },
  };
}
