"""The timeline engine as start-up leaves it: a MIDI clip on a timeline track, played through the
headless runner's command table, is heard on the JACK device the studio engine opened, at the
clip's pitch; before play the device carries silence. The pushed status follows the transport."""
import json
import os
import sys
import tempfile
import time

from harness import SKIP, Runner, check, test_env
from jack_audio import Recording, jack_reachable, program_output_ports

if not jack_reachable():
    print("no JACK server: run through scripts/with-test-services", file=sys.stderr)
    sys.exit(SKIP)

import numpy as np
import soundfile

runner_path = sys.argv[1]
RATE = 48000
PITCH = 440.0  # MIDI note 69, the sample's own key


def write_sine_instrument(folder):
    """A four-second 440 Hz sine as an SFZ instrument whose key centre is note 69."""
    t = np.arange(4 * RATE) / RATE
    soundfile.write(os.path.join(folder, "sine.wav"), 0.5 * np.sin(2 * np.pi * PITCH * t), RATE, subtype="PCM_16")
    path = os.path.join(folder, "sine.sfz")
    with open(path, "w") as stream:
        stream.write("<region> sample=sine.wav lokey=0 hikey=127 pitch_keycenter=69\n")
    return path


def dominant_frequency(path):
    data, rate = soundfile.read(path, always_2d=True)
    mono = data.mean(axis=1)
    start = int(np.argmax(np.abs(mono) > 1e-3))
    mono = mono[start: start + rate]  # one second of what was played
    spectrum = np.abs(np.fft.rfft(mono * np.hanning(len(mono))))
    return np.argmax(spectrum) * rate / len(mono)


work = tempfile.mkdtemp(prefix="halvorin-timeline.")
instrument = write_sine_instrument(work)
runner = Runner([runner_path], env=test_env())
try:
    slot = runner.call("dawAddMidiTrack", ["sine"])
    check(slot == 0, "a timeline track was added")
    check(runner.call("dawLoadTrackInstrument", [slot, instrument], timeout=60) is True, "its instrument loaded")
    clip = runner.call("dawAddMidiClip", [slot, json.dumps({"start": 0, "length": 8,
                                                             "notes": [{"b": 0, "l": 8, "n": 69, "v": 127}]})])
    check(isinstance(clip, int) and clip >= 1, "a MIDI clip holds one long note")

    ports = program_output_ports()
    check(ports, "the program's output ports are on the JACK server (%s)" % ports)
    before = Recording(os.path.join(work, "before.wav"), ports, 1)
    check(before.levels()[1] < 1e-4, "before play the device carries silence")

    runner.call("dawPlay", [])
    playing = Recording(os.path.join(work, "playing.wav"), ports, 2)
    rms, peak = playing.levels()
    runner.call("dawStop", [])
    frequency = dominant_frequency(os.path.join(work, "playing.wav"))
    print("playing: rms %.4f peak %.4f at %.1f Hz" % (rms, peak, frequency))
    check(rms > 0.02, "the clip is heard through the device")
    check(abs(frequency - PITCH) < 3, "at the note's pitch (%.1f Hz)" % frequency)

    time.sleep(0.3)
    statuses = [json.loads(e["payload"]) for e in runner.events if e["event"] == "qor_daw_status"]
    check(any(s["st"] == 1 for s in statuses), "a pushed status showed the transport playing")
    check(statuses[-1]["st"] == 0 and statuses[-1]["tr"][0]["inst"] == 1, "and then stopped, with the track's instrument")
finally:
    code = runner.finish()
    sys.stderr.write("".join(runner.stderr)[-3000:])
check(code == 0, "the runner exits with 0")
