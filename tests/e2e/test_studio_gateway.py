"""The studio commands through the headless runner's gateway on the JACK dummy device: the piano
loaded on a channel plays notes, a MIDI loop loaded into a pad plays as a scene run, and what the
program sends to JACK is recorded with jack_rec and measured."""
import json
import os
import subprocess
import sys
import tempfile
import time

from harness import SKIP, Runner, check
from jack_audio import Recording, jack_reachable, program_output_ports, write_loop

CHANNEL = 4  # channels 0..3 start muted
SCENE_PAD = 0  # the run starts at scene 0, which is pad 0 of every channel


def main():
    runner_path = sys.argv[1]
    instruments = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets",
                               "QOR_Instruments_M4A")
    if not jack_reachable():
        print("no JACK server reachable: run through scripts/with-test-services", file=sys.stderr)
        return SKIP

    work = tempfile.mkdtemp(prefix="halvorin-studio-gateway.")
    loop = os.path.join(work, "arpeggio.mid")
    write_loop(loop)

    runner = Runner([runner_path])
    try:
        log = runner.call("getEngineLog", [])
        check("QOR Engine Ready" in log, "the engine opened the JACK device at start-up")

        ports = program_output_ports()
        check(len(ports) == 2, "the runner has two JACK outputs: %s" % ports)

        baseline = Recording(os.path.join(work, "baseline.wav"), ports, 1).levels()
        check(baseline[1] < 1e-4, "silent before anything plays (peak %.6f)" % baseline[1])

        runner.call("setRootPath", [os.path.abspath(instruments)])
        check(runner.call("loadSFZSync", [CHANNEL, "001_piano.sfz"], timeout=180) is None, "the piano load completes")
        log = runner.call("getEngineLog", [])
        check("❌" not in log.split("\n")[0], "the load reports no error: " + log.split("\n")[0])

        notes = Recording(os.path.join(work, "notes.wav"), ports, 2)
        for note in (60, 64, 67):
            runner.call("noteOn", [CHANNEL, note])
        time.sleep(1.2)
        for note in (60, 64, 67):
            runner.call("noteOff", [CHANNEL, note])
        rms, peak = notes.levels()
        check(rms > 0.005 and peak < 1.0, "the piano chord is heard (rms %.4f, peak %.4f)" % (rms, peak))

        runner.call("loadPadLoop", [CHANNEL, SCENE_PAD, loop, "arpeggio"])
        time.sleep(1.0)  # the loop loads on its own thread
        run = Recording(os.path.join(work, "scene.wav"), ports, 3)
        runner.call("playAllChannels", [])
        status = None
        deadline = time.time() + 5
        while time.time() < deadline:
            status = json.loads(runner.call("getBatchPadStatus", []))
            if any(p[0] == CHANNEL and p[1] == SCENE_PAD for p in status.get("p", [])):
                break
            time.sleep(0.1)
        check(any(p[0] == CHANNEL and p[1] == SCENE_PAD for p in status.get("p", [])),
              "the batch status lists the pad as playing: %s" % json.dumps(status))
        check(status.get("s") == 0, "the run is at scene 0")
        check(runner.call("getPadIsPlaying", [CHANNEL, SCENE_PAD]) is True, "getPadIsPlaying agrees")
        rms, peak = run.levels()
        check(rms > 0.005, "the scene run is heard (rms %.4f, peak %.4f)" % (rms, peak))

        runner.call("stopAllChannels", [])
        time.sleep(0.3)
        check(runner.call("getPadIsPlaying", [CHANNEL, SCENE_PAD]) is False, "stopAllChannels stops the pad")
    finally:
        code = runner.finish()
        sys.stderr.write("".join(runner.stderr))
    check(code == 0, "the runner exits with 0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
