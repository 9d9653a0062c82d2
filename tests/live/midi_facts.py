"""Prints what mido reads from a standard MIDI file, as JSON: type, ticks per beat, the tempi and
every note message with its absolute tick. Run with Debian's /usr/bin/python3."""
import json
import sys

import mido

midi = mido.MidiFile(sys.argv[1])
facts = {"type": midi.type, "ticks_per_beat": midi.ticks_per_beat, "tracks": len(midi.tracks),
         "tempi": [], "names": [], "notes": []}
for index, track in enumerate(midi.tracks):
    tick = 0
    for message in track:
        tick += message.time
        if message.type == "set_tempo":
            facts["tempi"].append([index, tick, message.tempo])
        elif message.type == "track_name":
            facts["names"].append([index, tick, message.name])
        elif message.type in ("note_on", "note_off"):
            facts["notes"].append([index, tick, message.type, message.note, message.velocity, message.channel])
print(json.dumps(facts))
