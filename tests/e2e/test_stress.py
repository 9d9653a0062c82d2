"""A minute of a musician's worst session through the headless runner on the JACK dummy device:
instrument loads and reloads, chain edits, pad loads and launches, notes, scene changes and
timeline edits, all while both engines play. Every call must answer within 10 s, the program must
keep sounding, and its resident memory must level off once the first loads are done.
HALVORIN_STRESS_SECONDS shortens or lengthens the run (60 by default)."""
import json
import os
import random
import sys
import tempfile
import time
import wave

from harness import SKIP, Runner, check
from jack_audio import Recording, jack_reachable, program_output_ports, write_loop

CALL_TIMEOUT = 10
WARM_UP_SECONDS = 15
# Reloads replace what they load; what stays is caches and allocator slack, never a take per load.
ALLOWED_GROWTH_MB = 48
CHAINS = [
    '[{"type":"Reverb","params":{"mix":0.4,"size":0.8}},{"type":"Delay","params":{"time":0.25}}]',
    '[{"type":"Compressor","params":{"threshold":0.3,"ratio":4}},{"type":"Distortion","params":{"drive":0.7}}]',
    '[{"type":"Chorus","enabled":false}]',
    '[]',
]


def write_tone(path, seconds=2.0, rate=48000):
    import numpy as np
    t = np.arange(int(seconds * rate)) / rate
    samples = (0.3 * np.sin(2 * np.pi * 330 * t) * 32767).astype("<i2")
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(samples.tobytes())


def resident_mb(pid):
    with open("/proc/%d/statm" % pid) as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 1e6


def timeline_edits(runner, rng):
    """Timeline commands a page sends while editing; before the timeline table exists they answer
    unhandled, which is a defined answer too."""
    slot = runner.call("dawAddMidiTrack", ["stress"], CALL_TIMEOUT)
    if not isinstance(slot, int) or slot < 0:
        runner.call("dawClearAllTracks", [], CALL_TIMEOUT)
        return
    clip = json.dumps({"start": rng.randint(0, 8), "length": 4,
                       "notes": [{"n": 60 + i, "b": i * 0.5, "l": 0.4, "v": 100} for i in range(8)]})
    clip_id = runner.call("dawAddMidiClip", [slot, clip], CALL_TIMEOUT)
    runner.call("dawMoveClip", [slot, clip_id, rng.uniform(0, 16)], CALL_TIMEOUT)
    runner.call("dawSetBPM", [rng.choice([90, 120, 174])], CALL_TIMEOUT)
    runner.call(rng.choice(["dawPlay", "dawStop", "dawPause"]), [], CALL_TIMEOUT)
    runner.call("getDawStatus", [], CALL_TIMEOUT)
    if rng.random() < 0.3:
        runner.call("dawClearAllTracks", [], CALL_TIMEOUT)


def studio_edits(runner, rng, files):
    channel = rng.randint(4, 7)
    choice = rng.random()
    if choice < 0.25:
        runner.call("applyChain", [channel, rng.choice(CHAINS)], CALL_TIMEOUT)
    elif choice < 0.45:
        runner.call("loadPadLoop", [channel, rng.randint(0, 3), files["loop"], "stress"], CALL_TIMEOUT)
    elif choice < 0.55:
        runner.call("loadPadAudioFile", [channel, rng.randint(4, 7), files["tone"]], CALL_TIMEOUT)
    elif choice < 0.7:
        note = rng.randint(48, 72)
        runner.call("noteOn", [channel, note, rng.randint(1, 127)], CALL_TIMEOUT)
        runner.call("noteOff", [channel, note], CALL_TIMEOUT)
    elif choice < 0.8:
        runner.call("setGlobalScenePad", [rng.randint(0, 3)], CALL_TIMEOUT)
        runner.call("playAllChannels", [], CALL_TIMEOUT)
    elif choice < 0.9:
        runner.call("setChannelVolume", [channel, rng.uniform(0, 1)], CALL_TIMEOUT)
    else:
        runner.call("getBatchPadStatus", [], CALL_TIMEOUT)


def main():
    runner_path = sys.argv[1]
    seconds = float(os.environ.get("HALVORIN_STRESS_SECONDS", "60"))
    instruments = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets",
                                               "QOR_Instruments_M4A"))
    if not jack_reachable():
        print("no JACK server reachable: run through scripts/with-test-services", file=sys.stderr)
        return SKIP

    work = tempfile.mkdtemp(prefix="halvorin-stress.")
    files = {"loop": os.path.join(work, "loop.mid"), "tone": os.path.join(work, "tone.wav")}
    write_loop(files["loop"])
    write_tone(files["tone"])
    rng = random.Random(20261213)

    runner = Runner([runner_path])
    calls, resident, heard, slowest = 0, [], [], 0.0
    try:
        check("QOR Engine Ready" in runner.call("getEngineLog", []), "the engine opened the JACK device")
        ports = program_output_ports()
        runner.call("setRootPath", [instruments])
        for channel in range(4, 8):
            runner.call("loadSFZSync", [channel, "001_piano.sfz"], timeout=180)
            runner.call("loadPadLoop", [channel, 0, files["loop"], "stress"])
        runner.call("playAllChannels", [])

        start = time.time()
        next_reload, next_listen, next_sample = start + 5, start + 10, start + WARM_UP_SECONDS
        while time.time() - start < seconds:
            began = time.time()
            studio_edits(runner, rng, files)
            timeline_edits(runner, rng)
            calls += 1
            if time.time() > next_reload:
                # An instrument swap on a playing channel, through the loading pool like the page's.
                # Channel 4 keeps a melodic instrument, so the loop's notes always have samples.
                channel = rng.randint(4, 7)
                instrument = "001_piano.sfz" if channel == 4 else rng.choice(["001_piano.sfz", "129_percussion.sfz"])
                runner.call("loadSFZSync", [channel, instrument], timeout=CALL_TIMEOUT + 20)
                runner.call("playAllChannels", [], CALL_TIMEOUT)
                next_reload = time.time() + 5
            if time.time() > next_listen:
                runner.call("playAllChannels", [], CALL_TIMEOUT)
                heard.append(Recording(os.path.join(work, "listen%d.wav" % len(heard)), ports, 1).levels()[0])
                next_listen = time.time() + 10
            if time.time() > next_sample:
                resident.append(resident_mb(runner.proc.pid))
                next_sample = time.time() + 5
            slowest = max(slowest, time.time() - began)

        print("rounds %d, slowest round %.2f s, heard rms %s, resident MB %s"
              % (calls, slowest, ["%.4f" % h for h in heard], ["%.0f" % r for r in resident]))
        check(runner.proc.poll() is None, "no crash in %d rounds of edits" % calls)
        check(heard and min(heard) > 0.001, "the program kept sounding in every listen (rms %s)" % heard)
        if len(resident) >= 2:
            growth = max(resident) - resident[0]
            check(growth < ALLOWED_GROWTH_MB, "resident memory levels off after warm-up (grew %.1f MB)" % growth)
    finally:
        code = runner.finish()
        sys.stderr.write("".join(runner.stderr[-40:]))
    check(code == 0, "the runner exits with 0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
