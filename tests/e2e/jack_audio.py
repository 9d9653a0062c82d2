"""What an end-to-end test needs to hear the program: whether a JACK server runs, the program's
output ports, a recording of them with jack_rec and its level, and a MIDI loop to play."""
import subprocess
import time


def jack_reachable():
    try:
        return subprocess.run(["jack_lsp"], capture_output=True, timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def write_loop(path):
    """Two bars of a C major arpeggio in eighth notes at 120 BPM."""
    import mido
    midi = mido.MidiFile(ticks_per_beat=480)
    track = mido.MidiTrack()
    midi.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    for i in range(16):
        track.append(mido.Message("note_on", note=(60, 64, 67, 72)[i % 4], velocity=110, time=0))
        track.append(mido.Message("note_off", note=(60, 64, 67, 72)[i % 4], velocity=0, time=240))
    midi.save(path)


def program_output_ports(timeout=10):
    """The output ports of every JACK client but the server's own, once some exist."""
    deadline = time.time() + timeout
    while True:
        lines = subprocess.run(["jack_lsp", "-p"], capture_output=True, text=True, timeout=10).stdout.splitlines()
        ports = [name.strip() for name, props in zip(lines[::2], lines[1::2])
                 if not name.startswith("system:") and "output" in props]
        if ports or time.time() > deadline:
            return ports
        time.sleep(0.2)


class Recording:
    """jack_rec on the given ports for a fixed time, in the background."""

    def __init__(self, path, ports, seconds):
        self.path = path
        self.proc = subprocess.Popen(["jack_rec", "-f", path, "-d", str(seconds), "-b", "16"] + ports,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.3)  # connected before anything plays

    def levels(self):
        """RMS and peak of the whole recording."""
        import numpy as np
        import soundfile
        self.proc.wait(timeout=30)
        data, _ = soundfile.read(self.path, always_2d=True)
        return float(np.sqrt(np.mean(data ** 2))), float(np.max(np.abs(data)))
