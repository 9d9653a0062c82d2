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
