// Layout of the on-screen piano: which keys are black and where each key sits.

const BLACK_IN_OCTAVE = new Set([1, 3, 6, 8, 10]);

export function isBlackKey(note) {
  return BLACK_IN_OCTAVE.has(((note % 12) + 12) % 12);
}

/**
 * Keys from firstNote for whiteCount white keys. Each key: { note, black, left, width } in units
 * of one white key; a black key is 0.6 wide and centred on the boundary before the next white key.
 */
export function pianoKeys(firstNote, whiteCount) {
  const keys = [];
  let whiteIndex = 0;
  for (let note = firstNote; whiteIndex < whiteCount && note <= 127; note += 1) {
    if (isBlackKey(note)) {
      if (whiteIndex > 0) keys.push({ note, black: true, left: whiteIndex - 0.3, width: 0.6 });
    } else {
      keys.push({ note, black: false, left: whiteIndex, width: 1 });
      whiteIndex += 1;
    }
  }
  return keys;
}

const NAMES = ['C', 'C♯', 'D', 'D♯', 'E', 'F', 'F♯', 'G', 'G♯', 'A', 'A♯', 'B'];

/** Note name with octave, middle C (60) being C4. */
export function noteName(note) {
  return NAMES[((note % 12) + 12) % 12] + (Math.floor(note / 12) - 1);
}

/** Nearest note and its deviation in cents for a frequency in Hz (A4 = 440 Hz); null for no pitch. */
export function pitchOf(frequency) {
  if (!(frequency > 0)) return null;
  const exact = 69 + 12 * Math.log2(frequency / 440);
  const note = Math.round(exact);
  return { note, cents: Math.round((exact - note) * 100) };
}
