"""scripts/install-desktop: a valid desktop entry under XDG_DATA_HOME that starts the program at
its path (awkward characters included), its icon, and --remove taking away exactly what it added.
Run with Debian's /usr/bin/python3."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

repo = sys.argv[1]
script = os.path.join(repo, "scripts", "install-desktop")


def check(condition, message):
    if not condition:
        raise AssertionError(message)
    print("ok:", message)


def tree(folder):
    """Every path below folder with its content (None for folders)."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for d in dirs:
            found[os.path.relpath(os.path.join(root, d), folder)] = None
        for f in files:
            path = os.path.join(root, f)
            with open(path, "rb") as stream:
                found[os.path.relpath(path, folder)] = stream.read()
    return found


def fake_build(parent, name, marker):
    """A build folder whose program only records that it was started."""
    build = os.path.join(parent, name)
    os.makedirs(os.path.join(build, "app"))
    program = os.path.join(build, "app", "halvorin")
    with open(program, "w") as stream:
        stream.write("#!/bin/sh\necho started > '%s'\n" % marker)
    os.chmod(program, 0o755)
    return build


def install_desktop(build, data_home, *args):
    env = dict(os.environ, HALVORIN_BUILD=build, XDG_DATA_HOME=data_home)
    return subprocess.run([script, *args], env=env, capture_output=True, text=True, timeout=60)


def launches(entry, marker, timeout=10):
    """Starts the entry as a desktop's menu does (GLib) and waits for the program's mark."""
    subprocess.run(["gio", "launch", entry], capture_output=True, timeout=30)
    deadline = time.time() + timeout
    while not os.path.exists(marker) and time.time() < deadline:
        time.sleep(0.1)
    return os.path.exists(marker)


# A user who already has menu entries and icons of their own keeps them; an empty data folder
# is left empty.
users_own = {
    "applications/editor.desktop": b"[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n",
    "icons/hicolor/scalable/apps/editor.svg": b"<svg xmlns='http://www.w3.org/2000/svg'/>",
}
build_names = [
    "plain",
    "with space",
    'quote " dollar $HOME backtick ` back\\slash',
]

for build_name in build_names:
    for existing in ({}, users_own):
        work = tempfile.mkdtemp(prefix="halvorin-install-desktop.")
        try:
            case = "%r, %s data folder" % (build_name, "a used" if existing else "an empty")
            marker = os.path.join(work, "started")
            build = fake_build(work, build_name, marker)
            data_home = os.path.join(work, "data")
            os.makedirs(data_home)
            for path, content in existing.items():
                os.makedirs(os.path.dirname(os.path.join(data_home, path)), exist_ok=True)
                with open(os.path.join(data_home, path), "wb") as stream:
                    stream.write(content)
            before = tree(data_home)

            for attempt in ("first", "second"):
                run = install_desktop(build, data_home)
                check(run.returncode == 0, "%s: %s install succeeds: %s" % (case, attempt, run.stderr))
            entry = os.path.join(data_home, "applications", "halvorin.desktop")
            icon = os.path.join(data_home, "icons", "hicolor", "scalable", "apps", "halvorin.svg")
            added = set(tree(data_home)) - set(before)
            check(not any(p.endswith(".part") for p in added), "%s: no partial files left" % case)

            validation = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
            check(validation.returncode == 0 and not validation.stdout.strip(),
                  "%s: desktop-file-validate accepts the entry: %s" % (case, validation.stdout))
            with open(entry) as stream:
                lines = dict(line.rstrip("\n").split("=", 1) for line in stream if "=" in line)
            check(lines.get("Icon") == "halvorin" and ElementTree.parse(icon).getroot().tag.endswith("svg"),
                  "%s: the icon named by the entry is an SVG in the hicolor theme" % case)
            check(lines.get("StartupWMClass") == "Halvorin", "%s: the menu matches the program's window" % case)
            check(launches(entry, marker), "%s: the menu entry starts the program at its path" % case)

            run = install_desktop(build, data_home, "--remove")
            check(run.returncode == 0, "%s: --remove succeeds" % case)
            check(tree(data_home) == before, "%s: --remove leaves exactly what was there before" % case)
        finally:
            shutil.rmtree(work)

# Paths a desktop menu cannot start are refused before anything is written, and so is a checkout
# that has not been built.
for build_name, reason in (("percent 100%", "a '%' in the path"), ("line\nbreak", "a line break in the path"),
                           (None, "no built program")):
    work = tempfile.mkdtemp(prefix="halvorin-install-desktop.")
    try:
        build = fake_build(work, build_name, os.path.join(work, "started")) if build_name else os.path.join(work, "none")
        data_home = os.path.join(work, "data")
        os.makedirs(data_home)
        run = install_desktop(build, data_home)
        check(run.returncode != 0 and run.stderr.strip() and not os.listdir(data_home),
              "%s: refused with a message, nothing written" % reason)
    finally:
        shutil.rmtree(work)
