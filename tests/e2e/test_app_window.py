"""The real program under Xvfb with a fixture page: native calls from the page, the inserted
globals, a non-blank window, and a clean quit from the close button."""
import os
import sys
import time

from harness import (Program, check, close_window, descendants, find_window, require_display,
                     screenshot, test_env)

require_display()
app, fixture, shot_path = sys.argv[1], sys.argv[2], sys.argv[3]
program = Program([app], env=test_env(QOR_WEB_ROOT=fixture))
try:
    done = program.wait_for(lambda l: l.startswith("E2E | done="), 60)
    values = program.e2e_values()
    print("\n".join(program.lines))
    check(done is not None, "the page ran its calls")
    check(values["functions"] == '["qor_log","qor_ping","qor_arm","qor_noteOn","qor_call","qor_noteOff","qor_quit_answer","qor_window_title"]',
          "the six gateway functions and the window's two announced in order")
    check(values["globals"].startswith('["string","string","file:///'), "path globals inserted")
    check(values["ping"] == '"pong: e2e"', "qor_ping round trip through the web view")
    check(values["unknown"] == '{"__unhandled":true}', "unknown command answered as unhandled")
    check(values["empty"] == "null", "qor_call without arguments completes with void")
    check(values["arm"] == "true", "qor_arm answers true")

    display, window = find_window(program.proc.pid)
    check(window is not None, "the window is mapped")
    # The fixture paints its body #20304a: wait until the page itself is on screen.
    deadline = time.time() + 30
    while True:
        pixels = screenshot(shot_path).astype(int)
        page_colour = ((abs(pixels[..., 0] - 0x20) < 6) & (abs(pixels[..., 1] - 0x30) < 6)
                       & (abs(pixels[..., 2] - 0x4a) < 6))
        if page_colour.mean() > 0.3 or time.time() > deadline:
            break
        time.sleep(0.5)
    check(pixels.std() > 5, "the screenshot is not blank")
    check(page_colour.mean() > 0.3, "the page's background fills the window")

    children = descendants(program.proc.pid)
    # JUCE may replace its window while it starts (title bar, full screen): close the current one.
    display, window = find_window(program.proc.pid)
    close_window(display, window)
    started = time.time()
    code = program.proc.wait(timeout=15)
    check(code == 0, "closing the window quits with exit code 0 (%.1f s)" % (time.time() - started))
    time.sleep(0.5)
    left = [pid for pid in children if os.path.exists("/proc/%d" % pid)
            and open("/proc/%d/stat" % pid).read().split()[2] != "Z"]
    check(not left, "no process left behind")
finally:
    program.stop()
