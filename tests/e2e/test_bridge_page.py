"""The bridge script in the real web view: the page gets its module object, a synchronous getter
answers its default first and the native value later, the "BOOT" line reaches standard error, and
a vertical wheel scrolls a horizontal strip sideways while a vertical list keeps its own scrolling."""
import subprocess
import sys
import time

from harness import Program, check, close_window, find_window, require_display, test_env

require_display()
app, fixture = sys.argv[1], sys.argv[2]
program = Program([app], env=test_env(QOR_WEB_ROOT=fixture))


def wheel_at(window, display, x, y, clicks):
    origin = window.translate_coords(display.screen().root, 0, 0)
    sx, sy = -origin.x + x, -origin.y + y
    subprocess.run(["xdotool", "mousemove", str(sx), str(sy)], check=True)
    time.sleep(0.2)
    for _ in range(clicks):
        subprocess.run(["xdotool", "click", "5"], check=True)
        time.sleep(0.05)


def reported(key, timeout=10):
    line = program.wait_for(lambda l: l.startswith("E2E | %s=" % key), timeout)
    return None if line is None else line.split("=", 1)[1]


try:
    check(program.wait_for(lambda l: "BOOT | ponte QorModule v3 registrada; iniciando bundle" in l, 60) is not None,
          "the BOOT line is on standard error")
    check(reported("module", 30) == "ok", "the page sees expo.modules.QorModule")
    check(reported("getter1") == '""', "the first read of a synchronous getter is its default")
    getter2 = reported("getter2")
    check(getter2 is not None and getter2.startswith('"') and len(getter2) > 2,
          "a later read returns the native value (%s...)" % (getter2 or "")[:40])
    check(reported("ready") == "1", "the page is ready")

    display, window = find_window(program.proc.pid)
    check(window is not None, "the window is mapped")
    time.sleep(1.0)

    # Strip: left 0..600, top 100..200 of the page; list: top 300..500.
    wheel_at(window, display, 300, 150, 3)
    strip = int(reported("stripScrollLeft") or 0)
    check(strip > 0, "a vertical wheel over the strip scrolls it sideways (%d px)" % strip)
    check(int(reported("listScrollTop") or -1) == 0, "the list did not move")

    program.lines.clear()
    wheel_at(window, display, 300, 400, 2)
    list_top = int(reported("listScrollTop") or 0)
    check(list_top > 0, "the vertical list keeps its own scrolling (%d px)" % list_top)
    check(int(reported("stripScrollLeft") or -1) == strip, "the strip stayed where it was")

    display, window = find_window(program.proc.pid)
    close_window(display, window)
    check(program.proc.wait(timeout=15) == 0, "quits with exit code 0")
finally:
    program.stop()
