"""Writes a multi-track MIDI song with mido the way other programs write them (a conductor
track, one track per part, drums on channel 10, note-on with velocity 0 as note-off, overlapping
notes of one pitch, a note never released, a part without notes), then reads the file back with
mido and prints what a reader must find, as JSON: per track its note count, last program and
whether it plays drums, and the last tempo and time signature.

Usage: make_multitrack_midi.py OUTPUT.mid [SEED]"""
import json
import random
import sys

import mido


def part_events(rng, channel, note_count, ticks_per_beat):
    """Absolute-time events of one part: (tick, order, message)."""
    events = []
    tick = 0
    for i in range(note_count):
        tick += rng.choice([0, ticks_per_beat // 4, ticks_per_beat // 2, ticks_per_beat])
        pitch = rng.randrange(36, 84) if channel != 9 else rng.choice([36, 38, 42, 46, 49])
        length = rng.choice([ticks_per_beat // 8, ticks_per_beat // 2, ticks_per_beat * 3 // 2])
        velocity = rng.randrange(1, 128)
        events.append((tick, 1, mido.Message('note_on', channel=channel, note=pitch, velocity=velocity)))
        if i == note_count - 1:
            break  # the last note is never released
        if rng.random() < 0.5:
            off = mido.Message('note_on', channel=channel, note=pitch, velocity=0)
        else:
            off = mido.Message('note_off', channel=channel, note=pitch, velocity=64)
        events.append((tick + length, 0, off))
    return events


def write_track(track, events):
    now = 0
    for tick, _, message in sorted(events, key=lambda e: (e[0], e[1])):
        track.append(message.copy(time=tick - now))
        now = tick


def main():
    output = sys.argv[1]
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 7)
    ticks = 384
    song = mido.MidiFile(type=1, ticks_per_beat=ticks)

    conductor = mido.MidiTrack()
    song.tracks.append(conductor)
    conductor.append(mido.MetaMessage('track_name', name='Conductor'))
    conductor.append(mido.MetaMessage('time_signature', numerator=7, denominator=8))
    conductor.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(96)))
    conductor.append(mido.MetaMessage('set_tempo', tempo=450000, time=ticks * 8))

    for part in range(11):
        track = mido.MidiTrack()
        song.tracks.append(track)
        channel = 9 if part == 3 else part % 9
        track.append(mido.MetaMessage('track_name', name='Part %d' % part))
        events = [(0, 0, mido.Message('program_change', channel=channel, program=rng.randrange(128)))]
        if part != 6:
            events += part_events(rng, channel, rng.randrange(20, 300), ticks)
        events.append((ticks * 2, 2, mido.Message('control_change', channel=channel, control=7, value=100)))
        write_track(track, events)

    song.save(output)

    found = {'tracks': []}
    for track in mido.MidiFile(output).tracks:
        notes = sum(1 for m in track if m.type == 'note_on' and m.velocity > 0)
        programs = [m.program for m in track if m.type == 'program_change']
        drums = any(getattr(m, 'channel', None) == 9 for m in track)
        found['tracks'].append({'notes': notes, 'program': programs[-1] if programs else 0, 'drums': drums})
        for m in track:
            if m.type == 'set_tempo':
                found['bpm'] = mido.tempo2bpm(m.tempo)
            elif m.type == 'time_signature':
                found['tsn'], found['tsd'] = m.numerator, m.denominator
    print(json.dumps(found))


main()
