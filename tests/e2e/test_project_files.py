"""A song survives a restart: built through the page in the real window (a piano track with a
drawn clip and a track effect, an audio track with a file beside the project, a MIDI file's track
added after them with its catalog instrument, the piano on a live channel and a MIDI loop in a
pad), exported and saved; the window is closed, the program started
again with the same home folder reopens the project by itself, and the timeline's clip report,
the pad status and a new WAV export are the same as before, the export byte for byte."""
import os
import shutil
import sys
import tempfile

from harness import SKIP, Program, check, close_window, find_window, prepare_web_root, require_display, test_env
from jack_audio import jack_reachable, write_loop

COMPANION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "project")


def write_tone(path):
    import numpy as np
    import soundfile
    t = np.arange(48000) / 48000.0
    soundfile.write(path, (0.3 * np.sin(2 * np.pi * 330 * t)).astype("float32"), 48000, subtype="PCM_16")


def run_once(app, web, env, config):
    root = prepare_web_root(web, COMPANION, config, "halvorin-project-files.")
    program = Program([app], env=dict(env, QOR_WEB_ROOT=root))
    try:
        ready = program.wait_for(lambda l: l.startswith(("E2E | ready=", "E2E | hookError", "E2E | done=")), 400)
        values = program.e2e_values()
        check(ready is not None and ready == "E2E | ready=true", "the %s run finished: %s" % (config["run"], values.get("hookError", ready)))
        display, window = find_window(program.proc.pid)
        check(window is not None, "the window is mapped")
        close_window(display, window)
        check(program.proc.wait(timeout=30) == 0, "closing the window quits with exit code 0")
        return values
    finally:
        program.stop()
        errors = [l for l in program.lines if l.startswith(("console.error", "JS-ERROR", "JS ERROR", "JS-PROMISE", "PROMISE"))]
        print("\n".join(program.lines[-40:]))
        shutil.rmtree(root, ignore_errors=True)
        check(not errors, "no page error: %s" % errors)


def main():
    require_display()
    app, web = sys.argv[1:3]
    if not jack_reachable():
        print("no JACK server reachable: run through scripts/with-test-services", file=sys.stderr)
        return SKIP
    work = tempfile.mkdtemp(prefix="halvorin-project-files.")
    songs = os.path.join(work, "songs")
    os.makedirs(songs)
    loop = os.path.join(work, "arpeggio.mid")
    write_loop(loop)
    audio = os.path.join(songs, "voice.wav")
    write_tone(audio)
    project = os.path.join(songs, "first song.halvorin")
    env = test_env()
    config = {"loopPath": loop, "audioPath": audio, "projectPath": project}
    try:
        first = run_once(app, web, env, dict(config, run="build", exportPath=os.path.join(work, "first.wav")))
        check(first.get("instrument") == "true", "the timeline track has the piano")
        check(first.get("imported", "").startswith("true|") and "added after" in first.get("imported"),
              "the MIDI file's track is added after the song's own: %s" % first.get("imported"))
        check(first.get("dirty") == "true", "the built song shows unsaved changes")
        check(first.get("saved", "").startswith("true|"), "the project is saved: %s" % first.get("saved"))
        check(first.get("title") == "first song — Halvorin", "the title names the saved project: %s" % first.get("title"))
        with open(project) as f:
            text = f.read()
        check('"format": "halvorin-project"' in text and '"file": "voice.wav"' in text,
              "the project file names the audio beside it relatively")

        second = run_once(app, web, env, dict(config, run="reopen", exportPath=os.path.join(work, "second.wav")))
        check(second.get("reopened") == "true", "the next start reopens the last project")
        check(second.get("clips") == first.get("clips"), "the clip report is the same:\n%s\n%s" % (first.get("clips"), second.get("clips")))
        check(second.get("padReport") == first.get("padReport"), "the pad status is the same: %s / %s" % (first.get("padReport"), second.get("padReport")))
        import numpy as np
        import soundfile
        with open(os.path.join(work, "first.wav"), "rb") as a, open(os.path.join(work, "second.wav"), "rb") as b:
            first_bytes, second_bytes = a.read(), b.read()
        data, rate = soundfile.read(os.path.join(work, "first.wav"), always_2d=True)
        rms = float(np.sqrt(np.mean(data ** 2)))
        check(rate == 48000 and len(data) > 4 * rate and rms > 0.005, "the first export holds the song (%d frames, rms %.4f)" % (len(data), rms))
        check(first_bytes == second_bytes, "the export after reopening is byte-identical (%d and %d bytes)" % (len(first_bytes), len(second_bytes)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
