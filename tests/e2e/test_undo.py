"""Undo and redo restore the engines exactly: a song built through the page in the real window (a
piano track with a drawn clip and an effect, an audio track with a file, a MIDI file's track added
after them, the piano on a live channel and a loop in a pad) is exported, every step is undone back to an empty project (no clip,
no pad, and nothing heard while everything is started), then every step is redone and a new export
is byte-identical to the first."""
import os
import shutil
import sys
import tempfile

from harness import SKIP, Program, check, close_window, find_window, prepare_web_root, require_display, test_env
from jack_audio import Recording, jack_reachable, program_output_ports, write_loop
from test_project_files import write_tone

COMPANION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "project")


def main():
    require_display()
    app, web = sys.argv[1:3]
    if not jack_reachable():
        print("no JACK server reachable: run through scripts/with-test-services", file=sys.stderr)
        return SKIP
    work = tempfile.mkdtemp(prefix="halvorin-undo.")
    loop = os.path.join(work, "arpeggio.mid")
    write_loop(loop)
    audio = os.path.join(work, "voice.wav")
    write_tone(audio)
    first = os.path.join(work, "first.wav")
    config = {"loopPath": loop, "audioPath": audio, "projectPath": "", "exportPath": first, "run": "undo"}
    root = prepare_web_root(web, COMPANION, config, "halvorin-undo-page.")
    program = Program([app], env=test_env(QOR_WEB_ROOT=root))
    try:
        listen = program.wait_for(lambda l: l.startswith(("E2E | listen=", "E2E | hookError")), 400)
        check(listen == "E2E | listen=now", "every step is undone: %s" % program.e2e_values().get("hookError"))
        ports = program_output_ports()
        rms, peak = Recording(os.path.join(work, "silence.wav"), ports, 2).levels()
        values = program.e2e_values()
        check(int(values["steps"]) >= 4 and values["undone"] == values["steps"],
              "all %s steps are undone (%s)" % (values["steps"], values["undone"]))
        check(values["emptyClips"] == "{}", "the timeline is empty: %s" % values["emptyClips"])
        check('"pads":[]' in values["emptyPads"], "no pad holds anything: %s" % values["emptyPads"])
        check(peak < 1e-4, "nothing sounds with everything started (peak %.6f)" % peak)

        check(program.wait_for(lambda l: l.startswith(("E2E | ready=", "E2E | hookError")), 400) == "E2E | ready=true",
              "every step is redone: %s" % program.e2e_values().get("hookError"))
        values = program.e2e_values()
        check(values["redone"] == values["steps"], "all steps are redone (%s)" % values["redone"])
        check(values["redoneClips"] == values["clips"], "the clip report is the one before:\n%s\n%s" % (values["clips"], values["redoneClips"]))
        import numpy as np
        import soundfile
        data, rate = soundfile.read(first, always_2d=True)
        level = float(np.sqrt(np.mean(data ** 2)))
        check(len(data) > 4 * rate and level > 0.005, "the first export holds the song (rms %.4f)" % level)
        with open(first, "rb") as a, open(first.replace(".wav", "-again.wav"), "rb") as b:
            check(a.read() == b.read(), "after undoing and redoing everything the export is byte-identical")
        display, window = find_window(program.proc.pid)
        close_window(display, window)
        check(program.proc.wait(timeout=60) == 0, "closing the window quits with exit code 0")
    finally:
        program.stop()
        print("\n".join(program.lines[-40:]))
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
