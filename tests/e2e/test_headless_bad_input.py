"""Lines a clumsy or hostile driver may send the headless runner: deeply nested JSON, control
characters and invalid UTF-8, file dialogs without any window, and every command of every table
with bad arguments. Every line gets an answer, every answer is strict JSON in valid UTF-8, the
program keeps running and writes nothing outside the temporary folders."""
import glob
import json
import os
import re
import stat
import subprocess
import sys
import tempfile

from harness import Runner, check, test_env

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

# Every row of every command table, named as the tables themselves name them, with argument sets a
# hostile page could send: each call is answered, the program survives them all, and no file
# appears outside the temporary folders (the runner starts in one, so relative paths land there).

source_dir = sys.argv[2]
ROW = re.compile(r'\{\s*"([A-Za-z_][A-Za-z0-9_]*)",\s*(?:CallThread::)?(?:message|loadingPool|worker)\b')
names = []
tables = sorted(glob.glob(os.path.join(source_dir, "bridge", "*Command*.cpp")))
for table in tables:
    with open(table, encoding="utf-8") as stream:
        names += ROW.findall(stream.read())
check(len(names) > 150 and "dawSetBPM" in names and "qor_fs_write" in names and "loadSFZ" in names,
      "%d rows read from the file, studio and timeline tables" % len(names))

work = tempfile.mkdtemp(prefix="halvorin-sweep.")
long_text = "x" * (100 * 1024)
singles = [None, True, {"a": 1}, [1, "x", None], -1, 2147483647, -2147483648, 1e308, -1e308, long_text,
           "../../../../etc/passwd", "/dev/zero", work, "[" * 100_000, "{\"a\":"]
big = (long_text, "[" * 100_000)
sets = [[]] + [[v] for v in singles] + [[0, v] for v in singles] \
    + [[-1, v, v] for v in singles if v not in big] + [[0, 0, v, v] for v in singles]


def outside_temp():
    """The entries of the folders a stray path could reach."""
    return {os.path.join(folder, entry) for folder in ("/", "/etc", "/dev", os.getcwd()) for entry in os.listdir(folder)}


before = outside_temp()
lines, expected = [], set()
for n, name in enumerate(names):
    for k, args in enumerate(sets):
        call_id = "%d.%d" % (n, k)
        expected.add(call_id)
        lines.append(json.dumps({"id": call_id, "fn": "qor_call", "args": [name, args]}))
# Leave nothing recording when the runner ends.
lines += [json.dumps({"id": "stop-master", "fn": "qor_call", "args": ["dawStopMasterRec", []]}),
          json.dumps({"id": "alive", "fn": "qor_ping", "args": ["after the sweep"]})]

sweep = subprocess.run([runner], input=("\n".join(lines) + "\n").encode(), capture_output=True, timeout=900,
                       env=test_env(), cwd=work)
sys.stderr.write(sweep.stderr.decode("utf-8", "replace")[-3000:])
check(sweep.returncode == 0, "the runner survived every row with every argument set")
answers = {r["id"]: r.get("result") for r in map(json.loads, sweep.stdout.decode("utf-8").splitlines()) if "id" in r}
missing = sorted(expected - answers.keys())
check(not missing, "every call answered (missing: %s)" % [names[int(m.split(".")[0])] for m in missing[:10]])
check(answers.get("alive") == "pong: after the sweep", "the program kept running to the end")

new = sorted(outside_temp() - before)
check(not new, "no new file outside the temporary folders (%s)" % new[:5])
# Other programs may change system files meanwhile, but never into a recording or an export.
with open("/etc/passwd", "rb") as stream:
    check(stream.read(5) == b"root:", "the file the sweep's relative path reaches is intact")
check(stat.S_ISCHR(os.stat("/dev/zero").st_mode), "the device the sweep names is still a device")

# Reading or copying a device never ends: both are refused at once, and no copy is left behind.
files = Runner([runner])
documents = files.call("qor_fs_dirs", [])["documentDirectory"]
read = files.call("qor_fs_read", ["/dev/zero"], timeout=20)
check(isinstance(read, dict) and read.get("ok") is False, "reading /dev/zero is refused")
copied = files.call("qor_fs_copy", ["/dev/zero", documents + "zero.bin"], timeout=20)
check(isinstance(copied, dict) and copied.get("ok") is False, "copying /dev/zero into the data folder is refused")
check(files.call("qor_fs_info", [documents + "zero.bin"]).get("exists") is False, "and leaves no copy")
check(files.finish() == 0, "the runner ends cleanly")
