"""Unsaved work survives a kill: in the real window an edit is made (a track with a drawn clip) and
the program is killed with SIGKILL; the next start with the same home folder asks whether to
restore the work, a real click on Restore brings it back, and the clip report is the one before."""
import os
import shutil
import signal
import subprocess
import sys
import time

from harness import SKIP, Program, check, close_window, find_window, prepare_web_root, require_display, test_env
from jack_audio import jack_reachable

COMPANION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "project")
CONFIG = {"loopPath": "", "audioPath": "", "projectPath": "", "exportPath": ""}


def main():
    require_display()
    app, web = sys.argv[1:3]
    if not jack_reachable():
        print("no JACK server reachable: run through scripts/with-test-services", file=sys.stderr)
        return SKIP
    env = test_env()
    roots = []
    try:
        root = prepare_web_root(web, COMPANION, dict(CONFIG, run="crash"), "halvorin-recovery.")
        roots.append(root)
        program = Program([app], env=dict(env, QOR_WEB_ROOT=root))
        try:
            check(program.wait_for(lambda l: l.startswith(("E2E | ready=", "E2E | hookError")), 120) == "E2E | ready=true",
                  "the edit is made: %s" % program.e2e_values().get("hookError"))
            before = program.e2e_values()
            check(before.get("dirty") == "true", "the edit is unsaved")
            os.kill(program.proc.pid, signal.SIGKILL)
            program.proc.wait(timeout=10)
        finally:
            program.stop()
        time.sleep(1.0)

        root = prepare_web_root(web, COMPANION, dict(CONFIG, run="recover"), "halvorin-recovery.")
        roots.append(root)
        program = Program([app], env=dict(env, QOR_WEB_ROOT=root))
        try:
            question = program.wait_for(lambda l: l.startswith("E2E | question="), 60)
            check(question is not None and "never saved" in question, "the next start offers the unsaved work: %s" % question)
            restore = program.wait_for(lambda l: l.startswith("E2E | restore="), 10)
            display, window = find_window(program.proc.pid)
            check(window is not None and restore is not None, "the window and its question are shown")
            origin = window.translate_coords(display.screen().root, 0, 0)
            x, y, w, h = map(int, restore.split("=", 1)[1].split(","))
            subprocess.run(["xdotool", "mousemove", str(-origin.x + x + w // 2), str(-origin.y + y + h // 2), "click", "1"], check=True)
            check(program.wait_for(lambda l: l.startswith(("E2E | ready=", "E2E | hookError")), 60) == "E2E | ready=true",
                  "the work is restored: %s" % program.e2e_values().get("hookError"))
            after = program.e2e_values()
            check(after.get("clips") == before.get("clips"), "the clip report is the one before the kill:\n%s\n%s" % (before.get("clips"), after.get("clips")))
            check(after.get("dirty") == "true", "the restored work shows as unsaved")
            close_window(display, window)
            check(program.proc.wait(timeout=60) == 0, "closing the window quits with exit code 0")
        finally:
            program.stop()
            print("\n".join(program.lines[-30:]))
    finally:
        for root in roots:
            shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
