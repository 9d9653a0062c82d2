"""The window app pushes its telemetry to a page: the fixture page listens to the three events,
arms the studio and adds a timeline track, and reports what it received."""
import json
import sys

from harness import Program, check, close_window, find_window, require_display, test_env
from jack_audio import jack_reachable

require_display()
app, fixture = sys.argv[1], sys.argv[2]
program = Program([app], env=test_env(QOR_WEB_ROOT=fixture))
try:
    done = program.wait_for(lambda l: l.startswith("E2E | done="), 90)
    values = {k: json.loads(v) for k, v in program.e2e_values().items()}
    check(done is not None, "the page ran to its end")

    heard = values["listened"]
    print("listened:", json.dumps(heard)[:600])
    # 3 s of ticks at 33 ms: some 90; a busy machine delays a timer, never hurries it.
    check(40 <= heard["telemetryCount"] <= 95, "qor_telemetry every 33 ms (%d)" % heard["telemetryCount"])
    check(heard["telemetrySpanMs"] / max(1, heard["telemetryCount"] - 1) >= 30, "no faster than the period")
    check(2 <= heard["hardwareCount"] <= 8, "qor_hardware about every 15th tick (%d)" % heard["hardwareCount"])
    check(heard["statusCount"] >= 1 and heard["statusIsText"], "qor_daw_status arrives as the engine's text")
    first, last = heard["firstStatus"], heard["lastStatus"]
    check(first["st"] == 0 and isinstance(first["tr"], list) and "rev" in first, "the status parses")
    check(list(heard["lastHardware"])[-2:] == ["inputDevices", "outputDevices"], "hardware carries the device lists")

    if jack_reachable():
        check(last["cb"] > first["cb"] and last["sr"] == 48000,
              "the timeline engine runs on the device (cb %d -> %d)" % (first["cb"], last["cb"]))
        check(heard["statusCount"] >= heard["telemetryCount"] * 0.6, "a changing status goes with nearly every tick")
        check(heard["lastTelemetry"].get("sampleRate") == 48000 and heard["lastTelemetry"].get("bufferSize") == 1024,
              "telemetry names the device's rate and block")
    else:
        print("note: no JACK server; the device checks are left out")

    after = values["afterChange"]
    check(after["lastTelemetry"]["armed"] is True, "qor_arm shows in the telemetry")
    slot = values["added"]
    if isinstance(slot, int):
        tracks = after["lastStatus"]["tr"]
        check(any(t["i"] == slot and t["nm"] == "e2e 'quoted' track" for t in tracks),
              "a pushed status shows the track the page added")
        check(after["lastStatus"]["rev"] > last["rev"], "with a new revision")
    else:
        print("note: this build has no timeline command table yet (%r)" % (slot,))

    display, window = find_window(program.proc.pid)
    check(window is not None, "the window is mapped")
    close_window(display, window)
    check(program.proc.wait(timeout=20) == 0, "closing the window quits with exit code 0")
finally:
    program.stop()
