"""The studio page's keyboard, views and transport as a new user meets them, in the real window on
the JACK dummy server, driven by real key presses and clicks and judged by what is heard:
a letter typed into a focused instrument list neither plays nor changes the instrument; going back
and forth between the views leaves one keyboard (the note is as loud as before); the live keyboard
is silent while the timeline is shown; a tempo typed into the top bar is the timeline's tempo; the
top bar's WAV button exports the timeline while the timeline is shown, and says so; playback stops
at the song's end; Stop pressed twice goes back to the start; an instrument chosen for a channel
that starts muted is heard; the start-up log shows no recording being saved."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from harness import SKIP, Program, check, close_window, find_window, prepare_web_root, require_display, test_env
from jack_audio import Recording, jack_reachable, program_output_ports

COMPANION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "faults")


def main():
    require_display()
    app, web = sys.argv[1:3]
    if not jack_reachable():
        print("no JACK server reachable: run through scripts/with-test-services", file=sys.stderr)
        return SKIP
    work = tempfile.mkdtemp(prefix="halvorin-page-faults-work.")
    root = prepare_web_root(web, COMPANION, {}, "halvorin-page-faults.")
    program = Program([app], env=test_env(QOR_WEB_ROOT=root))

    def reported(key, timeout=10):
        line = program.wait_for(lambda l: l.startswith("E2E | %s=" % key), timeout)
        return None if line is None else line.split("=", 1)[1]

    def now(key):
        return program.e2e_values().get(key)

    def becomes(key, predicate, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            value = now(key)
            if value is not None and predicate(value):
                return value
            time.sleep(0.05)
        return now(key)

    try:
        piano = reported("piano", 180)
        check(piano is not None and "Banda preparada" in piano, "the piano loads on channel 1: %s" % piano)
        check(reported("ready", 30) == "true", "the page is ready")
        boot_log = now("bootLog") or ""
        check("GRAVAÇÃO PARADA" not in boot_log, "the start-up log reports no recording being saved: %s" % boot_log)
        display, window = find_window(program.proc.pid)
        check(window is not None, "the window is mapped")
        origin = window.translate_coords(display.screen().root, 0, 0)
        ports = program_output_ports()
        check(len(ports) == 2, "the program has two JACK outputs: %s" % ports)

        def click(key):
            x, y, w, h = map(int, becomes(key, lambda v: "," in v).split(","))
            subprocess.run(["xdotool", "mousemove", str(-origin.x + x + w // 2), str(-origin.y + y + h // 2),
                            "click", "1"], check=True)
            time.sleep(0.3)

        def key_take(name, key="a"):
            take = Recording(os.path.join(work, name), ports, 3)
            time.sleep(0.5)  # jack_rec is surely connected before the note's attack, its peak
            subprocess.run(["xdotool", "keydown", key], check=True)
            time.sleep(1.0)
            subprocess.run(["xdotool", "keyup", key], check=True)
            levels = take.levels()
            time.sleep(1.5)  # the release dies away
            return levels

        # A click on the name in the top bar gives the page the keyboard without touching a control.
        for _ in range(5):  # a busy machine may map the window's parts late
            click("brand")
            if becomes("keyboardFocus", lambda v: v == "true", 3) == "true":
                break
        check(now("keyboardFocus") == "true", "the page has the keyboard")
        clean_rms, clean_peak = key_take("clean.wav")
        check(clean_rms > 0.005, "A plays the piano (rms %.4f)" % clean_rms)

        # A letter typed while the instrument list has the focus leaves the instrument alone.
        subprocess.run(["xdotool", "key", "F2"], check=True)
        check(becomes("focused", lambda v: v == "true") == "true", "channel 1's instrument list has the focus")
        subprocess.run(["xdotool", "key", "a"], check=True)
        time.sleep(1.0)
        check(now("ch1") == "001_piano.sfz", "A in the focused list leaves channel 1 on the piano (now %s)" % now("ch1"))
        subprocess.run(["xdotool", "key", "F3"], check=True)
        time.sleep(0.3)

        # Back and forth between the views, then the same key is exactly as loud: one keyboard.
        for view in ("timeline", "live", "timeline", "live"):
            click(view + "Tab")
            check(becomes("view", lambda v: v == view) == view, "the %s view is shown" % view)
        time.sleep(1.0)  # the grid is drawn again
        # One keyboard plays one voice; each extra keyboard would start the note once more.
        _, again_peak = key_take("again.wav")
        check(abs(again_peak / clean_peak - 1) < 0.3,
              "after two returns to the live view A is as loud as before (peak %.4f against %.4f)" % (again_peak, clean_peak))

        # An instrument chosen for channel 2 (which starts muted) is heard.
        click("liveTab")
        check(becomes("view", lambda v: v == "live") == "live", "the live view is shown")
        subprocess.run(["xdotool", "key", "F4"], check=True)
        violin = reported("violin", 180)
        check(violin is not None and violin != "no load line", "the violin loads on channel 2: %s" % violin)
        check(now("ch2muted") == "false", "channel 2 shows unmuted once it has an instrument")
        click("ch2number")
        click("brand")
        violin_rms, _ = key_take("violin.wav")
        check(violin_rms > 0.002, "the violin on channel 2 is heard (rms %.4f)" % violin_rms)

        # The hidden live keyboard is silent while the timeline is shown.
        click("timelineTab")
        check(becomes("view", lambda v: v == "timeline") == "timeline", "the timeline is shown")
        _, hidden_peak = key_take("hidden.wav")
        check(hidden_peak < 1e-3, "A plays nothing while the timeline is shown (peak %.5f)" % hidden_peak)

        # One tempo: typed into the top bar, it is the timeline's.
        click("tempo")
        subprocess.run(["xdotool", "key", "ctrl+a"], check=True)
        subprocess.run(["xdotool", "type", "90"], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        engine_bpm = becomes("engineBpm", lambda v: v == "90")
        shown = becomes("timelineBpm", lambda v: v == "90")
        check(engine_bpm == "90" and shown == "90",
              "the top bar's tempo is the timeline's (engine %s, timeline field %s)" % (engine_bpm, shown))

        # Playback stops at the song's end (one bar at 90 BPM: 2.7 s) and goes back to the start.
        click("play")
        check(becomes("transport", lambda v: v == "1", 5) == "1", "the timeline plays")
        time.sleep(4.5)
        check(now("transport") == "0", "playback stopped after the last clip (transport %s, beat %s)" % (now("transport"), now("beats")))
        check(float(now("beats")) == 0.0, "the playhead went back to the start (beat %s)" % now("beats"))

        # Stop keeps the playhead where it is; a second Stop goes back to the start.
        click("play")
        time.sleep(1.2)
        click("stop")
        check(becomes("transport", lambda v: v == "0", 5) == "0", "Stop stops")
        held = float(becomes("beats", lambda v: float(v) > 0.5, 3))
        check(held > 0.5, "after one Stop the playhead stays where it was (beat %.2f)" % held)
        click("stop")
        check(float(becomes("beats", lambda v: float(v) == 0.0, 3)) == 0.0, "a second Stop goes back to the start")

        # The top bar's export acts on the timeline shown, and says so.
        top = now("topWav")
        check(top.startswith("⤓ Song WAV") and "timeline" in top, "the top bar's WAV button names the timeline: %s" % top)
        click("topWavRect")
        exported = becomes("timelineExport", lambda v: v != "-", 120)
        check(exported != "-", "the top bar's WAV button exported the timeline: %s" % exported)
        check(now("padsExport") == "-", "and not the live pads: %s" % now("padsExport"))
        # The export offers to save a copy in a dialog of its own: dismissed as a musician would.
        dialog = subprocess.run(["xdotool", "search", "--sync", "--name", "Salvar exportacao"], capture_output=True,
                                text=True, timeout=20).stdout.split()
        check(dialog, "the export offers to save a copy")
        subprocess.run(["xdotool", "windowfocus", "--sync", dialog[0], "key", "Escape"], check=False)
        time.sleep(1.0)

        errors = [l for l in program.lines
                  if l.startswith(("console.error", "JS-ERROR", "JS ERROR", "JS-PROMISE", "PROMISE", "E2E | hookError"))]
        check(not errors, "no page error: %s" % errors)
        close_window(display, window)
        check(program.proc.wait(timeout=60) == 0, "closing the window quits with exit code 0")
    finally:
        program.stop()
        print("\n".join(program.lines[-60:]))
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
