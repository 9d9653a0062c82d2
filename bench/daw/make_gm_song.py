#!/usr/bin/python3
"""Writes the benchmark song: 120 s at 120 BPM (60 bars of 4/4), 16 General MIDI tracks (drums on
channel 10 and 15 melodic parts on programs the demo library has), the same bytes on every run.
Usage: make_gm_song.py OUT.mid   (needs Debian's python3-mido)"""
import random
import sys

import mido

TICKS = 480
BARS = 60
# (program, channel, part): every program is one the General MIDI demo library converts.
PARTS = [
    (33, 0, "bass"), (4, 1, "chords"), (16, 2, "pad"), (24, 3, "arpeggio"),
    (25, 4, "chords"), (40, 5, "melody"), (42, 6, "pad"), (46, 7, "arpeggio"),
    (None, 9, "drums"), (50, 8, "pad"), (56, 10, "melody"), (66, 11, "melody"),
    (71, 12, "arpeggio"), (80, 13, "melody"), (91, 14, "pad"), (13, 15, "arpeggio"),
]
# A four-bar progression: C, A minor, F, G (root notes).
ROOTS = [48, 45, 41, 43]
MAJOR = [0, 2, 4, 5, 7, 9, 11]


def chord(root):
    minor = root == 45
    return [root, root + (3 if minor else 4), root + 7]


def notes_for(part, rng):
    """(start tick, length ticks, note, velocity) of one part over the whole song."""
    out = []
    for bar in range(BARS):
        root = ROOTS[bar % 4]
        t0 = bar * 4 * TICKS
        if part == "bass":
            for beat in range(4):
                out.append((t0 + beat * TICKS, TICKS - 40, root - 12 + (7 if beat == 2 else 0), 90 + rng.randint(0, 20)))
        elif part == "chords":
            for beat in (0, 2):
                for n in chord(root + 12):
                    out.append((t0 + beat * TICKS, 2 * TICKS - 60, n, 70 + rng.randint(0, 15)))
        elif part == "pad":
            for n in chord(root + 12):
                out.append((t0, 4 * TICKS - 20, n, 55 + rng.randint(0, 10)))
        elif part == "arpeggio":
            tones = chord(root + 24)
            for step in range(8):
                out.append((t0 + step * TICKS // 2, TICKS // 2 - 20, tones[step % 3], 60 + rng.randint(0, 30)))
        elif part == "melody":
            t = t0
            while t < t0 + 4 * TICKS:
                length = rng.choice([TICKS // 2, TICKS, TICKS])
                degree = rng.randint(0, 6)
                out.append((t, length - 30, 60 + (root % 12) + MAJOR[degree], 80 + rng.randint(0, 25)))
                t += length
        elif part == "drums":
            for step in range(8):
                out.append((t0 + step * TICKS // 2, 60, 42, 70 + rng.randint(0, 20)))  # closed hi-hat
            for beat in (0, 2):
                out.append((t0 + beat * TICKS, 120, 36, 110))  # kick
            for beat in (1, 3):
                out.append((t0 + beat * TICKS, 120, 38, 100))  # snare
    return out


def track_for(program, channel, part, rng):
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("track_name", name=f"{part} {channel + 1}", time=0))
    if program is not None:
        track.append(mido.Message("program_change", channel=channel, program=program, time=0))
    events = []
    for start, length, note, velocity in notes_for(part, rng):
        events.append((start, 1, note, velocity))
        events.append((min(start + length, BARS * 4 * TICKS), 0, note, 0))
    events.sort()
    now = 0
    for tick, is_on, note, velocity in events:
        kind = "note_on" if is_on else "note_off"
        track.append(mido.Message(kind, channel=channel, note=note, velocity=velocity, time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=max(BARS * 4 * TICKS - now, 0)))
    return track


def main():
    rng = random.Random(20261213)
    song = mido.MidiFile(type=1, ticks_per_beat=TICKS)
    tempo = mido.MidiTrack()
    tempo.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(120), time=0))
    tempo.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    tempo.append(mido.MetaMessage("end_of_track", time=BARS * 4 * TICKS))
    song.tracks.append(tempo)
    for program, channel, part in PARTS:
        song.tracks.append(track_for(program, channel, part, rng))
    song.save(sys.argv[1])


if __name__ == "__main__":
    main()
