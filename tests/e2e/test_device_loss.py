"""A lost audio server during playback: the test runs its own JACK dummy server under a private
name, plays a timeline clip through the headless runner and kills the server. Within 2 s the status
report and the engine log say the device was lost and the transport has stopped; a new server of
the same name brings the program back within 3 s with no command sent, and play is heard again."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from harness import Runner, check, test_env
from jack_audio import Recording

import numpy as np
import soundfile

runner_path = sys.argv[1]
RATE = 48000
PITCH = 440.0

if not shutil.which("jackd") or not shutil.which("jack_rec"):
    print("jackd or jack_rec is missing", file=sys.stderr)
    sys.exit(77)

server_name = "halvorin-loss-%d" % os.getpid()
os.environ["JACK_DEFAULT_SERVER"] = server_name  # jack_rec and jack_lsp talk to the private server
env = test_env(JACK_DEFAULT_SERVER=server_name, JACK_NO_AUDIO_RESERVATION="1", JACK_NO_START_SERVER="1")


def start_server():
    server = subprocess.Popen(["jackd", "--no-realtime", "-d", "dummy", "-r", str(RATE), "-p", "1024"],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    waited = subprocess.run(["jack_wait", "-w", "-t", "10"], env=env, capture_output=True)
    check(waited.returncode == 0 and server.poll() is None, "the private JACK server %s runs" % server_name)
    return server


def program_ports(timeout=5):
    deadline = time.time() + timeout
    while True:
        lines = subprocess.run(["jack_lsp", "-p"], env=env, capture_output=True, text=True, timeout=10).stdout.splitlines()
        ports = [name.strip() for name, props in zip(lines[::2], lines[1::2])
                 if not name.startswith("system:") and "output" in props]
        if ports or time.time() > deadline:
            return ports
        time.sleep(0.1)


def record(path, seconds):
    ports = program_ports()
    check(ports, "the program's output ports are on the server (%s)" % ports)
    return Recording(path, ports, seconds)


def dominant_frequency(path):
    data, rate = soundfile.read(path, always_2d=True)
    mono = data.mean(axis=1)
    spectrum = np.abs(np.fft.rfft(mono * np.hanning(len(mono))))
    return np.argmax(spectrum) * rate / len(mono)


def write_sine_instrument(folder):
    t = np.arange(4 * RATE) / RATE
    soundfile.write(os.path.join(folder, "sine.wav"), 0.5 * np.sin(2 * np.pi * PITCH * t), RATE, subtype="PCM_16")
    path = os.path.join(folder, "sine.sfz")
    with open(path, "w") as stream:
        stream.write("<region> sample=sine.wav lokey=0 hikey=127 pitch_keycenter=69\n")
    return path


def statuses_since(runner, index):
    return [json.loads(e["payload"]) for e in runner.events[index:] if e["event"] == "qor_daw_status"]


def wait_status(runner, index, predicate, seconds):
    """Seconds until a status pushed after events[index] satisfies predicate, or None."""
    start = time.time()
    while time.time() - start < seconds:
        if any(predicate(s) for s in statuses_since(runner, index)):
            return time.time() - start
        time.sleep(0.05)
    return None


def play_and_measure(runner, work, name):
    runner.call("dawPlay", [])
    heard = record(os.path.join(work, name), 1.5)
    rms, peak = heard.levels()
    frequency = dominant_frequency(os.path.join(work, name))
    print("%s: rms %.4f peak %.4f at %.1f Hz" % (name, rms, peak, frequency))
    return rms, frequency


work = tempfile.mkdtemp(prefix="halvorin-device-loss.")
server = start_server()
runner = Runner([runner_path], env=env)
try:
    slot = runner.call("dawAddMidiTrack", ["sine"])
    check(runner.call("dawLoadTrackInstrument", [slot, write_sine_instrument(work)], timeout=60) is True,
          "the track's instrument loaded")
    # A note every second for 200 s: wherever the transport stands, a note is about to sound.
    notes = [{"b": 2 * i, "l": 2, "n": 69, "v": 127} for i in range(200)]
    runner.call("dawAddMidiClip", [slot, json.dumps({"start": 0, "length": 400, "notes": notes})])

    rms, frequency = play_and_measure(runner, work, "before.wav")
    check(rms > 0.02 and abs(frequency - PITCH) < 3, "the clip is heard before the loss")

    # The server dies as a crash would have it.
    mark = len(runner.events)
    server.send_signal(signal.SIGKILL)
    server.wait()
    lost_after = wait_status(runner, mark, lambda s: "dev" in s and s["st"] == 0, 2.0)
    check(lost_after is not None, "within 2 s the status reports the device lost, transport stopped")
    lost = [s for s in statuses_since(runner, mark) if "dev" in s][-1]
    print("status: %s (after %.2f s)" % (lost["dev"], lost_after))
    check("perdido" in lost["dev"] and "JACK" in lost["dev"], "in plain words, naming the device")
    log = runner.call("getEngineLog", [])
    check(log.startswith("🔇 Dispositivo de áudio perdido: ") and "JACK" in log.split("\n")[0],
          "the engine log says so too (%r)" % log.split("\n")[0])
    check(any("Dispositivo de áudio perdido" in line for line in runner.stderr), "and the program's log")

    # A new server of the same name; no command is sent until the status says it is back.
    mark = len(runner.events)
    server = start_server()
    back_after = wait_status(runner, mark, lambda s: "dev" not in s, 3.0)
    check(back_after is not None, "within 3 s of the new server the program is back on it")
    print("back after %.2f s" % back_after)
    log = runner.call("getEngineLog", [])
    check(log.startswith("🔊 Dispositivo de áudio reconectado: ") and "JACK" in log.split("\n")[0],
          "the engine log says the device is back (%r)" % log.split("\n")[0])

    rms, frequency = play_and_measure(runner, work, "after.wav")
    check(rms > 0.02 and abs(frequency - PITCH) < 3, "play is heard again on the new server, at the clip's pitch")
    runner.call("dawStop", [])
finally:
    code = runner.finish()
    sys.stderr.write("".join(runner.stderr)[-3000:])
    if server.poll() is None:
        server.terminate()
        server.wait()
check(code == 0, "the runner exits with 0")
