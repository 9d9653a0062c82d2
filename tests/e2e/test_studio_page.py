"""The program's own studio page in the real window on the JACK dummy server: it loads without a
console error, choosing the piano logs its load line, a mouse click on a piano key is heard, an
effect added from the editor changes the level until it is bypassed, the computer keyboard plays,
a MIDI loop loaded into a pad and launched by a click shows "playing" and is heard, a screenshot
shows the pad grid, and the WAV export button writes a file soundfile reads. The page runs from a copy of web/ with a small test companion script added."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from harness import (SKIP, Program, check, close_window, colour_mask, find_window, prepare_web_root,
                     require_display, screenshot, test_env)
from jack_audio import Recording, jack_reachable, program_output_ports, write_loop

EMPTY_PAD = (0x1c, 0x21, 0x30)    # --pad-empty in web/styles.css
PLAYING_PAD = (0x1f, 0x5a, 0x3c)  # a playing pad's fill


def runs(line, min_length):
    """Number of stretches of True at least min_length long in a 1-D mask."""
    count, length = 0, 0
    for value in list(line) + [False]:
        if value:
            length += 1
        else:
            count += length >= min_length
            length = 0
    return count


def count_pad_cells(pixels, colour):
    """Pad cells of a colour, counted as rows × columns of the colour's stretches along the column
    and the row through the middle of the largest patch (cells are separated by gaps)."""
    mask = colour_mask(pixels, colour)
    if not mask.any():
        return 0, 0
    ys, xs = mask.nonzero()
    column = int(sorted(xs)[len(xs) // 2])
    row_counts = mask.sum(axis=1)
    row = int(row_counts.argmax())
    return runs(mask[:, column], 12), runs(mask[row, :], 30)


def main():
    require_display()
    app, web, companion, shot_path = sys.argv[1:5]
    if not jack_reachable():
        print("no JACK server reachable: run through scripts/with-test-services", file=sys.stderr)
        return SKIP
    work = tempfile.mkdtemp(prefix="halvorin-studio-page-work.")
    loop = os.path.join(work, "arpeggio.mid")
    write_loop(loop)
    root = prepare_web_root(web, companion, {"loopPath": loop}, "halvorin-studio-page.")

    program = Program([app], env=test_env(QOR_WEB_ROOT=root))

    def reported(key, timeout=10):
        line = program.wait_for(lambda l: l.startswith("E2E | %s=" % key), timeout)
        return None if line is None else line.split("=", 1)[1]

    def last_reported(key):
        return program.e2e_values().get(key)

    try:
        check(reported("module", 30) == "true", "the page found the bridge module")
        piano = reported("piano", 150)
        check(piano is not None and "Banda preparada" in piano, "choosing the piano logs its load line: %s" % piano)
        loop_line = reported("loop", 30)
        check(loop_line is not None and "sanitizado e carregado" in loop_line, "the loop loads into the pad: %s" % loop_line)
        check(reported("ready", 20) == "true", "the page reported its layout")
        check(int(last_reported("padCells")) >= 16 * 16, "the grid holds 16 channels × at least 16 scenes")

        display, window = find_window(program.proc.pid)
        check(window is not None, "the window is mapped")
        origin = window.translate_coords(display.screen().root, 0, 0)

        def screen_point(rect_text):
            x, y, w, h = map(int, rect_text.split(","))
            return -origin.x + x + w // 2, -origin.y + y + h * 3 // 4

        ports = program_output_ports()
        check(len(ports) == 2, "the program has two JACK outputs: %s" % ports)
        silence = Recording(os.path.join(work, "silence.wav"), ports, 1).levels()
        check(silence[1] < 1e-4, "silent before anything plays (peak %.6f)" % silence[1])

        # A held mouse click on middle C.
        kx, ky = screen_point(last_reported("key60"))
        key_take = Recording(os.path.join(work, "key.wav"), ports, 2)
        subprocess.run(["xdotool", "mousemove", str(kx), str(ky), "mousedown", "1"], check=True)
        down = program.wait_for(lambda l: l == "E2E | key60down=true", 5)
        time.sleep(1.0)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
        rms, peak = key_take.levels()
        check(down is not None, "the key is drawn pressed while the mouse holds it")
        check(rms > 0.005 and peak < 1.0, "the clicked key is heard (rms %.4f, peak %.4f)" % (rms, peak))
        time.sleep(1.5)  # the piano's release dies away

        clean_rms = rms

        # An effect from the editor changes the channel's sound: a Booster at its starting level
        # (gain 2.25) raises the note's level; bypassed, the level is the clean one again.
        def click(rect_key):
            x, y = screen_point(last_reported(rect_key))
            subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)

        def key_level(name):
            take = Recording(os.path.join(work, name), ports, 2)
            subprocess.run(["xdotool", "mousemove", str(kx), str(ky), "mousedown", "1"], check=True)
            time.sleep(1.0)
            subprocess.run(["xdotool", "mouseup", "1"], check=True)
            level = take.levels()[0]
            time.sleep(1.5)
            return level

        click("fxAdd")
        check(program.wait_for(lambda l: l == "E2E | fxCount=FX 1", 10) is not None, "Add puts one effect on the channel")
        screenshot(shot_path.replace(".png", "-effect.png"))  # the editor with its card, for people to look at
        boosted = key_level("boosted.wav")
        check(boosted > 1.8 * clean_rms, "the Booster raises the level (%.4f against %.4f)" % (boosted, clean_rms))
        click("fxBypass")
        check(program.wait_for(lambda l: l == "E2E | fxBypassed=true", 10) is not None, "the effect shows bypassed")
        bypassed = key_level("bypassed.wav")
        check(abs(bypassed / clean_rms - 1) < 0.2, "bypassed, the level is the clean one (%.4f against %.4f)" % (bypassed, clean_rms))
        click("fxRemove")
        check(program.wait_for(lambda l: l == "E2E | fxCount=FX 0", 10) is not None, "Remove empties the chain")

        # The computer keyboard plays the same key: A is middle C in the starting octave.
        letter_take = Recording(os.path.join(work, "letter.wav"), ports, 2)
        subprocess.run(["xdotool", "keydown", "a"], check=True)
        time.sleep(1.0)
        subprocess.run(["xdotool", "keyup", "a"], check=True)
        rms, peak = letter_take.levels()
        check(rms > 0.005, "the A key of the computer keyboard is heard (rms %.4f, peak %.4f)" % (rms, peak))
        time.sleep(1.5)

        record = last_reported("record")
        check(record.startswith("false|"), "the record button is enabled: %s" % record)

        # A click on the loaded pad launches it.
        px, py = screen_point(last_reported("pad00"))
        subprocess.run(["xdotool", "mousemove", str(px), str(py), "click", "1"], check=True)
        playing = program.wait_for(lambda l: l == "E2E | pad00state=playing", 10)
        check(playing is not None, "the launched pad shows playing")
        pad_take = Recording(os.path.join(work, "pad.wav"), ports, 2)
        rms, peak = pad_take.levels()
        check(rms > 0.005, "the playing loop is heard (rms %.4f, peak %.4f)" % (rms, peak))

        # Move the pointer off the grid so no cell shows its hover border, then look at the window.
        subprocess.run(["xdotool", "mousemove", str(-origin.x + 5), str(-origin.y + 5)], check=True)
        time.sleep(0.5)
        pixels = screenshot(shot_path).astype(int)
        check(pixels.std() > 5, "the screenshot is not blank (std %.1f)" % pixels.std())
        rows, columns = count_pad_cells(pixels, EMPTY_PAD)
        check(rows == 16 and columns >= 6, "the pad grid is drawn: %d rows × %d visible columns of empty pads" % (rows, columns))
        check(colour_mask(pixels, PLAYING_PAD).sum() > 500, "the playing pad is drawn in its colour")

        errors = [l for l in program.lines
                  if l.startswith(("console.error", "JS-ERROR", "JS ERROR", "JS-PROMISE", "PROMISE", "E2E | hookError"))]
        check(not errors, "no console error or page error: %s" % errors)

        # The WAV export of the live pads, from its button: the page logs the written file, then
        # offers to save a copy (a dialog, dismissed here as a musician would).
        wx, wy = screen_point(last_reported("exportWav"))
        subprocess.run(["xdotool", "mousemove", str(wx), str(wy), "click", "1"], check=True)
        written = program.wait_for(lambda l: l.startswith("E2E | written="), 120)
        check(written is not None, "the WAV export from the page writes a file")
        import soundfile
        data, rate = soundfile.read(written.split("=", 1)[1], always_2d=True)
        check(rate == 48000 and data.shape[1] == 2 and len(data) > rate, "soundfile reads the export: %d frames at %d Hz" % (len(data), rate))
        level = float((data ** 2).mean() ** 0.5)
        check(level > 0.005, "the exported pads are heard in the file (rms %.4f)" % level)
        time.sleep(1.0)
        subprocess.run(["xdotool", "key", "Escape"], check=False)
        time.sleep(0.5)

        close_window(display, window)
        check(program.proc.wait(timeout=15) == 0, "closing the window quits with exit code 0")
    finally:
        program.stop()
        print("\n".join(program.lines[-80:]))
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
