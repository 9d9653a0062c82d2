"""The studio page's timeline view in the real window on the JACK dummy server: a click adds a
MIDI track, the piano loads onto it, a clip of chords is drawn on the beat grid, a click on Play
is heard, a drag moves the clip on the grid, the export writes a WAV that soundfile reads, and a
screenshot shows the lanes and the clip. The page runs from a copy of web/ with a small test
companion script added."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from harness import (SKIP, Program, check, close_window, colour_mask, find_window, prepare_web_root,
                     require_display, screenshot, test_env)
from jack_audio import Recording, jack_reachable, program_output_ports

MIDI_CLIP = (0x2b, 0x3a, 0x66)  # .tl-clip fill in web/styles.css
BAR_LINE = (0x2f, 0x34, 0x50)   # the lanes' bar lines


def main():
    require_display()
    app, web, companion, shot_path = sys.argv[1:5]
    if not jack_reachable():
        print("no JACK server reachable: run through scripts/with-test-services", file=sys.stderr)
        return SKIP
    import soundfile

    work = tempfile.mkdtemp(prefix="halvorin-timeline-page-work.")
    export_path = os.path.join(work, "song.wav")
    root = prepare_web_root(web, companion, {"exportPath": export_path}, "halvorin-timeline-page.")
    program = Program([app], env=test_env(QOR_WEB_ROOT=root))

    def reported(key, timeout=10, test=lambda v: True):
        line = program.wait_for(lambda l: l.startswith("E2E | %s=" % key) and test(l.split("=", 1)[1]), timeout)
        return None if line is None else line.split("=", 1)[1]

    try:
        check(reported("module", 30) == "true", "the page found the bridge module")
        display, window = find_window(program.proc.pid)
        check(window is not None, "the window is mapped")
        origin = window.translate_coords(display.screen().root, 0, 0)

        def screen_point(rect_text, fx=0.5, fy=0.5):
            x, y, w, h = map(int, rect_text.split(","))
            return -origin.x + x + int(w * fx), -origin.y + y + int(h * fy)

        def click(rect_text):
            x, y = screen_point(rect_text)
            subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)

        click(reported("addMidi", 20))
        check(reported("tracks", 30) == "1", "a click on + MIDI track adds one track")
        instrument = reported("instrument", 160)
        check(instrument not in (None, "none"), "the piano loads onto the track: %s" % instrument)
        check(reported("ready", 20) == "true", "the clip is drawn on the grid")
        values = program.e2e_values()

        ports = program_output_ports()
        check(len(ports) == 2, "the program has two JACK outputs: %s" % ports)
        silence = Recording(os.path.join(work, "silence.wav"), ports, 1).levels()
        check(silence[1] < 1e-4, "silent while stopped (peak %.6f)" % silence[1])

        click(values["play"])
        check(reported("transport", 10, lambda v: v == "1") is not None, "Play starts the transport")
        rms, peak = Recording(os.path.join(work, "play.wav"), ports, 2).levels()
        check(rms > 0.005 and peak < 1.0, "the clip is heard while the timeline plays (rms %.4f, peak %.4f)" % (rms, peak))
        click(values["stop"])
        check(reported("transport", 10, lambda v: v == "0") is not None, "Stop stops the transport")

        # Drag the clip two beats to the right by its body (the right edge resizes).
        px_per_beat = float(values["pxPerBeat"].replace("px", ""))
        x, y = screen_point(values["clip"], 0.3, 0.5)
        to = x + int(round(2 * px_per_beat))
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"], check=True)
        for step in range(1, 11):
            subprocess.run(["xdotool", "mousemove", str(x + (to - x) * step // 10), str(y)], check=True)
            time.sleep(0.03)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
        moved = reported("clipStart", 10, lambda v: v not in ("?", "0", "0.0"))
        check(moved is not None and abs(float(moved) - 2.0) < 1e-6, "the drag moves the clip to beat 2 (start %s)" % moved)

        exported = reported("exported", 120)
        check(exported is not None and exported.endswith("song.wav"), "the export answers its file: %s" % exported)
        data, rate = soundfile.read(export_path)
        check(rate == 48000 and data.ndim == 2 and data.shape[1] == 2, "the WAV is stereo at 48000 Hz")
        seconds = len(data) / rate
        check(seconds >= 3.0, "the WAV holds the moved clip to its end at 3 s (%.2f s)" % seconds)
        check(abs(data[: rate]).max() < 1e-4, "the first second (before beat 2) is silent")
        check(abs(data[rate: 3 * rate]).max() > 0.05, "the chords sound from beat 2 on")

        subprocess.run(["xdotool", "mousemove", str(-origin.x + 5), str(-origin.y + 5)], check=True)
        time.sleep(0.5)
        pixels = screenshot(shot_path).astype(int)
        check(pixels.std() > 5, "the screenshot is not blank (std %.1f)" % pixels.std())
        check(colour_mask(pixels, MIDI_CLIP).sum() > 2000, "the MIDI clip is drawn in its colour")
        bar_columns = colour_mask(pixels, BAR_LINE).any(axis=0).sum()
        check(bar_columns >= 4, "the lanes show their bar lines (%d columns)" % bar_columns)

        errors = [l for l in program.lines
                  if l.startswith(("console.error", "JS-ERROR", "JS ERROR", "JS-PROMISE", "PROMISE", "E2E | hookError"))]
        check(not errors, "no console error or page error: %s" % errors)
        display, window = find_window(program.proc.pid)
        close_window(display, window)
        check(program.proc.wait(timeout=15) == 0, "closing the window quits with exit code 0")
    finally:
        program.stop()
        print("\n".join(program.lines[-80:]))
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
