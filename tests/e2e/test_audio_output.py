"""The audio output chosen in the page is kept between runs. A second JACK client with playback
ports (jack_rec) makes a second output; in the real window the output list is clicked and the
other output picked from the keyboard; the program opens it. After closing the window, the next
start with the same home folder opens that output again by itself."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from harness import SKIP, Program, check, close_window, find_window, prepare_web_root, require_display, test_env
from jack_audio import jack_reachable

COMPANION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "project")
CONFIG = {"run": "output", "projectPath": "", "loopPath": "", "audioPath": "", "exportPath": ""}
SINK = "jackrec"


def last_output(program, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = program.e2e_values().get("output")
        if value == SINK:
            return value
        time.sleep(0.2)
    return program.e2e_values().get("output")


def start(app, web, env):
    root = prepare_web_root(web, COMPANION, CONFIG, "halvorin-output.")
    program = Program([app], env=dict(env, QOR_WEB_ROOT=root))
    ready = program.wait_for(lambda l: l.startswith(("E2E | ready=", "E2E | hookError")), 200)
    check(ready == "E2E | ready=true", "the output list is shown: %s" % program.e2e_values().get("hookError"))
    return program, root


def main():
    require_display()
    app, web = sys.argv[1:3]
    if not jack_reachable():
        print("no JACK server reachable: run through scripts/with-test-services", file=sys.stderr)
        return SKIP
    env = test_env()
    folder = tempfile.mkdtemp(prefix="halvorin-output.")
    sink = subprocess.Popen(["jack_rec", "-f", os.path.join(folder, "sink.wav"), "-d", "600", "system:capture_1"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    roots = [folder]
    try:
        time.sleep(1)
        program, root = start(app, web, env)
        roots.append(root)
        try:
            values = program.e2e_values()
            outputs = values["outputs"].split("|")
            check(SINK in outputs and values.get("output") != SINK, "a second output is offered: %s" % outputs)
            display, window = find_window(program.proc.pid)
            check(window is not None, "the window is mapped")
            origin = window.translate_coords(display.screen().root, 0, 0)
            x, y, w, h = map(int, values["outputBox"].split(","))
            subprocess.run(["xdotool", "mousemove", str(-origin.x + x + w // 2), str(-origin.y + y + h // 2), "click", "1"], check=True)
            time.sleep(1)
            steps = outputs.index(SINK) - outputs.index(values.get("output"))
            key = "Down" if steps > 0 else "Up"
            subprocess.run(["xdotool", "key"] + [key] * abs(steps) + ["Return"], check=True)
            check(last_output(program, 30) == SINK, "the program opens the chosen output: %s" % program.e2e_values().get("output"))
            close_window(display, window)
            check(program.proc.wait(timeout=90) == 0, "closing the window quits with exit code 0")
        finally:
            program.stop()

        program, root = start(app, web, env)
        roots.append(root)
        try:
            check(last_output(program, 30) == SINK, "the next start opens the kept output: %s" % program.e2e_values().get("output"))
            display, window = find_window(program.proc.pid)
            close_window(display, window)
            check(program.proc.wait(timeout=90) == 0, "closing the window quits with exit code 0")
        finally:
            program.stop()
            print("\n".join(program.lines[-20:]))
    finally:
        sink.kill()
        sink.wait()
        for root in roots:
            shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
