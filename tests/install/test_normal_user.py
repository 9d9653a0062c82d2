"""The README's commands from a normal account: a throwaway user (created and removed here, so the
test needs root) runs scripts/setup in its own copy of the checkout with every package present,
then the headless runner and the window app on its own JACK dummy server. Nothing may ask for
root: sudo is replaced by a stand-in that records any call. Run with Debian's /usr/bin/python3."""
import grp
import json
import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import SKIP, Program, check, close_window, find_window, require_display  # noqa: E402

READY = "\u2705 QOR Engine Ready (Desktop \u2014 saida estereo, entradas via Studio I/O)."
OPENED_JACK = "\U0001f50a Sa\u00edda de \u00e1udio aberta: system (JACK)"

repo, headless, app = (os.path.abspath(path) for path in sys.argv[1:4])
if os.geteuid() != 0:
    print("skipped: this test creates and removes a throwaway user, which needs root; run the suite "
          "as root to check that setup and the programs work from a normal account", file=sys.stderr)
    sys.exit(SKIP)
require_display()


class ThrowawayUser:
    """A normal account with its home in a private folder; removed with everything it owns."""

    def __init__(self, work):
        self.name = "halvorin-u%d" % os.getpid()
        self.home = os.path.join(work, "home")
        subprocess.run(["useradd", "--home-dir", self.home, "--no-create-home", "--shell", "/bin/sh",
                        "--user-group", self.name], check=True)
        entry = pwd.getpwnam(self.name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid
        os.mkdir(self.home, 0o700)
        os.chown(self.home, self.uid, self.gid)
        self.runtime = os.path.join(work, "runtime")
        os.mkdir(self.runtime, 0o700)
        os.chown(self.runtime, self.uid, self.gid)

    def env(self, **extra):
        """What a desktop session gives the user: no root home, no root caches."""
        env = {"HOME": self.home, "USER": self.name, "LOGNAME": self.name, "LANG": "C.UTF-8",
               "PATH": os.environ["PATH"], "DISPLAY": os.environ["DISPLAY"], "XDG_RUNTIME_DIR": self.runtime}
        # The sanitizer build's settings go along (its leak check stays off there: the desktop
        # libraries keep memory to the end by design).
        env.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS")})
        env.update(extra)
        return env

    def as_user(self):
        return {"user": self.uid, "group": self.gid, "extra_groups": []}

    def processes(self):
        """Ids of the processes running as the user: all of them started by this test."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.stat("/proc/" + pid).st_uid == self.uid:
                    found.append(int(pid))
            except FileNotFoundError:
                pass
        return found

    def remove(self):
        # The web view's helper processes end with the program but are reaped a moment later;
        # anything still running after that is killed by its id before the account goes.
        deadline = time.time() + 15
        while self.processes() and time.time() < deadline:
            time.sleep(0.2)
        for pid in self.processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        deadline = time.time() + 10
        while self.processes() and time.time() < deadline:
            time.sleep(0.2)
        # Whatever the user left in the shared temporary folders (JACK's sockets and shared
        # memory among them) goes with it.
        for shared in ("/tmp", "/dev/shm"):
            for name in os.listdir(shared):
                path = os.path.join(shared, name)
                try:
                    if os.lstat(path).st_uid == self.uid:
                        shutil.rmtree(path) if stat.S_ISDIR(os.lstat(path).st_mode) else os.unlink(path)
                except FileNotFoundError:
                    pass
        subprocess.run(["userdel", self.name], check=True)
        try:
            grp.getgrnam(self.name)
            subprocess.run(["groupdel", self.name], check=True)
        except KeyError:
            pass


def copy_checkout(source, target, user):
    """The user's own clone: the sources copied and owned by the user; the large instrument
    samples hard-linked (read-only to the user, as a shared download would be)."""
    top_level_skips = {".git", ".cache", "build", "assets"}
    shutil.copytree(source, target, symlinks=True,
                    ignore=lambda folder, names: [n for n in names if folder == source and
                                                  (n in top_level_skips or n.startswith("build-"))])
    for folder, _, files in os.walk(target):
        os.chown(folder, user.uid, user.gid)
        for name in files:
            os.lchown(os.path.join(folder, name), user.uid, user.gid)
    assets = os.path.join(source, "assets")
    for folder, _, files in os.walk(assets):
        copy = os.path.join(target, "assets", os.path.relpath(folder, assets))
        os.makedirs(copy, exist_ok=True)
        os.chown(copy, user.uid, user.gid)
        for name in files:
            try:
                os.link(os.path.join(folder, name), os.path.join(copy, name))
            except OSError:  # another file system: a plain copy
                shutil.copy2(os.path.join(folder, name), os.path.join(copy, name))


def sudo_stand_in(folder, record):
    """A sudo that never grants anything and leaves a record of every call."""
    os.makedirs(folder)
    path = os.path.join(folder, "sudo")
    with open(path, "w") as stream:
        stream.write('#!/bin/sh\necho "sudo $*" >> "%s"\necho "sudo: a password is required" >&2\nexit 1\n' % record)
    os.chmod(path, 0o755)
    return folder


def dpkg_query_stand_in(folder, absent):
    """A dpkg-query that reports one package as not installed and asks the real one for the rest."""
    os.makedirs(folder)
    path = os.path.join(folder, "dpkg-query")
    with open(path, "w") as stream:
        stream.write('#!/bin/sh\nfor last; do :; done\n[ "$last" = "%s" ] && exit 1\nexec /usr/bin/dpkg-query "$@"\n'
                     % absent)
    os.chmod(path, 0o755)
    return folder


def run_setup(checkout, user, path):
    """scripts/setup as the user with the given PATH; its output in order on one stream."""
    return subprocess.run([os.path.join(checkout, "scripts", "setup")], cwd=user.home, env=user.env(PATH=path),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=900, **user.as_user())


work = tempfile.mkdtemp(prefix="halvorin-normal-user.")
os.chmod(work, 0o755)
user = None
programs = []
try:
    user = ThrowawayUser(work)
    checkout = os.path.join(work, "checkout")
    copy_checkout(repo, checkout, user)
    sudo_record = os.path.join(user.home, "sudo-calls")
    fake_sudo = sudo_stand_in(os.path.join(work, "fake-sudo"), sudo_record)

    # 1. Setup with every package present: nothing to install, so nothing to ask root for.
    setup = run_setup(checkout, user, fake_sudo + ":" + os.environ["PATH"])
    print(setup.stdout)
    check(setup.returncode == 0, "scripts/setup succeeds as the user %s" % user.name)
    check(not os.path.exists(sudo_record) and "sudo" not in setup.stdout,
          "setup never called sudo nor announced it")

    # 1b. A missing package: setup says it will use sudo before sudo can ask anything. A stand-in
    # dpkg-query reports one package as absent; the sudo stand-in refuses.
    fake_dpkg = dpkg_query_stand_in(os.path.join(work, "fake-dpkg"), "desktop-file-utils")
    asked = run_setup(checkout, user, fake_dpkg + ":" + fake_sudo + ":" + os.environ["PATH"])
    print(asked.stdout)
    announcement = asked.stdout.find("with sudo: desktop-file-utils")
    refusal = asked.stdout.find("sudo: a password is required")
    check(asked.returncode != 0 and 0 <= announcement < refusal,
          "a missing package is announced, with the word sudo, before sudo is called")
    check(os.path.exists(sudo_record), "and the stand-in sudo was called")
    os.unlink(sudo_record)
    if shutil.which("sudo") is None:
        without = run_setup(checkout, user, fake_dpkg + ":" + os.environ["PATH"])
        check(without.returncode != 0 and "apt-get install desktop-file-utils" in without.stdout,
              "without sudo, setup says which packages root must install")

    # 2. The user's own JACK dummy server (the suite's runs as root, out of the user's reach).
    jack_env = user.env(JACK_DEFAULT_SERVER="halvorin-user-%d" % os.getpid(), JACK_NO_AUDIO_RESERVATION="1")
    jackd = Program(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "1024"],
                    env=jack_env, cwd=user.home, **user.as_user())
    programs.append(jackd)
    waited = subprocess.run(["jack_wait", "-w", "-t", "10"], env=jack_env, capture_output=True,
                            cwd=user.home, **user.as_user())
    check(waited.returncode == 0, "the user's JACK dummy server runs")

    # 3. The headless runner opens the user's JACK server and says so.
    run = subprocess.run([headless], input='{"id":1,"fn":"qor_call","args":["getEngineLog",[]]}\n',
                         env=jack_env, cwd=user.home, capture_output=True, text=True, timeout=60, **user.as_user())
    replies = {r["id"]: r["result"] for r in map(json.loads, run.stdout.splitlines()) if "id" in r}
    log = replies.get(1, "")
    print(log, run.stderr)
    check(run.returncode == 0 and log.startswith(READY), "the headless runner logs the ready line as the user")
    check(OPENED_JACK in run.stderr, "its start-up log names the JACK device it opened")

    # 4. The window app under the suite's Xvfb: the page loads and answers, the window closes cleanly.
    window_app = Program([app], env=dict(jack_env, QOR_WEB_ROOT=os.path.join(checkout, "tests", "e2e", "fixtures", "app")),
                         cwd=user.home, **user.as_user())
    programs.append(window_app)
    done = window_app.wait_for(lambda line: line.startswith("E2E | done="), 90)
    print("\n".join(window_app.lines))
    check(done is not None and window_app.e2e_values().get("ping") == '"pong: e2e"',
          "the window app's page loads and calls the program as the user")
    check(any(OPENED_JACK in line for line in window_app.lines), "the window app opened the user's JACK server")
    display, window = find_window(window_app.proc.pid)
    check(window is not None, "the window is mapped")
    close_window(display, window)
    check(window_app.proc.wait(timeout=20) == 0, "closing the window quits with exit code 0")
finally:
    for program in reversed(programs):
        program.stop()
    if user is not None:
        user.remove()
    shutil.rmtree(work, ignore_errors=True)
