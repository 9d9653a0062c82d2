"""Helpers of the end-to-end tests: start the real program, read what it logs, look at and close
its window. Run with Debian's /usr/bin/python3 (python3-xlib, python3-numpy)."""
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77  # CTest's skip code for these tests


def require_display():
    if not os.environ.get("DISPLAY"):
        print("no DISPLAY: run through scripts/with-test-services", file=sys.stderr)
        sys.exit(SKIP)
    # JUCE looks the window-manager atoms up without creating them; on a desktop the window
    # manager has made them long before, on a bare Xvfb nobody has. Make them as a desktop would,
    # or the program never recognises the close request.
    from Xlib import display as xdisplay
    d = xdisplay.Display()
    for name in ("WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE"):
        d.intern_atom(name)
    d.sync()


class Program:
    """A running process whose standard error is collected line by line."""

    def __init__(self, argv, env=None, stdin=None, **popen_options):
        """popen_options go to subprocess.Popen as they are (user, group, cwd...)."""
        self.lines = []
        self._lock = threading.Condition()
        self.proc = subprocess.Popen(argv, env=env, stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, errors="replace", **popen_options)
        self._readers = [threading.Thread(target=self._pump, args=(s,), daemon=True)
                         for s in (self.proc.stderr, self.proc.stdout)]
        for r in self._readers:
            r.start()

    def _pump(self, stream):
        for line in stream:
            with self._lock:
                self.lines.append(line.rstrip("\n"))
                self._lock.notify_all()

    def wait_for(self, predicate, timeout):
        """Waits until some collected line satisfies predicate; returns it or None."""
        deadline = time.time() + timeout
        with self._lock:
            while True:
                for line in self.lines:
                    if predicate(line):
                        return line
                left = deadline - time.time()
                if left <= 0 or self.proc.poll() is not None and not self._readers_alive():
                    return None
                self._lock.wait(min(left, 0.2))

    def _readers_alive(self):
        return any(r.is_alive() for r in self._readers)

    def e2e_values(self):
        """The page's "E2E | key=value" reports as a dict."""
        values = {}
        with self._lock:
            for line in self.lines:
                if line.startswith("E2E | ") and "=" in line:
                    key, value = line[6:].split("=", 1)
                    values[key] = value
        return values

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class Runner:
    """The headless runner driven one call at a time, each awaited by id."""

    def __init__(self, argv, env=None):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, errors="replace", env=env or test_env())
        self.replies = queue.Queue()
        self.events = []
        self.stderr = []
        threading.Thread(target=self._read_replies, daemon=True).start()
        threading.Thread(target=lambda: self.stderr.extend(self.proc.stderr), daemon=True).start()
        self.next_id = 0

    def _read_replies(self):
        # The runner also prints the events a page would receive; they are kept apart.
        for line in self.proc.stdout:
            if line.strip():
                message = json.loads(line)
                if "event" in message:
                    self.events.append(message)
                else:
                    self.replies.put(message)

    def call(self, name, args, timeout=30):
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "fn": "qor_call", "args": [name, args]}) + "\n")
        self.proc.stdin.flush()
        deadline = time.time() + timeout
        while True:
            reply = self.replies.get(timeout=max(0.0, deadline - time.time()))
            if reply.get("id") == self.next_id:
                return reply.get("result")

    def finish(self):
        self.proc.stdin.close()
        return self.proc.wait(timeout=60)


def test_env(**extra):
    env = dict(os.environ)
    env.pop("QOR_WEB_ROOT", None)
    home = tempfile.mkdtemp(prefix="halvorin-e2e-home.")
    env.update(HOME=home, XDG_CACHE_HOME=home + "/.cache", XDG_CONFIG_HOME=home + "/.config")
    env.update(extra)
    return env


def find_window(pid, timeout=20):
    """The program's own mapped top-level window: owned by pid (_NET_WM_PID) and of JUCE's window
    class, not one of the embedded web view's GTK windows. Without a window manager, top-level
    windows are the root's children."""
    from Xlib import display as xdisplay
    d = xdisplay.Display()
    pid_atom = d.intern_atom("_NET_WM_PID")
    deadline = time.time() + timeout
    while time.time() < deadline:
        for window in d.screen().root.query_tree().children:
            try:
                owner = window.get_full_property(pid_atom, 0)
                wm_class = window.get_wm_class()
                if owner and owner.value[0] == pid and wm_class and wm_class[0] == "Halvorin" \
                        and window.get_attributes().map_state != 0 and window.get_geometry().width > 100:
                    return d, window
            except Exception:
                pass
        time.sleep(0.2)
    return d, None


def close_window(d, window, answer_question=True):
    """What the window manager does for the close button: a WM_DELETE_WINDOW message. A page with
    unsaved work then asks whether to save it; unless answer_question is False, a window still
    there after a while gets that question answered Discard from the keyboard."""
    from Xlib import X
    from Xlib.protocol import event
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    message = event.ClientMessage(window=window, client_type=protocols,
                                  data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    d.flush()
    if not answer_question:
        return
    deadline = time.time() + 3
    while time.time() < deadline:
        try:
            if window.get_attributes().map_state == 0:
                return
        except Exception:
            return
        time.sleep(0.2)
    # A click in the window's corner (on the question's backdrop, or the page's margin) gives the
    # page the keyboard with nothing focused; Tab then goes to the first answer, Save, and on to Discard.
    try:
        origin = window.translate_coords(d.screen().root, 0, 0)
        # An earlier native dialog may have left the keyboard elsewhere.
        subprocess.run(["xdotool", "windowfocus", str(window.id)], check=False, timeout=10)
        subprocess.run(["xdotool", "mousemove", str(-origin.x + 5), str(-origin.y + 5), "click", "1"], check=False)
    except Exception:
        return
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "Tab", "Tab", "Return"], check=False)


def screenshot(path):
    """Grabs the whole screen to path (PNG) and returns it as an RGB numpy array."""
    import numpy as np
    subprocess.run(["import", "-window", "root", path], check=True)
    ppm = subprocess.run(["convert", path, "ppm:-"], check=True, capture_output=True).stdout
    # Binary PPM: "P6\n<w> <h>\n255\n" then RGB bytes.
    parts = ppm.split(b"\n", 3)
    width, height = map(int, parts[1].split())
    return np.frombuffer(parts[3], dtype=np.uint8)[: width * height * 3].reshape(height, width, 3)


def descendants(pid):
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid="], capture_output=True, text=True).stdout
    children = {}
    for line in out.split("\n"):
        if line.strip():
            p, pp = map(int, line.split())
            children.setdefault(pp, []).append(p)
    result, stack = [], [pid]
    while stack:
        for c in children.get(stack.pop(), []):
            result.append(c)
            stack.append(c)
    return result


def colour_mask(pixels, colour, tolerance=3):
    """Pixels of a screenshot within tolerance of an RGB colour, as a boolean array."""
    return ((abs(pixels[..., 0] - colour[0]) <= tolerance) & (abs(pixels[..., 1] - colour[1]) <= tolerance)
            & (abs(pixels[..., 2] - colour[2]) <= tolerance))


def prepare_web_root(web, companion, config, prefix):
    """A copy of the studio page with a test companion script (companion/e2e-hook.js) loaded from
    its head, and an e2e-config.js module exporting each name of config as JSON."""
    root = tempfile.mkdtemp(prefix=prefix)
    shutil.copytree(web, root, dirs_exist_ok=True)
    shutil.copy(os.path.join(companion, "e2e-hook.js"), root)
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "e2e-common.js"), root)
    with open(os.path.join(root, "e2e-config.js"), "w") as f:
        for name, value in config.items():
            f.write("export const %s = %s;\n" % (name, json.dumps(value)))
    index = os.path.join(root, "index.html")
    with open(index) as f:
        html = f.read()
    html = html.replace("</head>", '<script type="module" src="e2e-hook.js"></script>\n</head>', 1)
    with open(index, "w") as f:
        f.write(html)
    return root


def check(condition, message):
    if not condition:
        raise AssertionError(message)
    print("ok:", message)
