"""Closing the window with unsaved work asks first. In the real window a saved project gets an
unsaved edit: the window's title carries the project's name and the unsaved mark; the window
manager's close message brings the page's question, a real click on Cancel keeps the program
running (also past the time it gives a silent page) with its recovery copy; closing again and
clicking Discard quits with exit code 0 and takes the recovery copy with it."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from harness import SKIP, Program, check, close_window, find_window, prepare_web_root, require_display, test_env
from jack_audio import jack_reachable

COMPANION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "project")
RECOVERY_NAME = "recovery.halvorin"


def recovery_copies(home):
    return [os.path.join(d, f) for d, _, files in os.walk(home) for f in files if f == RECOVERY_NAME]


def window_title(display, window):
    """The window's name as the window manager shows it (the program writes UTF-8 bytes)."""
    from Xlib import X
    for atom in ("_NET_WM_NAME", "WM_NAME"):
        name = window.get_full_property(display.intern_atom(atom), X.AnyPropertyType)
        if name and name.value:
            value = name.value
            return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
    return ""


def click(display, window, box):
    origin = window.translate_coords(display.screen().root, 0, 0)
    x, y, w, h = map(int, box.split(","))
    subprocess.run(["xdotool", "mousemove", str(-origin.x + x + w // 2), str(-origin.y + y + h // 2), "click", "1"], check=True)


def main():
    require_display()
    app, web = sys.argv[1:3]
    if not jack_reachable():
        print("no JACK server reachable: run through scripts/with-test-services", file=sys.stderr)
        return SKIP
    env = test_env()
    folder = tempfile.mkdtemp(prefix="halvorin-quit.")
    config = {"run": "quit", "projectPath": os.path.join(folder, "Song.halvorin"),
              "loopPath": "", "audioPath": "", "exportPath": ""}
    root = prepare_web_root(web, COMPANION, config, "halvorin-quit.")
    program = Program([app], env=dict(env, QOR_WEB_ROOT=root))
    try:
        check(program.wait_for(lambda l: l.startswith(("E2E | ready=", "E2E | hookError")), 200) == "E2E | ready=true",
              "the unsaved edit is made: %s" % program.e2e_values().get("hookError"))
        values = program.e2e_values()
        check(values.get("saved", "").startswith("true|"), "the project is saved first: %s" % values.get("saved"))
        display, window = find_window(program.proc.pid)
        check(window is not None, "the window is mapped")
        deadline = time.time() + 10
        while time.time() < deadline and window_title(display, window) != "\u25cf Song \u2014 Halvorin":
            time.sleep(0.2)
        check(window_title(display, window) == "\u25cf Song \u2014 Halvorin",
              "the window title names the project and marks it unsaved: %r" % window_title(display, window))
        check(len(recovery_copies(env["HOME"])) == 1, "the unsaved work has a recovery copy")

        close_window(display, window, answer_question=False)
        cancel = program.wait_for(lambda l: l.startswith("E2E | cancel1="), 30)
        check(cancel is not None, "closing with unsaved work asks first")
        check("unsaved changes" in program.e2e_values().get("question1", ""), "the question names the unsaved changes")
        click(display, window, cancel.split("=", 1)[1])
        time.sleep(8)
        check(program.proc.poll() is None, "Cancel keeps the program running")
        check(len(recovery_copies(env["HOME"])) == 1, "Cancel keeps the recovery copy")

        close_window(display, window, answer_question=False)
        discard = program.wait_for(lambda l: l.startswith("E2E | discard2="), 30)
        check(discard is not None, "closing again asks again")
        click(display, window, discard.split("=", 1)[1])
        check(program.proc.wait(timeout=90) == 0, "Discard quits with exit code 0")
        check(recovery_copies(env["HOME"]) == [], "a quit with the changes discarded leaves no recovery copy")
    finally:
        program.stop()
        print("\n".join(program.lines[-30:]))
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
