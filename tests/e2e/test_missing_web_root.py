"""Without any web root the window shows the missing-folder page."""
import os
import sys
import time

from harness import (Program, SKIP, check, close_window, find_window, require_display, screenshot,
                     test_env)

require_display()
app, shot_path, build_time_roots = sys.argv[1], sys.argv[2], sys.argv[3:]
for root in build_time_roots:
    if os.path.isdir(root):
        print("a web root exists at %s; the missing-folder page cannot show" % root)
        sys.exit(SKIP)

program = Program([app], env=test_env())
try:
    display, window = find_window(program.proc.pid)
    check(window is not None, "the window is mapped")
    # The page's heading is #ff7d7d on #0d0d14: wait until its red text is on screen.
    deadline = time.time() + 30
    while True:
        pixels = screenshot(shot_path).astype(int)
        heading = (abs(pixels[..., 0] - 0xff) < 30) & (abs(pixels[..., 1] - 0x7d) < 40) & (abs(pixels[..., 2] - 0x7d) < 40)
        background = (abs(pixels[..., 0] - 0x0d) < 4) & (abs(pixels[..., 1] - 0x0d) < 4) & (abs(pixels[..., 2] - 0x14) < 4)
        if heading.sum() > 50 or time.time() > deadline:
            break
        time.sleep(0.5)
    check(heading.sum() > 50, "the red heading of the missing-folder page is drawn (%d pixels)" % heading.sum())
    check(background.mean() > 0.5, "the page's dark background fills the window")
    # JUCE may replace its window while it starts (title bar, full screen): close the current one.
    display, window = find_window(program.proc.pid)
    close_window(display, window)
    check(program.proc.wait(timeout=15) == 0, "quits with exit code 0")
finally:
    program.stop()
