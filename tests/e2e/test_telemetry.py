"""The headless runner prints the telemetry a page would receive as JSON lines beside its replies:
the fast event with the device, the timeline status (the timeline engine runs on the same device
as the studio engine, so its callback counter advances) and the hardware snapshot; with no device
at all the fast event holds only its three keys."""
import json
import os
import subprocess
import sys

from harness import check, test_env
from jack_audio import jack_reachable

runner = sys.argv[1]
NO_ALSA_DEVICE = ""


def run(script_lines, extra_env=None, alsa_config=None):
    env = test_env(**(extra_env or {}))
    if alsa_config is not None:
        env["ALSA_CONFIG_PATH"] = os.path.join(env["HOME"], "alsa.conf")
        with open(env["ALSA_CONFIG_PATH"], "w") as stream:
            stream.write(alsa_config)
    proc = subprocess.run([runner], input="\n".join(json.dumps(l) for l in script_lines) + "\n",
                          capture_output=True, text=True, timeout=120, env=env)
    sys.stderr.write(proc.stderr[-3000:])
    check(proc.returncode == 0, "the runner exits with 0")
    lines = [json.loads(line) for line in proc.stdout.splitlines() if line.strip()]  # every line is JSON
    replies = {l["id"]: l["result"] for l in lines if "id" in l}
    events = {}
    for l in lines:
        if "event" in l:
            events.setdefault(l["event"], []).append(l["payload"])
    return replies, events


script = [
    {"sleep": 1500},
    {"id": 1, "fn": "qor_call", "args": ["dawAddMidiTrack", ["runner \"track\""]]},
    {"sleep": 600},
    {"id": 2, "fn": "qor_ping", "args": ["end"]},
]
replies, events = run(script)
telemetry, statuses, hardware = (events.get(k, []) for k in ("qor_telemetry", "qor_daw_status", "qor_hardware"))
print("events:", {k: len(v) for k, v in events.items()})
check(replies.get(2) == "pong: end", "replies still come, beside the events")
# About 2.1 s of ticks at 33 ms: some 63; a busy machine delays a timer, never hurries it.
check(25 <= len(telemetry) <= 70, "telemetry every 33 ms (%d events)" % len(telemetry))
check(all(list(t)[:3] == ["level", "armed", "instrument"] for t in telemetry), "telemetry keys lead in order")
check(6 <= len(hardware) <= 6 + len(telemetry) // 15 + 1, "hardware on the first six ticks, then every 15th (%d)" % len(hardware))
check(list(hardware[0]) == ["inputName", "outputName", "sampleRate", "bufferSize", "bitDepth", "numInputs",
                            "numOutputs", "inputDevices", "outputDevices"], "hardware keys in order")
check(statuses and all(isinstance(s, str) for s in statuses), "the status is pushed as the engine's JSON text")
parsed = [json.loads(s) for s in statuses]
check(all(s["st"] == 0 and "rev" in s and isinstance(s["tr"], list) for s in parsed), "each status parses")

slot = replies.get(1)
if isinstance(slot, int):
    check(slot == 0, "the timeline table added a track")
    named = [t for s in parsed for t in s["tr"] if t["i"] == slot]
    check(named and named[-1]["nm"] == "runner 'track'", "a later status shows the new track")
    check(parsed[-1]["rev"] > parsed[0]["rev"], "and its revision moved on")
else:
    print("note: this build has no timeline command table yet (%r)" % (slot,))

if jack_reachable():
    device = telemetry[-1]
    check(device.get("sampleRate") == 48000 and device.get("bufferSize") == 1024 and device.get("device"),
          "telemetry names the JACK device (%r)" % device)
    check(hardware[-1]["numOutputs"] == 1 and hardware[-1]["sampleRate"] == 48000, "hardware: one stereo output at 48 kHz")
    callbacks = [s["cb"] for s in parsed]
    check(callbacks[-1] > callbacks[0] and parsed[-1]["sr"] == 48000,
          "the timeline engine renders the device's blocks (cb %d -> %d)" % (callbacks[0], callbacks[-1]))
    # Its status changes with every block, so nearly every tick pushes it.
    check(len(statuses) >= len(telemetry) * 0.6, "a changing status goes with nearly every tick (%d)" % len(statuses))
else:
    print("note: no JACK server; the device checks are left out")

# No device at all: no JACK server and an ALSA configuration without devices.
no_jack = {"JACK_DEFAULT_SERVER": "halvorin-no-such-server", "JACK_NO_START_SERVER": "1"}
replies, events = run([{"sleep": 700}], no_jack, NO_ALSA_DEVICE)
telemetry, statuses, hardware = (events.get(k, []) for k in ("qor_telemetry", "qor_daw_status", "qor_hardware"))
check(telemetry and all(list(t) == ["level", "armed", "instrument"] for t in telemetry),
      "without a device telemetry has exactly level, armed and instrument")
check(all(h["bitDepth"] == 0 and h["numInputs"] == 0 and h["numOutputs"] == 0 for h in hardware),
      "and the hardware counts are 0")
status = json.loads(statuses[0])
check(status["sr"] == 48000 and status["inCh"] == 0 and status["cb"] == 0, "the timeline reports its defaults")
# Unchanged status: the first tick and every tenth after it (the memory figure may change it once).
check(len(statuses) <= len(telemetry) // 10 + 3, "an unchanged status is not pushed every tick (%d of %d)"
      % (len(statuses), len(telemetry)))
