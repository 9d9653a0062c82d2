// Everything the live view asks of the studio engine, each action keeping the page's state in
// step with what it sent. Views call these; they never call the module themselves.

import { addEffect, chainJson, effectFromDescription, indexOfEffect, removeEffect, updateEffect } from './effectChain.js';
import { padKey } from './padStatus.js';
import { isUnhandled } from './qor.js';

const MIDI_EXTENSIONS = /\.(mid|midi)$/i;

function baseName(path) {
  const name = String(path).replace(/^file:\/\//i, '').split(/[\\/]/).pop() || '';
  return name.replace(/\.[^.]*$/, '');
}

export function createStudioActions(qor, state, log) {
  function channelChanged(channel) {
    state.emit('channel', channel);
  }

  const actions = {
    async start() {
      // Instruments are named relative to the instruments folder of the assets.
      if (globalThis.__qorInstrumentsRoot) qor.setRootPath(globalThis.__qorInstrumentsRoot);
      qor.setChannelMute(0, false);
      qor.setActiveMidiChannel(state.activeChannel);
    },

    selectChannel(channel) {
      if (channel === state.activeChannel) return;
      state.activeChannel = channel;
      qor.setActiveMidiChannel(channel);
      state.emit('active', channel);
    },

    async chooseInstrument(channel, file) {
      const strip = state.channels[channel];
      strip.instrument = file;
      strip.loading = true;
      // A channel given an instrument is meant to be heard: those that start muted open up.
      if (file && strip.muted) {
        strip.muted = false;
        qor.setChannelMute(channel, false);
      }
      channelChanged(channel);
      log.page(file ? `Loading ${file} on channel ${channel + 1}…` : `Channel ${channel + 1} emptied`);
      // The load runs on the engine's loading thread; its outcome is the engine log's next line.
      const result = await qor.loadSFZSync(channel, file);
      strip.loading = false;
      if (isUnhandled(result)) log.page('This build cannot load instruments.');
      channelChanged(channel);
      log.refresh();
    },

    setVolume(channel, gain) {
      state.channels[channel].volume = gain;
      qor.setChannelVolume(channel, gain);
    },

    setMute(channel, muted) {
      state.channels[channel].muted = muted;
      qor.setChannelMute(channel, muted);
      channelChanged(channel);
    },

    addChannelEffect(channel, type) {
      const strip = state.channels[channel];
      strip.chain = addEffect(strip.chain, type);
      qor.applySynthChain(channel, chainJson(strip.chain));
      channelChanged(channel);
    },

    removeChannelEffect(channel, id) {
      const strip = state.channels[channel];
      strip.chain = removeEffect(strip.chain, id);
      qor.applySynthChain(channel, chainJson(strip.chain));
      channelChanged(channel);
    },

    setEffectParameter(channel, id, name, value) {
      const strip = state.channels[channel];
      const index = indexOfEffect(strip.chain, id);
      if (index < 0) return;
      strip.chain = updateEffect(strip.chain, id, { params: { [name]: value } });
      qor.setSynthEffectParameter(channel, index, name, value);
    },

    setEffectBypass(channel, id, bypassed) {
      const strip = state.channels[channel];
      const index = indexOfEffect(strip.chain, id);
      if (index < 0) return;
      strip.chain = updateEffect(strip.chain, id, { enabled: !bypassed });
      qor.setSynthEffectBypass(channel, index, bypassed);
    },

    noteOn(note) {
      qor.noteOn(state.activeChannel, note, state.velocity);
    },

    noteOff(note, channel = state.activeChannel) {
      qor.noteOff(channel, note);
    },

    /** Asks for files with the program's open dialog and loads them from the given pad on. */
    async pickPadFiles(channel, pad) {
      const paths = await qor.qor_pick_audio('pads');
      if (isUnhandled(paths)) {
        log.page('This build has no open dialog.');
        return;
      }
      if (Array.isArray(paths) && paths.length) await actions.loadPadFiles(channel, pad, paths);
    },

    /** Loads files into consecutive pads of a channel: MIDI files as loops, others as audio. */
    async loadPadFiles(channel, pad, paths) {
      const loads = [];
      paths.slice(0, 128 - pad).forEach((path, i) => {
        const target = pad + i;
        const name = baseName(path);
        const kind = MIDI_EXTENSIONS.test(path) ? 'midi' : 'audio';
        state.pads.set(padKey(channel, target), { name, kind, file: path });
        state.emit('pad', { channel, pad: target });
        if (kind === 'midi') {
          // Loops load on their own engine thread; the log reports the outcome.
          qor.loadPadLoop(channel, target, path, name);
        } else {
          loads.push(Promise.resolve(qor.loadPadAudioFile(channel, target, path)));
        }
        log.page(`${kind === 'midi' ? 'Loop' : 'Audio'} ${name} → channel ${channel + 1}, scene ${target + 1}`);
      });
      const results = await Promise.all(loads);
      if (results.some(isUnhandled)) log.page('This build cannot load audio files into pads.');
      log.refresh();
    },

    launchPad(channel, pad) {
      qor.playPad(channel, pad, '');
    },

    stopChannel(channel) {
      qor.stopPadChannel(channel);
    },

    launchScene(scene) {
      for (let channel = 0; channel < state.channels.length; channel += 1) {
        if (state.padContent(channel, scene)) qor.playPad(channel, scene, '');
      }
    },

    /** The live studio's part of a project, as the document is built from it. */
    studioReport(values) {
      return {
        ...values,
        ch: state.channels.map((strip, c) => ({
          c, inst: strip.instrument, vol: strip.volume, mu: strip.muted ? 1 : 0,
          fx: strip.chain.map((e) => ({ type: e.type, on: e.enabled ? 1 : 0, params: e.params })),
        })),
        pads: [...state.pads.entries()].map(([key, p]) => ({ c: Math.floor(key / 128), p: key % 128, kind: p.kind, file: p.file, name: p.name })),
      };
    },

    /** Pads holding something, as {channel, pad}. */
    loadedPads() {
      return [...state.pads.keys()].map((key) => ({ channel: Math.floor(key / 128), pad: key % 128 }));
    },

    /** Shows a project's live studio after it was replayed into the engine. `absolute` turns a
     *  document's file name into the path it stands for. */
    showStudio(studio, absolute) {
      const byChannel = new Map(studio.channels.map((c) => [c.channel, c]));
      state.channels.forEach((strip, channel) => {
        const c = byChannel.get(channel);
        if (!c) return;
        Object.assign(strip, {
          instrument: c.instrument, volume: c.volume, muted: c.mute, loading: false,
          chain: c.effects.map(effectFromDescription).filter(Boolean),
        });
        channelChanged(channel);
      });
      const before = actions.loadedPads();
      state.pads.clear();
      for (const pad of studio.pads) {
        state.pads.set(padKey(pad.channel, pad.pad), { name: pad.name, kind: pad.kind, file: absolute(pad.file) });
      }
      for (const where of [...before, ...studio.pads]) state.emit('pad', { channel: where.channel, pad: where.pad });
    },

    playAll() { qor.playAllChannels(); },
    stopAll() { qor.stopAllChannels(); },
  };
  return actions;
}
