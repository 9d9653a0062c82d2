"""The program stays responsive while the timeline exports: "qor_ping" is answered at once while
a long MP3 export runs on its worker, and the export still completes with its file."""
import json
import os
import shutil
import sys
import tempfile
import time

from harness import SKIP, Runner, check

runner = Runner([sys.argv[1]])
if runner.call("dawIsInstalled", []) is not True:
    runner.finish()
    print("this runner starts no timeline engine", file=sys.stderr)
    sys.exit(SKIP)

work = tempfile.mkdtemp(prefix="halvorin-export-ping.")
target = os.path.join(work, "long.mp3")
slot = runner.call("dawAddMidiTrack", ["Keys"])
# A note forty minutes in: the export renders and encodes forty minutes of audio.
runner.call("dawAddMidiClip", [slot, json.dumps({"start": 4800, "length": 4, "notes": [{"b": 0, "l": 1, "n": 60}]})])


def send(call_id, fn, args):
    runner.proc.stdin.write(json.dumps({"id": call_id, "fn": fn, "args": args}) + "\n")
    runner.proc.stdin.flush()


started = time.time()
send(1001, "qor_call", ["dawExportMp3", [target]])
time.sleep(0.2)
send(1002, "qor_ping", [])
answers = {}
while len(answers) < 2 and time.time() - started < 300:
    reply = runner.replies.get(timeout=300)
    if reply.get("id") in (1001, 1002):
        answers[reply["id"]] = (time.time() - started, reply.get("result"))

ping_at, pong = answers[1002]
export_at, exported = answers[1001]
check(pong is not None, "qor_ping answers during the export (%r)" % (pong,))
check(ping_at < export_at, "the ping is answered before the export ends (%.2f s against %.2f s)" % (ping_at, export_at))
check(ping_at < 2.5, "the ping is answered at once (%.2f s after the export began)" % ping_at)
check(isinstance(exported, str) and exported.endswith("long.mp3") and os.path.getsize(target) > 1_000_000,
      "the export still writes its file: %r" % (exported,))
check(runner.finish() == 0, "the runner ends cleanly")
shutil.rmtree(work, ignore_errors=True)
