"""The window's size is kept between runs: the window of a first start is resized
from outside (as a window manager does when the musician drags its edge) and closed; the next start
with the same home folder comes back at that size, not full screen."""
import os
import sys
import time

from harness import Program, check, close_window, find_window, require_display, test_env

SIZE = (900, 640)


def geometry(window):
    g = window.get_geometry()
    return g.width, g.height


def wait_for_size(window, size, timeout=15):
    deadline = time.time() + timeout
    while time.time() < deadline and geometry(window) != size:
        time.sleep(0.2)
    return geometry(window)


def settled_window(pid):
    """The program's window once it has stopped being replaced while the program starts."""
    display, window = find_window(pid, timeout=60)
    time.sleep(3)
    return find_window(pid, timeout=30)


def main():
    require_display()
    app, web = sys.argv[1:3]
    env = test_env(QOR_WEB_ROOT=web)

    program = Program([app], env=env)
    try:
        display, window = settled_window(program.proc.pid)
        check(window is not None, "the window is mapped")
        first = geometry(window)
        check(first != SIZE, "a first start has a size of its own: %s" % (first,))
        window.configure(width=SIZE[0], height=SIZE[1])
        display.flush()
        check(wait_for_size(window, SIZE) == SIZE, "the window takes the new size: %s" % (geometry(window),))
        time.sleep(1)
        close_window(display, window)
        check(program.proc.wait(timeout=90) == 0, "closing the window quits with exit code 0")
    finally:
        program.stop()

    program = Program([app], env=env)
    try:
        display, window = settled_window(program.proc.pid)
        check(window is not None, "the window is mapped again")
        check(geometry(window) == SIZE, "the next start keeps the size: %s" % (geometry(window),))
        close_window(display, window)
        check(program.proc.wait(timeout=90) == 0, "closing the window quits with exit code 0")
    finally:
        program.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
