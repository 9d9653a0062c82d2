"""Lines a clumsy or hostile driver may send the headless runner: deeply nested JSON, control
characters and invalid UTF-8, file dialogs without any window. Every line gets an answer, every
answer is strict JSON in valid UTF-8, and the program keeps running."""
import json
import subprocess
import sys

from harness import check, test_env

runner = sys.argv[1]
lines = [
    b"[" * 100_000,
    b'{"a":' * 50_000,
    b'{"id":1,"fn":"qor_ping","args":[' + b"[" * 100_000 + b"]}",
    b"bad \x01\x02\x1b[31m\x7f \\ \" tail",
    b"bad \xff\xfe \xc3\x28 \xed\xa0\x80 \xf4\x90\x80\x80 \xc0\xaf",
    b'{"id":2,"fn":"qor_call","args":["qor_pick_audio",[]]}',
    b'{"id":3,"fn":"qor_call","args":["qor_save_file",["/tmp/x.wav","out.wav"]]}',
    b'{"id":4,"fn":"qor_call","args":["setActiveInputChannel",[2147483647]]}',
    b'{"id":5,"fn":"qor_call","args":["getEngineLog",[]]}',
    b'{"id":6,"fn":"qor_ping","args":["\xff still here"]}',
]

proc = subprocess.run([runner], input=b"\n".join(lines) + b"\n", capture_output=True, timeout=120,
                      env=test_env())
sys.stderr.write(proc.stderr.decode("utf-8", "replace")[-4000:])
check(proc.returncode == 0, "exit code 0 (no stack overflow, no dialog crash)")

text = proc.stdout.decode("utf-8")  # raises on invalid UTF-8
replies = [json.loads(line) for line in text.splitlines() if line.strip()]
errors = [r["error"] for r in replies if "error" in r]
by_id = {r["id"]: r["result"] for r in replies if "id" in r}

check(len(errors) == 5, "nested, control-character and invalid UTF-8 lines each reported as an error")
check(any("\x1b[31m" in e and "\x01" in e for e in errors), "control characters echoed escaped")
check(any("\ufffd" in e for e in errors), "invalid bytes echoed as replacement characters")
check(by_id.get(2) == [], "picking files without a window answers as a cancelled dialog")
check(by_id.get(3) == "", "saving without a window answers as a cancelled dialog")
check("alterado para: 2147483648\n" in by_id.get(5, ""), "the largest channel index is shown counted from one")
check(by_id.get(6) == "pong: \ufffd still here", "the program keeps running")
