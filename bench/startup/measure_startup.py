"""Launch → page shown, for the program and for a bare WebKitGTK window on the same page.

Each run starts the program with a fresh HOME, grabs the whole screen every 50 ms and stops at the
first of three grabs in a row that show the page's colours; that grab's time after the launch is
the run's figure. Runs of the two programs alternate. The program also runs with its start-up
trace on, and the trace's steps are reported as medians beside the screen figures.

Run it through bench/startup/measure-startup.sh (a private Xvfb and a JACK dummy server).
Needs Debian's /usr/bin/python3 with python3-xlib and python3-numpy.
"""
import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np
from Xlib import X
from Xlib import display as xdisplay

GRAB_PERIOD = 0.05
# Where the grabs look: both programs show the page's panels and keyboard across these.
COLUMNS_AT = (0.3, 0.5, 0.7)
COLUMN_WIDTH = 32
GRABS_IN_A_ROW = 3

# Colours the studio page paints and neither an empty window nor the program's own background
# (#0d0d14) has, with the share of the grabbed pixels each must cover for the page to count as
# shown: about half of what the finished page covers (panels 34 %, white keys 7 %), so a page
# still half drawn does not count.
PAGE_COLOURS = {(0x15, 0x17, 0x22): 0.15, (0xE9, 0xEA, 0xF0): 0.03}

TRACE_LINE = re.compile(r"^halvorin-startup:\s+([0-9.]+) ms\s+(.*)$")


class Screen:
    def __init__(self):
        self.display = xdisplay.Display()
        self.root = self.display.screen().root
        geometry = self.root.get_geometry()
        self.width, self.height = geometry.width, geometry.height

    def grab(self):
        """Columns COLUMN_WIDTH pixels wide at a few places across the screen, side by side as
        one RGB array: a whole-screen grab would cost the measured programs a good share of a
        core."""
        columns = []
        for fraction in COLUMNS_AT:
            x = int(self.width * fraction)
            image = self.root.get_image(x, 0, COLUMN_WIDTH, self.height, X.ZPixmap, 0xFFFFFFFF)
            pixels = np.frombuffer(image.data, dtype=np.uint8)[: COLUMN_WIDTH * self.height * 4]
            columns.append(pixels.reshape(self.height, COLUMN_WIDTH, 4))
        return np.concatenate(columns, axis=1)[..., 2::-1]

    def shows_page(self, pixels):
        total = pixels.shape[0] * pixels.shape[1]
        return all(np.count_nonzero(np.all(pixels == colour, axis=2)) / total >= share
                   for colour, share in PAGE_COLOURS.items())


def descendants(pid):
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid="], capture_output=True, text=True).stdout
    children = {}
    for line in out.splitlines():
        if line.strip():
            child, parent = map(int, line.split())
            children.setdefault(parent, []).append(child)
    found, stack = [], [pid]
    while stack:
        for child in children.get(stack.pop(), []):
            found.append(child)
            stack.append(child)
    return found


def stop(proc):
    """Ends the program and the processes it started (the web processes), by their ids."""
    family = descendants(proc.pid)
    proc.terminate()
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    deadline = time.time() + 3
    while time.time() < deadline and any(os.path.exists(f"/proc/{pid}") for pid in family):
        time.sleep(0.05)
    for pid in family:
        try:
            os.kill(pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass


def run_once(screen, argv, env, timeout):
    """Seconds from launch to the first of GRABS_IN_A_ROW grabs showing the page (None on
    timeout), and the program's standard error."""
    errors = []
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            errors="replace")
    reader = threading.Thread(target=lambda: errors.extend(proc.stderr), daemon=True)
    reader.start()

    shown_at, streak, grab = None, 0, 0
    while time.monotonic() - start < timeout:
        grab += 1
        due = start + grab * GRAB_PERIOD
        time.sleep(max(0.0, due - time.monotonic()))
        grabbed_at = time.monotonic() - start
        if screen.shows_page(screen.grab()):
            streak += 1
            if streak == 1:
                first = grabbed_at
            if streak == GRABS_IN_A_ROW:
                shown_at = first
                break
        else:
            streak = 0

    # Let the start-up finish its trace before the program is stopped.
    time.sleep(0.5)
    stop(proc)
    reader.join(timeout=2)
    # The next run starts on an empty screen.
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and screen.shows_page(screen.grab()):
        time.sleep(GRAB_PERIOD)
    return shown_at, [line.rstrip("\n") for line in errors]


def fresh_env(**extra):
    env = dict(os.environ)
    home = tempfile.mkdtemp(prefix="halvorin-bench-home.")
    env.update(HOME=home, XDG_CACHE_HOME=home + "/.cache", XDG_CONFIG_HOME=home + "/.config")
    env.update(extra)
    return env


def trace_steps(lines):
    steps = {}
    for line in lines:
        match = TRACE_LINE.match(line)
        if match and match.group(2) not in steps:
            steps[match.group(2)] = float(match.group(1))
    return steps


def describe(times):
    done = [t for t in times if t is not None]
    if not done:
        return "never shown"
    runs = " ".join(f"{t:.2f}" if t is not None else "timeout" for t in times)
    return f"median {statistics.median(done):.2f} s  (min {min(done):.2f}, max {max(done):.2f}; runs: {runs})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the program (build/app/halvorin)")
    parser.add_argument("--bare", required=True, help="the bare WebKitGTK window (halvorin-bare-webview)")
    parser.add_argument("--web", required=True, help="the studio page folder (web/)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--timeout", type=float, default=15.0)
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        sys.exit("no DISPLAY: run through bench/startup/measure-startup.sh")
    screen = Screen()
    # JUCE looks these atoms up without creating them; a desktop's window manager has made them.
    for name in ("WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE"):
        screen.display.intern_atom(name)
    screen.display.sync()

    page = os.path.join(os.path.abspath(args.web), "index.html")
    programs = {
        "halvorin": ([args.app], {"QOR_WEB_ROOT": os.path.abspath(args.web), "HALVORIN_STARTUP_TRACE": "1"}),
        # The size the program's window has on a screen without a window manager.
        "bare WebKitGTK window": ([args.bare, page, "1180", "860"], {}),
        "bare window, CPU rendering": ([args.bare, page, "1180", "860", "--cpu-rendering"], {}),
    }

    # One unmeasured run each, so both start from the same warm file cache.
    for argv, extra in programs.values():
        run_once(screen, argv, fresh_env(**extra), args.timeout)

    times = {name: [] for name in programs}
    traces = []
    for run in range(args.runs):
        for name, (argv, extra) in programs.items():
            shown, lines = run_once(screen, argv, fresh_env(**extra), args.timeout)
            times[name].append(shown)
            if name == "halvorin":
                traces.append(trace_steps(lines))
            print(f"run {run + 1} {name}: {'timeout' if shown is None else f'{shown:.2f} s'}", file=sys.stderr)

    print(f"Launch → page shown on a {screen.width}×{screen.height} Xvfb screen, {args.runs} interleaved runs each")
    print("(from starting the process to the first of three screen grabs 50 ms apart that show the page's")
    print(" panel and white-key colours; includes loading the libraries, starting JUCE, GTK and WebKit's web")
    print(" process, serving and laying out the page and its first paint; resolution 50 ms; the bare windows")
    print(" load web/index.html from disk with no bridge, so their page runs without an engine; the first one")
    print(" keeps WebKit's default rendering, the second draws on the CPU as the program's view does)")
    width = max(len(name) for name in programs)
    for name in programs:
        print(f"  {name:<{width}}  {describe(times[name])}")

    steps = []
    for trace in traces:
        for step in trace:
            if step not in steps:
                steps.append(step)
    if steps:
        print("\nStart-up trace of the program (ms after the process started, median of the runs):")
        for step in sorted(steps, key=lambda s: statistics.median([t[s] for t in traces if s in t])):
            values = [t[step] for t in traces if step in t]
            print(f"  {statistics.median(values):8.1f}  {step}")


if __name__ == "__main__":
    main()
