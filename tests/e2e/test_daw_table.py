"""The timeline command table through the headless runner, as the page drives it: the tempo's
limits as the status report shows them, the structure revision the page watches for clip
removals and for clearing the project, and commands the table leaves to others."""
import json
import re
import sys

from harness import SKIP, Runner, check

runner = Runner([sys.argv[1]])
if runner.call("dawIsInstalled", []) is not True or not isinstance(runner.call("getDawStatus", []), str):
    runner.finish()
    print("this runner starts no timeline engine with a status report", file=sys.stderr)
    sys.exit(SKIP)


def status():
    text = runner.call("getDawStatus", [])
    check(isinstance(text, str) and text.startswith('{"st":'), "the status report is a JSON text")
    json.loads(text)
    return text


def revision():
    return int(re.search(r'"rev":(-?\d+)', status()).group(1))


check(runner.call("dawPreloadInstruments", ["piano"]) == {"__unhandled": True},
      "dawPreloadInstruments is left to the page as unhandled")

for args, shown in (([], '"bpm":120.00'), ([500], '"bpm":300.00'), ([5], '"bpm":20.00'), ([96.5], '"bpm":96.50')):
    check(runner.call("dawSetBPM", args) is None, "dawSetBPM %r answers void" % args)
    check(shown in status(), "dawSetBPM %r shows %s" % (args, shown))

slot = runner.call("dawAddMidiTrack", ["Keys"])
check(slot == 0, "the first MIDI track takes slot 0")
clip = runner.call("dawAddMidiClip", [slot, json.dumps({"start": 0, "length": 4, "notes": [{"b": 0, "l": 1, "n": 60}]})])
check(isinstance(clip, int) and clip >= 1, "a MIDI clip gets an id")

rev = revision()
check(runner.call("dawRemoveClip", [slot, clip + 100]) is False, "removing a clip that does not exist answers false")
check(runner.call("dawRemoveClip", [40, clip]) is False, "and so does a slot out of range")
check(revision() == rev, "and leaves the revision as it was")
check(runner.call("dawRemoveClip", [slot, clip]) is True, "removing the clip answers true")
check(revision() == rev + 1, "and raises the revision once")

runner.call("dawAddAudioTrack", ["Voice"])
rev = revision()
check(runner.call("dawClearAllTracks", []) is None, "dawClearAllTracks answers void")
check(revision() == rev + 32, "clearing the project raises the revision by exactly 32, once per slot")
check('"tr":[]}' in status(), "and leaves no track")

check(runner.finish() == 0, "the runner ends cleanly")
