// Which commands change the song. Playing, listening, moving the playhead, reading reports,
// exporting and dialogs leave the project as it was; every other command is an edit, so the
// project counts as changed after it.

const READS = /^(get|dawGet|dawIs|qor_)/;

const NOT_EDITS = new Set([
  'noteOn', 'noteOff', 'pitchBend', 'sendCC', 'dawNoteOn', 'dawNoteOff', 'dawSendCC',
  'play', 'stop', 'resetTransport', 'dawPlay', 'dawPause', 'dawResume', 'dawStop', 'dawSeekBeats', 'dawSeekSeconds',
  'playPad', 'stopPadChannel', 'playAllChannels', 'stopAllChannels', 'setActiveMidiChannel',
  'setTunerActive', 'dawSetTunerActive', 'setRootPath', 'dawSetRootPath',
  'exportLivePadsWav', 'exportLivePadsMp3', 'dawExportWav', 'dawExportMp3', 'exportPadMidi', 'exportProjectMidi',
  'encodeWavToMp3', 'startRecording', 'stopRecording', 'dawStartMasterRec', 'dawStopMasterRec',
  'previewPadAudio', 'dawStartPreview', 'dawStopPreview', 'dawPreviewLoop', 'dawSeekPreview',
  'dawStartMidiPreview', 'dawStopMidiPreview', 'dawStartMidiCapture', 'dawCancelMidiCapture',
  'dawStartAudioRecording', 'startNoteRecording', 'cancelNoteRecording', 'setLiveMidiToSynths', 'scanMidi',
  'connectMidiDevice', 'forceDisconnectMidi', 'openBluetoothMidi', 'dawSetMidiInputTarget', 'dawPreloadInstruments',
  'addListener', 'removeListeners',
]);

/** Whether a command changes the song. */
export function isEdit(name) {
  return typeof name === 'string' && !READS.test(name) && !NOT_EDITS.has(name);
}

/** The module with every edit reported to onEdit(name, args, reply) once it is sent, while
 *  `enabled()` says so; `reply` is what the module answered (a promise for some). */
export function trackEdits(qor, onEdit, enabled = () => true) {
  return new Proxy(qor, {
    get(target, name) {
      const value = target[name];
      if (typeof value !== 'function' || !isEdit(name)) return value;
      return (...args) => {
        const reply = value(...args);
        if (enabled()) onEdit(name, args, reply);
        return reply;
      };
    },
  });
}
