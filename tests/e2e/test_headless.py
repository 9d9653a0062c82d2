"""The headless runner answers a short script through the same routing as the web view."""
import json
import subprocess
import sys

from harness import check, test_env

runner = sys.argv[1]
script = "\n".join([
    '{"id":1,"fn":"qor_ping","args":["hi"]}',
    '{"id":2,"fn":"qor_log","args":["from the script"]}',
    'this is not json',
    '{"sleep":300}',
    '{"id":3,"fn":"qor_call","args":["noSuchCommand",[]]}',
    '{"id":4,"fn":"qor_call","args":[]}',
    '{"id":"five","fn":"qor_call","args":["getEngineLog"]}',
    '{"id":6,"fn":"qor_ping"}',
    '{"id":7,"fn":"qor_ping","args":"x"}',
]) + "\n"

proc = subprocess.run([runner], input=script, capture_output=True, text=True, timeout=60, env=test_env())
print(proc.stdout)
print(proc.stderr, file=sys.stderr)
check(proc.returncode == 0, "exit code 0")

replies = [json.loads(line) for line in proc.stdout.splitlines() if line.strip()]
by_id = {r["id"]: r["result"] for r in replies if "id" in r}
errors = [r["error"] for r in replies if "error" in r]
check(by_id.get(1) == "pong: hi", "ping answered")
check(by_id.get(2) is True, "log answered true")
check("from the script" in proc.stderr, "log text on standard error")
check(by_id.get(3) == {"__unhandled": True}, "unknown command is unhandled")
check(3 in by_id and 4 in by_id and by_id[4] is None, "empty qor_call completes with void")
check("five" in by_id, "ids of any JSON kind are echoed")
check(by_id.get(6) == "pong: ", "a call without args runs with none")
check(len(errors) == 2 and 7 not in by_id, "malformed line and non-array args reported, run continued")

# Commands that will run on workers but have no table row yet are reported as not implemented,
# like any other unknown command, not answered with null.
not_yet = ["encodeWavToMp3", "exportLivePadsWav", "exportLivePadsMp3", "qor_fs_upload", "qor_fs_download"]
run = subprocess.run([runner], input="".join(
    json.dumps({"id": i, "fn": "qor_call", "args": [name, ["file:///tmp/a%20b.wav", "/tmp/out.mp3"]]}) + "\n"
    for i, name in enumerate(not_yet)), capture_output=True, text=True, timeout=60, env=test_env())
answers = {r["id"]: r["result"] for r in map(json.loads, run.stdout.splitlines()) if "id" in r}
for i, name in enumerate(not_yet):
    check(answers.get(i) == {"__unhandled": True}, "%s answers unhandled (got %r)" % (name, answers.get(i)))

# The runner starts the engines with the program's own start-up code: on a reachable JACK server
# the device opens and the log says so; with no server it says why and the program keeps going.
def engine_log(extra_env):
    run = subprocess.run([runner], input='{"id":1,"fn":"qor_call","args":["getEngineLog",[]]}\n'
                         '{"id":2,"fn":"qor_ping","args":["still here"]}\n',
                         capture_output=True, text=True, timeout=60, env=test_env(**extra_env))
    replies = {r["id"]: r["result"] for r in map(json.loads, run.stdout.splitlines()) if "id" in r}
    return run.returncode, replies


jack_up = subprocess.run(["jack_lsp"], capture_output=True, timeout=10).returncode == 0
if jack_up:
    code, replies = engine_log({})
    check(code == 0 and replies[1].startswith("\u2705 QOR Engine Ready (Desktop \u2014 saida estereo"),
          "start-up opened the JACK device and logged the ready line")
code, replies = engine_log({"JACK_DEFAULT_SERVER": "halvorin-no-such-server", "JACK_NO_START_SERVER": "1"})
check(code == 0 and replies[1].startswith("\u274c Desktop: falha ao abrir a saida de audio: "),
      "without a server the failure line is logged")
check(replies.get(2) == "pong: still here", "and the program keeps running")
