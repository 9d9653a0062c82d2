// The engine's instrument catalog (file names under the instruments folder) and its effect types
// with their parameters. Effect parameters all take values 0..1; the engine maps them.

const INSTRUMENT_FILES = [
  '001_piano', '002_brightpiano', '004_honkytonkpiano', '005_electricpiano1', '006_electricpiano2',
  '014_xylophone', '015_tubularbells', '017_drawbarorgan', '018_percussiveorgan', '019_rockorgan',
  '020_churchorgan', '022_accordion', '025_guitarnylon', '026_guitarsteel', '028_electricguitarclean',
  '029_electricguitarmuted', '033_acousticbass', '034_electricbassfinger', '035_electricbasspicked',
  '039_synthbass1', '040_synthbass2', '041_violin', '043_cello', '047_orchestralharp', '048_timpani',
  '051_synthstrings1', '052_synthstrings2', '057_trumpets', '063_synthbrass1', '064_synthbrass2',
  '067_tenorsaxophone', '072_clarinet', '075_recorder', '080_ocarina', '081_synthsquare',
  '088_synthbasslead', '092_synthpadchoir', '106_cavaquinho', '109_kalimba', '110_bagpipe',
  '129_percussion', '130_tr808', '131_tr909',
];

const DISPLAY_WORDS = {
  piano: 'Piano', brightpiano: 'Bright Piano', honkytonkpiano: 'Honky-tonk Piano',
  electricpiano1: 'Electric Piano 1', electricpiano2: 'Electric Piano 2', xylophone: 'Xylophone',
  tubularbells: 'Tubular Bells', drawbarorgan: 'Drawbar Organ', percussiveorgan: 'Percussive Organ',
  rockorgan: 'Rock Organ', churchorgan: 'Church Organ', accordion: 'Accordion',
  guitarnylon: 'Nylon Guitar', guitarsteel: 'Steel Guitar', electricguitarclean: 'Clean Electric Guitar',
  electricguitarmuted: 'Muted Electric Guitar', acousticbass: 'Acoustic Bass',
  electricbassfinger: 'Finger Bass', electricbasspicked: 'Picked Bass', synthbass1: 'Synth Bass 1',
  synthbass2: 'Synth Bass 2', violin: 'Violin', cello: 'Cello', orchestralharp: 'Harp', timpani: 'Timpani',
  synthstrings1: 'Synth Strings 1', synthstrings2: 'Synth Strings 2', trumpets: 'Trumpets',
  synthbrass1: 'Synth Brass 1', synthbrass2: 'Synth Brass 2', tenorsaxophone: 'Tenor Sax',
  clarinet: 'Clarinet', recorder: 'Recorder', ocarina: 'Ocarina', synthsquare: 'Square Lead',
  synthbasslead: 'Bass Lead', synthpadchoir: 'Choir Pad', cavaquinho: 'Cavaquinho', kalimba: 'Kalimba',
  bagpipe: 'Bagpipe', percussion: 'Drum Kit', tr808: 'TR-808 Kit', tr909: 'TR-909 Kit',
};

/** Catalog instruments: { file: SFZ file name relative to the instruments folder, name }. */
export const INSTRUMENTS = Object.freeze(INSTRUMENT_FILES.map((base) => {
  const word = base.slice(4);
  return Object.freeze({ file: base + '.sfz', name: DISPLAY_WORDS[word] || word });
}));

/** Parameters that are switches (read as off below 0.5, on from 0.5). */
const SWITCHES = new Set(['mode', 'listen', 'wave']);

function params(...names) {
  return Object.freeze(names.map((name) => Object.freeze({ name, switch: SWITCHES.has(name) })));
}

/** Effect types of the engine, with the parameters each accepts. */
export const EFFECTS = Object.freeze({
  Reverb: params('time', 'feedback', 'level', 'mode'),
  Delay: params('time', 'level', 'feedback'),
  EQ: params('low', 'mid', 'high', 'level'),
  Compressor: params('sustain', 'attack', 'tone', 'level'),
  NoiseGate: params('threshold', 'mode'),
  Booster: params('level'),
  DeEsser: params('freq', 'threshold', 'range', 'listen'),
  Overdrive: params('drive', 'tone', 'level'),
  Distortion: params('drive', 'tone', 'level'),
  Fuzz: params('fuzz', 'tone', 'level'),
  AmpSim: params('gain', 'level', 'mode'),
  Chorus: params('rate', 'depth', 'mix'),
  Phaser: params('rate', 'depth', 'res', 'freq'),
  Flanger: params('rate', 'depth', 'res', 'mode'),
  Tremolo: params('rate', 'depth', 'wave'),
  WahWah: params('sweep', 'speed'),
  Octaver: params('sub', 'dry'),
  VoiceCorrection: params('speed', 'humanize', 'key', 'amount'),
});

export const EFFECT_TYPES = Object.freeze(Object.keys(EFFECTS));

/** Starting value of a parameter when the page adds an effect: switches off, level-like
 *  parameters low enough not to jump in loudness, everything else at the middle. */
export function defaultParameterValue(name) {
  if (SWITCHES.has(name)) return 0;
  if (name === 'level' || name === 'gain' || name === 'drive' || name === 'fuzz') return 0.25;
  return 0.5;
}

const DRUM_KIT = '129_percussion.sfz';

/**
 * The catalog instrument for a General MIDI program (0..127; 128 stands for the drums): the
 * program's own instrument when the catalog has it, else the nearest one below it in the same
 * family of eight, else the family's first, else the piano.
 */
export function catalogInstrumentForProgram(program) {
  if (program === 128) return DRUM_KIT;
  if (!Number.isInteger(program) || program < 0 || program > 127) return INSTRUMENTS[0].file;
  const number = (file) => Number(file.slice(0, 3));
  const family = Math.floor(program / 8);
  const melodic = INSTRUMENTS.filter((i) => number(i.file) <= 128);
  const inFamily = melodic.filter((i) => Math.floor((number(i.file) - 1) / 8) === family);
  const below = inFamily.filter((i) => number(i.file) <= program + 1);
  if (below.length) return below[below.length - 1].file;
  return inFamily.length ? inFamily[0].file : INSTRUMENTS[0].file;
}
